/*
 * Lets a worker thread ask for a save or open path through a native file chooser, which only the
 * main loop may show. ask records a shared Request, posts show_dialog to the default main context
 * and blocks on the request's future. on_response reads the chosen file and passes it to answer,
 * which fulfils the promise only if the request is still waiting. cancel_all fulfils every waiting
 * promise with no path and refuses later requests, so blocked workers return once the loop has
 * ended.
 */
#include "gtk_file_dialogs.h"

#include <stdexcept>

namespace velmora::shell {

struct GtkFileDialogs::Request {
    GtkFileDialogs *owner;
    GtkFileChooserAction action;
    std::string suggested_name;
    std::promise<std::optional<std::string>> path;
    bool not_local = false; // the dialog gave a location with no local path
    // The dialog's handler gets only a raw pointer, so this reference keeps the Request alive
    // until on_response moves it out.
    std::shared_ptr<Request> self; // kept alive while the dialog is shown
};

namespace {

constexpr const char *kNotLocal = "The chosen location is not a local file";

GtkFileFilter *data_file_filter()
{
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Velmora data");
    gtk_file_filter_add_pattern(filter, "*.csv");
    gtk_file_filter_add_pattern(filter, "*.json");
    return filter;
}

void on_response(GtkNativeDialog *dialog, gint response, gpointer data)
{
    auto *request = static_cast<GtkFileDialogs::Request *>(data);
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        GFile *file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        // A chosen location with no local path is flagged instead of answered; ask turns the flag
        // into an exception after its wait ends.
        char *local = file ? g_file_get_path(file) : nullptr;
        if (local)
            path = std::string(local);
        else
            request->not_local = true;
        g_free(local);
        if (file)
            g_object_unref(file);
    }
    // Moving self out keeps the Request alive through answer, and the Request is released when
    // this handler returns.
    auto self = std::move(request->self);
    g_object_unref(dialog);
    request->owner->answer(self, std::move(path));
}

gboolean show_dialog(gpointer data)
{
    auto *request = static_cast<GtkFileDialogs::Request *>(data);
    GtkWindow *parent = request->owner->parent();
    GtkFileChooserNative *dialog =
        gtk_file_chooser_native_new(nullptr, parent, request->action, nullptr, nullptr);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_add_filter(chooser, data_file_filter());
    if (request->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_current_name(chooser, request->suggested_name.c_str());
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return G_SOURCE_REMOVE;
}

} // namespace

std::optional<std::string> GtkFileDialogs::choose_save_path(const std::string &suggested_name)
{
    return ask(GTK_FILE_CHOOSER_ACTION_SAVE, suggested_name);
}

std::optional<std::string> GtkFileDialogs::choose_open_path()
{
    return ask(GTK_FILE_CHOOSER_ACTION_OPEN, {});
}

std::optional<std::string> GtkFileDialogs::ask(GtkFileChooserAction action,
                                               const std::string &suggested_name)
{
    auto request = std::make_shared<Request>();
    request->owner = this;
    request->action = action;
    request->suggested_name = suggested_name;
    request->self = request;
    auto answer = request->path.get_future();
    {
        std::lock_guard lock(mutex_);
        // After cancel_all no dialog can be answered, so a new request returns no path at once
        // instead of waiting forever.
        if (closed_)
            return std::nullopt;
        waiting_.insert(request);
    }
    g_main_context_invoke(nullptr, show_dialog, request.get());
    auto path = answer.get();
    if (request->not_local)
        throw std::runtime_error(kNotLocal);
    return path;
}

void GtkFileDialogs::answer(const std::shared_ptr<Request> &request,
                            std::optional<std::string> path)
{
    std::lock_guard lock(mutex_);
    // erase returning 1 means each promise is set exactly once: a request already resolved by
    // cancel_all is skipped here, since a second set_value would throw.
    if (waiting_.erase(request) == 1)
        request->path.set_value(std::move(path));
}

void GtkFileDialogs::cancel_all()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto &request : waiting_)
        request->path.set_value(std::nullopt);
    waiting_.clear();
}

} // namespace velmora::shell

/*
 * Prints the web view's page, or saves it as a PDF, for a worker thread, using print operations
 * that must run on the main loop. print records a shared Job, posts start to the default main
 * context and blocks on the job's future. For a PDF, start shows a save dialog and on_file_chosen
 * prints straight to that file; otherwise print_with_dialog shows the print dialog. Every path
 * ends in finish, which passes the result to answer. cancel_all resolves all waiting jobs with no
 * value and refuses new ones.
 */
#include "gtk_page_printer.h"

#include <future>

namespace velmora::shell {

struct GtkPagePrinter::Job {
    GtkPagePrinter *owner;
    PrintRequest request;
    std::promise<Result<std::optional<std::string>>> result;
    std::string path;  // the PDF's file
    std::string error; // the print operation's failure, reported when it finishes
    // The signal handlers get only a raw pointer, so this reference keeps the Job alive; finish
    // moves it out, so the Job lives until answer returns.
    std::shared_ptr<Job> self; // kept alive while the main loop works on it
};

namespace {

using Job = GtkPagePrinter::Job;

constexpr const char *kNotLocal = "The chosen location is not a local file";

// The pages carry their own margins: the paper is printed edge to edge.
GtkPageSetup *page_setup(const PrintRequest &request)
{
    GtkPageSetup *setup = gtk_page_setup_new();
    // Any paper name other than "Letter" gives A4.
    GtkPaperSize *paper = gtk_paper_size_new(request.paper == "Letter" ? GTK_PAPER_NAME_LETTER : GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_paper_size_free(paper);
    gtk_page_setup_set_orientation(setup, request.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                            : GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
    return setup;
}

GtkPrintSettings *print_settings(GtkPageSetup *setup)
{
    GtkPrintSettings *settings = gtk_print_settings_new();
    // The settings repeat the setup's paper and orientation, so the dialog or the file printer
    // starts from the same choices.
    gtk_print_settings_set_paper_size(settings, gtk_page_setup_get_paper_size(setup));
    gtk_print_settings_set_orientation(settings, gtk_page_setup_get_orientation(setup));
    return settings;
}

void finish(Job *job, Result<std::optional<std::string>> result)
{
    auto self = std::move(job->self);
    self->owner->answer(self, std::move(result));
}

void on_failed(WebKitPrintOperation *, GError *error, gpointer data)
{
    // This only records the message, which on_finished reports; an error with no message is
    // recorded as "Printing failed".
    static_cast<Job *>(data)->error = error && error->message ? error->message : "Printing failed";
}

// Emitted after "failed" too: the job ends here either way.
void on_finished(WebKitPrintOperation *operation, gpointer data)
{
    auto *job = static_cast<Job *>(data);
    // The handlers are disconnected before the operation is dropped, so no later signal can reach
    // the Job after finish.
    g_signal_handlers_disconnect_by_data(operation, job);
    g_object_unref(operation);
    // Three outcomes: the recorded failure, the PDF's path, or the text "printed" for a printer
    // job. A cancelled dialog never gets here, because that path disconnects the handlers first.
    if (!job->error.empty())
        finish(job, Failure{job->error});
    else if (job->request.action == PrintRequest::Action::Pdf)
        finish(job, std::optional<std::string>(job->path));
    else
        finish(job, std::optional<std::string>("printed"));
}

WebKitPrintOperation *new_operation(Job *job)
{
    // The operation prints the owner's view. It is held until on_finished, or until an early exit,
    // unrefs it.
    WebKitPrintOperation *operation = webkit_print_operation_new(job->owner->view());
    g_signal_connect(operation, "failed", G_CALLBACK(on_failed), job);
    g_signal_connect(operation, "finished", G_CALLBACK(on_finished), job);
    return operation;
}

// Straight to the file: GTK's file printer, named as GTK itself names it in this locale.
void print_to_file(Job *job)
{
    WebKitPrintOperation *operation = new_operation(job);
    GtkPageSetup *setup = page_setup(job->request);
    GtkPrintSettings *settings = print_settings(setup);
    // The printer name is looked up in GTK's translation domain, so it matches the file printer's
    // name in the current locale.
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    GError *error = nullptr;
    // A path that cannot become a file URI ends the job with the conversion error. Because the
    // operation never runs, everything made so far is released and the handlers are disconnected
    // first.
    char *uri = g_filename_to_uri(job->path.c_str(), nullptr, &error);
    if (!uri) {
        std::string text = error->message;
        g_error_free(error);
        g_object_unref(settings);
        g_object_unref(setup);
        g_signal_handlers_disconnect_by_data(operation, job);
        g_object_unref(operation);
        finish(job, Failure{text});
        return;
    }
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_page_setup(operation, setup);
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    g_object_unref(setup);
    webkit_print_operation_print(operation);
}

void print_with_dialog(Job *job)
{
    WebKitPrintOperation *operation = new_operation(job);
    GtkPageSetup *setup = page_setup(job->request);
    GtkPrintSettings *settings = print_settings(setup);
    webkit_print_operation_set_page_setup(operation, setup);
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    g_object_unref(setup);
    // Only a cancel ends the job here, with no value; when the user prints, the job ends in
    // on_finished instead.
    if (webkit_print_operation_run_dialog(operation, job->owner->parent()) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
        g_signal_handlers_disconnect_by_data(operation, job);
        g_object_unref(operation);
        finish(job, std::optional<std::string>());
    }
}

void on_file_chosen(GtkNativeDialog *dialog, gint response, gpointer data)
{
    auto *job = static_cast<Job *>(data);
    bool accepted = response == GTK_RESPONSE_ACCEPT;
    char *local = nullptr;
    if (accepted) {
        GFile *file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        local = file ? g_file_get_path(file) : nullptr;
        if (file)
            g_object_unref(file);
    }
    g_object_unref(dialog);
    if (!accepted) {
        finish(job, std::optional<std::string>());
        return;
    }
    // If the dialog was dismissed, the job has already ended with no value; an accepted location
    // with no local path fails with kNotLocal.
    if (!local) {
        finish(job, Failure{kNotLocal});
        return;
    }
    job->path = local;
    g_free(local);
    print_to_file(job);
}

void choose_pdf_file(Job *job)
{
    GtkFileChooserNative *dialog = gtk_file_chooser_native_new(nullptr, job->owner->parent(),
                                                               GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "PDF document");
    gtk_file_filter_add_pattern(filter, "*.pdf");
    gtk_file_filter_add_mime_type(filter, "application/pdf");
    gtk_file_chooser_add_filter(chooser, filter);
    gtk_file_chooser_set_current_name(chooser, job->request.suggested_name.c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_chosen), job);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

gboolean start(gpointer data)
{
    auto *job = static_cast<Job *>(data);
    if (job->request.action == PrintRequest::Action::Pdf)
        choose_pdf_file(job);
    else
        print_with_dialog(job);
    return G_SOURCE_REMOVE;
}

} // namespace

Result<std::optional<std::string>> GtkPagePrinter::print(const PrintRequest &request)
{
    auto job = std::make_shared<Job>();
    job->owner = this;
    job->request = request;
    job->self = job;
    auto answer = job->result.get_future();
    {
        std::lock_guard lock(mutex_);
        // Once closed, print returns no value at once, the same answer a cancelled dialog gives.
        if (closed_)
            return std::optional<std::string>();
        waiting_.insert(job);
    }
    // start runs on the main loop while this worker blocks on the future until finish or
    // cancel_all sets it.
    g_main_context_invoke(nullptr, start, job.get());
    return answer.get();
}

void GtkPagePrinter::answer(const std::shared_ptr<Job> &job, Result<std::optional<std::string>> result)
{
    std::lock_guard lock(mutex_);
    // The job's result is set only when erase removed it, so each promise is set once, whether
    // finish or cancel_all gets there first.
    if (waiting_.erase(job) == 1)
        job->result.set_value(std::move(result));
}

void GtkPagePrinter::cancel_all()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto &job : waiting_)
        job->result.set_value(std::optional<std::string>());
    waiting_.clear();
}

} // namespace velmora::shell

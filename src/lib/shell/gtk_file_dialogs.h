// The system's save and open dialogs for the file commands. Called on a worker
// thread; the dialog itself is shown by the main loop and the worker waits for
// the user's answer.
#pragma once

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <mutex>
#include <set>

#include "command_table.h"

namespace velmora::shell {

class GtkFileDialogs final : public FileDialogs {
public:
    explicit GtkFileDialogs(GtkWindow *parent) : parent_(parent) {}

    std::optional<std::string> choose_save_path(const std::string &suggested_name) override;
    std::optional<std::string> choose_open_path() override;

    // Once the main loop has ended no dialog can be answered: cancel the waiting
    // ones and refuse new ones, so the workers can finish.
    void cancel_all();

    struct Request;
    GtkWindow *parent() const { return parent_; }
    // Called by the dialog's response handler on the main thread.
    void answer(const std::shared_ptr<Request> &request, std::optional<std::string> path);

private:
    std::optional<std::string> ask(GtkFileChooserAction action, const std::string &suggested_name);

    GtkWindow *parent_;
    std::mutex mutex_;
    std::set<std::shared_ptr<Request>> waiting_;
    bool closed_ = false;
};

} // namespace velmora::shell

// Printing the window's pages through WebKit's print operation: the system's print
// dialog, or a PDF written to a file chosen in the save dialog, with no print dialog.
// Called on a worker thread; the dialogs and the operation run on the main loop.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <set>

#include "command_table.h"

namespace velmora::shell {

class GtkPagePrinter final : public PagePrinter {
public:
    GtkPagePrinter(GtkWindow *parent, WebKitWebView *view) : parent_(parent), view_(view) {}

    Result<std::optional<std::string>> print(const PrintRequest &request) override;

    // Once the main loop has ended nothing can finish: answer the waiting requests as
    // cancelled and refuse new ones.
    void cancel_all();

    struct Job;
    GtkWindow *parent() const { return parent_; }
    WebKitWebView *view() const { return view_; }
    void answer(const std::shared_ptr<Job> &job, Result<std::optional<std::string>> result);

private:
    GtkWindow *parent_;
    WebKitWebView *view_;
    std::mutex mutex_;
    std::set<std::shared_ptr<Job>> waiting_;
    bool closed_ = false;
};

} // namespace velmora::shell

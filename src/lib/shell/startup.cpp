/*
 * Starts the desktop host. It builds the application context on a thread with an 8 MiB stack,
 * names the program for GLib, claims the data directory and initialises GTK. From there it refuses
 * the start, hands over to a window that is already open, or opens the main window with its worker
 * pool, file dialogs and page printer and runs the GTK main loop. Once the loop returns, it
 * cancels the dialogs and printer, shuts down the workers and finishes the pending whole writes,
 * in that order.
 */
#include "startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app_context.h"
#include "bridge.h"
#include "command_table.h"
#include "gtk_file_dialogs.h"
#include "gtk_page_printer.h"
#include "main_window.h"
#include "single_instance.h"
#include "system_theme.h"
#include "whole_writes.h"
#include "worker_pool.h"

namespace velmora::shell {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kStartupFailure = 101;
constexpr unsigned kWorkerThreads = 4;

// Exits without unwinding, so it serves in places that cannot return a status, such as inside
// build_context_on_large_stack.
[[noreturn]] void fail_startup(const char *message)
{
    std::fprintf(stderr, "%s\n", message);
    std::exit(kStartupFailure);
}

struct ContextBuild {
    std::optional<AppContext> context;
};

void *build_context_thread(void *data)
{
    auto *build = static_cast<ContextBuild *>(data);
    try {
        // Every exception stops here, because one escaping a thread's start routine would end the
        // process; the optional left empty carries the failure to the joining thread.
        build->context = build_app_context();
    } catch (...) {
        // Left empty: the waiting thread reports the failure.
    }
    return nullptr;
}

// The context is built on a thread of its own with a fixed 8 MiB stack, so its
// construction never depends on the main thread's stack limit; the caller waits.
AppContext build_context_on_large_stack()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackBytes);
    ContextBuild build;
    pthread_t thread;
    // Passing the address of the local build works because pthread_join below waits for the thread
    // before build leaves scope.
    int created = pthread_create(&thread, &attributes, build_context_thread, &build);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        fail_startup("unable to create thread with 8MiB stack");
    // The join also orders the thread's write of build.context before the check below reads it.
    pthread_join(thread, nullptr);
    if (!build.context)
        fail_startup("Velmora Business: the generated application context failed during creation");
    return std::move(*build.context);
}

} // namespace

int run(int argc, char **argv)
{
    AppContext context = build_context_on_large_stack();
    g_set_prgname(context.config.app_id.c_str());
    g_set_application_name(context.config.product_name.c_str());
    InstanceClaim claim = claim_data_directory(context.config.app_id);
    bool has_display = gtk_init_check(&argc, &argv);
    // A failed claim is reported before the display is checked, so a start without a display still
    // goes through refuse_start.
    if (!claim.failure.empty())
        return refuse_start(claim, has_display);
    if (claim.already_open)
        return hand_over_to_open_window(claim, has_display);
    // Only a start that will open its own window needs a display; refusal and hand-over have
    // already returned.
    if (!has_display)
        fail_startup("error while running Velmora Business");
    // Lets desktops match the window to its desktop entry.
    gdk_set_program_class(context.config.app_id.c_str());
    follow_system_colour_scheme();

    // The pacer starts before any window exists, so every save made from the window takes the
    // background path in after_saved_change instead of writing inline.
    start_background_whole_writes();
    read_workspace_ahead();
    WorkerPool workers(kWorkerThreads);
    GtkWindow *window = open_main_window(context, workers);
    answer_later_starts(claim, window);
    auto dialogs = std::make_shared<GtkFileDialogs>(window);
    install_file_dialogs(dialogs);
    auto printer = std::make_shared<GtkPagePrinter>(window, WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))));
    install_page_printer(printer);

    gtk_main();

    // shut_down waits for running tasks, and a worker task may be waiting on a dialog or print
    // job, so those are cancelled first.
    dialogs->cancel_all();
    printer->cancel_all();
    workers.shut_down();
    // A normal close leaves the files current.
    (void)finish_background_whole_writes();
    return EXIT_SUCCESS;
}

} // namespace velmora::shell

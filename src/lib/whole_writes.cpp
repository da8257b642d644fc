/*
 * Paces whole-Workspace writes on one background thread. A single process-wide Pacer, guarded by
 * its mutex, is shared by all functions here. after_saved_change records each change and wakes the
 * thread, which waits for the pace's idle period after the newest change or its work period after
 * the first unwritten change, whichever comes first. finish_background_whole_writes stops and
 * joins the thread, then writes once more inline. Before start, or after finish, each saved change
 * writes inline.
 */
#include "whole_writes.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "journal.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

struct Pacer {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    bool running = false;
    bool stopping = false;
    WholeWritePace pace;
    bool unfolded = false;                      // changes since the last row written
    Clock::time_point last_change;              // the newest change
    std::optional<Clock::time_point> unwritten; // the first change since the files were written
};

Pacer pacer;

void run_pacer() {
    // Below the window's own threads: the user's work comes first.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
    std::unique_lock lock(pacer.mutex);
    while (!pacer.stopping) {
        if (!pacer.unfolded) {
            pacer.changed.wait(lock);
            continue;
        }
        Clock::time_point idle_at = pacer.last_change + pacer.pace.idle;
        Clock::time_point due = idle_at;
        // Example with work 10 min and idle 2 min: a change every minute from t=0 keeps moving
        // idle_at, so due is t=10 from the work bound and the write there is not a checkpoint.
        if (pacer.unwritten) due = std::min(due, *pacer.unwritten + pacer.pace.work);
        if (Clock::now() < due) {
            pacer.changed.wait_until(lock, due);
            continue;
        }
        // Checked again after waking, since due may have come from the work bound while changes
        // are still recent.
        const bool idle = Clock::now() >= idle_at;
        // Cleared before the write: changes made meanwhile count for the next one.
        pacer.unwritten.reset();
        // unfolded is cleared only by an idle write, so a write paced by the work bound is still
        // followed by a checkpointing write once the user goes quiet.
        if (idle) pacer.unfolded = false;
        lock.unlock();
        auto written = write_whole_workspace({.checkpoint = idle});
        lock.lock();
        // Only a failed checkpoint write with no newer change is rearmed, with the idle clock
        // restarted from now.
        if (!written && idle && !pacer.unfolded) {
            // Tried again after the next quiet spell.
            pacer.unfolded = true;
            pacer.last_change = Clock::now();
        }
    }
}

} // namespace

void start_background_whole_writes(WholeWritePace pace) {
    std::lock_guard lock(pacer.mutex);
    // A second start does nothing, and the first call's pace stays.
    if (pacer.running) return;
    pacer.pace = pace;
    pacer.running = true;
    pacer.stopping = false;
    pacer.thread = std::thread(run_pacer);
}

bool background_whole_writes_running() {
    std::lock_guard lock(pacer.mutex);
    return pacer.running;
}

void after_saved_change() {
    {
        std::lock_guard lock(pacer.mutex);
        if (pacer.running) {
            pacer.last_change = Clock::now();
            if (!pacer.unwritten) pacer.unwritten = pacer.last_change;
            pacer.unfolded = true;
            pacer.changed.notify_all();
            return;
        }
    }
    (void)write_whole_workspace();
}

Status finish_background_whole_writes() {
    {
        std::lock_guard lock(pacer.mutex);
        if (!pacer.running) return success();
        pacer.stopping = true;
        pacer.changed.notify_all();
    }
    // The join happens outside the lock, because the thread needs the mutex to see stopping.
    pacer.thread.join();
    {
        std::lock_guard lock(pacer.mutex);
        pacer.running = false;
        pacer.unfolded = false;
        pacer.unwritten.reset();
    }
    auto written = write_whole_workspace();
    if (!written) return written.failure();
    return success();
}

} // namespace velmora

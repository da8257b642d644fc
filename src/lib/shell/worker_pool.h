// Threads for the commands that may wait (file dialogs, update checks), so the
// window's main loop never waits for them. Threads start on first use.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::shell {

class WorkerPool {
public:
    explicit WorkerPool(unsigned max_threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void post(std::function<void()> task);

    // Lets the running tasks finish, drops the queued ones and joins the threads.
    void shut_down();

private:
    void work();

    const unsigned max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    unsigned idle_ = 0;
    bool stopping_ = false;
};

} // namespace velmora::shell

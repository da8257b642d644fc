/*
 * Runs posted tasks on up to max_threads threads, each started only when post finds fewer idle
 * threads than queued tasks. All state is shared under one mutex and condition variable; shut_down
 * drops the queue, wakes every thread and joins them.
 */
#include "worker_pool.h"

namespace velmora::shell {

WorkerPool::WorkerPool(unsigned max_threads) : max_threads_(max_threads) {}

WorkerPool::~WorkerPool() { shut_down(); }

void WorkerPool::post(std::function<void()> task)
{
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    queue_.push_back(std::move(task));
    // A task may wait for the user for minutes: add a thread rather than queue behind it.
    if (idle_ < queue_.size() && threads_.size() < max_threads_)
        threads_.emplace_back([this] { work(); });
    wake_.notify_one();
}

void WorkerPool::shut_down()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (auto &thread : threads_) {
        if (thread.joinable())
            thread.join();
    }
    threads_.clear();
}

void WorkerPool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        // idle_ counts the threads waiting here, which is what post compares against the queue.
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_)
            return;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

} // namespace velmora::shell

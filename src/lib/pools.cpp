#include "pools.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace kavlo {
namespace {

// A pool that starts a thread whenever a job arrives and no thread is idle, up to `max_threads`, and lets a
// thread go after it has been idle for `keep_alive`. Threads are detached: work still running when the process
// ends is not waited for.
class ThreadPool {
public:
    ThreadPool(std::size_t max_threads, std::chrono::seconds keep_alive)
        : max_threads_(max_threads), keep_alive_(keep_alive) {}

    void submit(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        if (idle_ > 0) {
            ready_.notify_one();
            return;
        }
        if (threads_ < max_threads_) {
            ++threads_;
            std::thread([this] { work(); }).detach();
        }
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool woke = ready_.wait_for(lock, keep_alive_, [this] { return !jobs_.empty(); });
            --idle_;
            if (!woke) {
                --threads_;
                return;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            try {
                job();
            } catch (...) {
                // Jobs answer their own failures; nothing may escape a pool thread.
            }
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    const std::size_t max_threads_;
    const std::chrono::seconds keep_alive_;
};

// Both pools live as long as the process and are never destroyed, so detached threads never outlive them.
ThreadPool& task_pool() {
    static auto* pool = new ThreadPool(std::max(4u, std::thread::hardware_concurrency()), std::chrono::seconds(60));
    return *pool;
}

ThreadPool& blocking_pool() {
    static auto* pool = new ThreadPool(512, std::chrono::seconds(10));
    return *pool;
}

}  // namespace

void spawn_task(std::function<void()> job) { task_pool().submit(std::move(job)); }

void spawn_blocking(std::function<void()> job) { blocking_pool().submit(std::move(job)); }

Responder answer_once(Responder respond) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto target = std::make_shared<Responder>(std::move(respond));
    return [answered, target](Answer answer) {
        if (answered->exchange(true)) return;
        (*target)(std::move(answer));
    };
}

std::string describe_current_exception() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "beklenmeyen bir hata oluştu";
    }
}

void answer_from(Responder respond, const std::function<Result<Json>()>& body) noexcept {
    Answer answer;
    try {
        auto result = body();
        answer = result ? Answer(to_answer_text(*result)) : std::unexpected(std::move(result.error()));
    } catch (...) {
        answer = std::unexpected(describe_current_exception());
    }
    try {
        respond(std::move(answer));
    } catch (...) {
        // A responder that throws has nobody left to tell.
    }
}

void answer_from_blocking_job(Responder respond, std::function<Result<Json>()> body) {
    spawn_blocking([respond = std::move(respond), body = std::move(body)] { answer_from(respond, body); });
}

}  // namespace kavlo

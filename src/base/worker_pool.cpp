/*
 * Spreads numbered jobs over the caller and helper threads that sleep between batches. Start
 * publishes a batch under the mutex and wakes the helpers; they and the caller, inside Wait, draw
 * indices from one shared counter. A batch must be ended by Wait before the next Start, which
 * resets that counter.
 */
#include "base/worker_pool.h"

namespace qrs {

WorkerPool::WorkerPool(int threads) {
  for (int i = 1; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (...) {
      break;  // no more threads to be had: work with those there are
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::TakeJobs() {
  std::unique_lock<std::mutex> lock(mu_);
  while (next_ < count_) {
    size_t i = next_++;
    lock.unlock();
    std::exception_ptr failed;
    try {
      (*job_)(i);
    } catch (...) {
      failed = std::current_exception();
    }
    // The lock is released only while a job runs. A job that throws still counts as finished, or
    // Wait would never return.
    lock.lock();
    if (failed && !failure_) failure_ = failed;
    if (++finished_ == count_) done_.notify_all();
  }
}

void WorkerPool::Work() {
  unsigned seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      // A helper that wakes without a new generation sleeps again; one that was busy during the
      // notify sees the changed number and does not wait.
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    TakeJobs();
  }
}

void WorkerPool::Run(size_t count, const std::function<void(size_t)>& job) {
  Start(count, job);
  Wait();
}

void WorkerPool::Start(size_t count, const std::function<void(size_t)>& job) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    job_ = &job;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    ++generation_;
  }
  if (count > 0) start_.notify_all();
}

void WorkerPool::Wait() {
  // With no helpers, every job runs here.
  TakeJobs();
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, [&] { return finished_ == count_; });
  job_ = nullptr;
  if (failure_) {
    std::exception_ptr failed = failure_;
    failure_ = nullptr;
    std::rethrow_exception(failed);
  }
}

int ThreadsToBeHad(int wanted) {
  std::vector<std::thread> started;
  for (int i = 1; i < wanted; ++i) {
    try {
      started.emplace_back([] {});
    } catch (...) {
      break;
    }
  }
  for (std::thread& t : started) t.join();
  return static_cast<int>(started.size()) + 1;
}

}  // namespace qrs

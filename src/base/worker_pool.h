// A fixed set of threads that runs numbered jobs and waits for them all.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qrs {

class WorkerPool {
 public:
  // `threads` counts the caller, which works too; fewer threads are used
  // when the system gives no more.
  explicit WorkerPool(int threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  int size() const { return static_cast<int>(threads_.size()) + 1; }

  // Runs job(0) .. job(count - 1), spread over the threads; returns when
  // every one has finished.
  void Run(size_t count, const std::function<void(size_t)>& job);

  // The same in two halves: Start hands the jobs to the other threads and
  // returns at once, so that the caller can do something else meanwhile;
  // Wait takes what jobs are left and returns when every one has finished.
  // `job` must live until Wait returns. An exception a job throws (out of
  // memory) is thrown again by Wait, on the caller's thread, once every job
  // has finished.
  void Start(size_t count, const std::function<void(size_t)>& job);
  void Wait();

 private:
  void Work();
  void TakeJobs();

  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable start_, done_;
  const std::function<void(size_t)>* job_ = nullptr;
  size_t count_ = 0;
  size_t next_ = 0;      // next job to hand out
  size_t finished_ = 0;  // jobs finished
  unsigned generation_ = 0;
  bool stop_ = false;
  std::exception_ptr failure_;  // the first exception of a job
};

// How many threads of `wanted` (the caller counting as one) the system
// gives at this moment, at least 1: as many as start, each let go at
// once. For a library that would wait forever for threads it cannot start.
int ThreadsToBeHad(int wanted);

}  // namespace qrs

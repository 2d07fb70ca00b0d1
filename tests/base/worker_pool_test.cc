#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <vector>

namespace qrs {
namespace {

// A job that fails (out of memory, say) is thrown again on the caller's
// thread, and only once every other job has finished, so that nothing a
// job uses is unwound while it runs.
TEST(WorkerPool, AFailingJobIsThrownOnceAllHaveFinished) {
  for (int threads : {1, 4}) {
    WorkerPool pool(threads);
    std::atomic<int> finished{0};
    auto job = [&](size_t i) {
      if (i == 3) throw std::bad_alloc();
      ++finished;
    };
    EXPECT_THROW(pool.Run(50, job), std::bad_alloc);
    EXPECT_EQ(finished.load(), 49);
    // The pool goes on working after it.
    std::vector<int> seen(20, 0);
    pool.Run(seen.size(), [&](size_t i) { seen[i] = 1; });
    EXPECT_EQ(std::vector<int>(20, 1), seen);
    // Start and Wait: every job has run when Wait returns.
    std::atomic<int> ran{0};
    std::function<void(size_t)> count = [&](size_t) { ++ran; };
    pool.Start(30, count);
    pool.Wait();
    EXPECT_EQ(ran.load(), 30);
  }
}

}  // namespace
}  // namespace qrs

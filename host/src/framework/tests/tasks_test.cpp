/*
 * Tests the blocking pool: a job that throws any kind of exception runs its failure callback
 * instead of ending the process, and shutDown waits for a running job only until its deadline
 * while refusing new jobs. The second test leaves the pool shut, so it has to stay last.
 */
#include "framework/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <new>
#include <stdexcept>

namespace ambrel {
namespace {

TEST(BlockingPool, AJobThatThrowsRunsItsFailureInsteadOfEndingTheProcess) {
  // Kinds 0, 1 and 2 throw std::bad_alloc, a std::runtime_error and a plain int that derives from
  // no exception class.
  for (int kind = 0; kind < 3; ++kind) {
    std::promise<bool> failed;
    tasks::spawnBlocking(
        [kind] {
          if (kind == 0) throw std::bad_alloc();
          if (kind == 1) throw std::runtime_error("x");
          throw 5;
        },
        [&] { failed.set_value(true); });
    auto future = failed.get_future();
    // The 30-second bound keeps a lost failure callback from hanging the test run.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << kind;
    EXPECT_TRUE(future.get());
  }
}

// Last in this file: the pool stays closed afterwards.
TEST(BlockingPool, ShutDownWaitsForRunningJobsAndRefusesNewOnes) {
  std::atomic<bool> release{false};
  std::promise<void> started;
  tasks::spawnBlocking([&] {
    started.set_value();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  // Waiting for the job to start means shutDown meets a running job, not a queued one.
  started.get_future().wait();
  EXPECT_FALSE(tasks::shutDown(std::chrono::steady_clock::now() + std::chrono::milliseconds(50)))
      << "a running job holds the exit only until the deadline";
  bool refused = false;
  tasks::spawnBlocking([] {}, [&] { refused = true; });
  // The refused job's failure callback must have run before spawnBlocking returned, since nothing
  // waits for it here.
  EXPECT_TRUE(refused);
  release = true;
  EXPECT_TRUE(tasks::shutDown(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
}

}  // namespace
}  // namespace ambrel

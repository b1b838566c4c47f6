#include "dbengine/storage/os/thread_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace arca {
namespace {

using namespace std::chrono_literals;

// Counts handler calls across threads; waits for a number of them. The limit only keeps a broken
// timer from hanging the test run.
class TCallCounter {
 public:
  void Tick() {
    std::lock_guard<std::mutex> lock(FMutex);
    ++FCount;
    FChanged.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(FMutex);
    return FChanged.wait_for(lock, 60s, [&] { return FCount >= count; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FCount;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  size_t FCount = 0;
};

// Returns after another timer has fired many times: long enough for a wrongly running timer to
// show itself.
void LetTimersRun() {
  TCallCounter ticks;
  TThreadTimer clock;
  clock.SetInterval(1);
  clock.SetOnTimer([&](TThreadTimer*) { ticks.Tick(); });
  clock.SetEnabled(true);
  ASSERT_TRUE(ticks.WaitFor(25));
}

// Records, for every call, how many calls its worker thread has made so far: a restarted timer
// shows a 1 again.
class TThreadCallLog {
 public:
  TTimerEvent Handler() {
    return [this](TThreadTimer*) {
      thread_local size_t callsOnThisThread = 0;
      ++callsOnThisThread;
      {
        std::lock_guard<std::mutex> lock(FMutex);
        FCalls.push_back(callsOnThisThread);
      }
      Counter.Tick();
    };
  }
  size_t Calls() { return Counter.Count(); }
  // Waits for call `through` (0-based) and tells whether a worker made its first call among calls
  // from..through.
  bool FirstCallAmong(size_t from, size_t through) {
    EXPECT_TRUE(Counter.WaitFor(through + 1));
    std::lock_guard<std::mutex> lock(FMutex);
    for (size_t i = from; i <= through; ++i)
      if (FCalls.at(i) == 1) return true;
    return false;
  }
  TCallCounter Counter;

 private:
  std::mutex FMutex;
  std::vector<size_t> FCalls;
};

TEST(ThreadTimer, FiresWithItselfAsSenderUntilDisabled) {
  TCallCounter calls;
  std::atomic<TThreadTimer*> sender{nullptr};
  TThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.Enabled());
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer* s) {
    sender = s;
    calls.Tick();
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(calls.WaitFor(3));
  timer.SetEnabled(false);
  const size_t stopped = calls.Count();
  LetTimersRun();
  EXPECT_EQ(calls.Count(), stopped);
  EXPECT_EQ(sender.load(), &timer);
}

TEST(ThreadTimer, NeverFiresWithIntervalZeroOrDisabled) {
  TCallCounter calls;
  TThreadTimer zero, disabled;
  zero.SetInterval(0);
  zero.SetOnTimer([&](TThreadTimer*) { calls.Tick(); });
  zero.SetEnabled(true);
  zero.SetEnabled(false);
  zero.SetEnabled(true);
  disabled.SetInterval(1);
  disabled.SetOnTimer([&](TThreadTimer*) { calls.Tick(); });
  LetTimersRun();
  EXPECT_EQ(calls.Count(), 0u);
}

TEST(ThreadTimer, RestartsOnEveryOnTimerButOnlyOnChangedIntervalOrEnabled) {
  TThreadCallLog log;
  TThreadTimer timer;
  timer.SetInterval(1);
  timer.SetOnTimer(log.Handler());
  timer.SetEnabled(true);
  ASSERT_TRUE(log.Counter.WaitFor(2));

  // Calls before `before` came from the first worker, which had made two calls; calls from
  // `after` on come from the worker running once the setter has returned.
  size_t before = log.Calls();
  timer.SetEnabled(true);  // unchanged: the same worker goes on
  timer.SetInterval(1);
  size_t after = log.Calls();
  EXPECT_FALSE(log.FirstCallAmong(before, after));

  before = log.Calls();
  timer.SetOnTimer(log.Handler());  // the same handler again: a new worker
  after = log.Calls();
  EXPECT_TRUE(log.FirstCallAmong(before, after));

  before = log.Calls();
  timer.SetInterval(2);
  after = log.Calls();
  EXPECT_TRUE(log.FirstCallAmong(before, after));
}

TEST(ThreadTimer, HandlerMayDisableItsTimer) {
  TCallCounter calls;
  TThreadTimer timer;
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer* sender) {
    sender->SetEnabled(false);
    calls.Tick();
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(calls.WaitFor(1));
  LetTimersRun();
  EXPECT_EQ(calls.Count(), 1u);
  EXPECT_FALSE(timer.Enabled());
}

TEST(ThreadTimer, HandlerMayDestroyItsTimer) {
  TCallCounter calls;
  auto* timer = new TThreadTimer();
  timer->SetInterval(1);
  timer->SetOnTimer([&](TThreadTimer* sender) {
    delete sender;
    calls.Tick();
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(calls.WaitFor(1));
  LetTimersRun();
  EXPECT_EQ(calls.Count(), 1u);
}

TEST(ThreadTimer, HandlerMayChangeTheInterval) {
  TThreadCallLog log;
  TTimerEvent logged = log.Handler();
  TThreadTimer timer;
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer* sender) {
    logged(sender);
    sender->SetInterval(sender->Interval() == 1 ? 2 : 1);
  });
  timer.SetEnabled(true);
  // Every call starts a new worker from inside the old one, so each call is its worker's first.
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(log.FirstCallAmong(i, i));
}

// The handler may also have stopped its own worker first (a one-shot timer): the destructor still
// waits for it.
TEST(ThreadTimer, DestroyWaitsForARunningHandler) {
  for (const bool disablesItself : {false, true}) {
    SCOPED_TRACE(disablesItself);
    TCallCounter entered;
    std::atomic<bool> inHandler{false};
    auto timer = std::make_unique<TThreadTimer>();
    timer->SetInterval(1);
    timer->SetOnTimer([&](TThreadTimer* sender) {
      inHandler = true;
      if (disablesItself) sender->SetEnabled(false);
      entered.Tick();
      std::this_thread::sleep_for(20ms);
      inHandler = false;
    });
    timer->SetEnabled(true);
    ASSERT_TRUE(entered.WaitFor(1));
    timer.reset();
    EXPECT_FALSE(inHandler.load());
  }
}

}  // namespace
}  // namespace arca

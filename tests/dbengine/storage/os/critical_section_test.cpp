/*
 * Checks the recursive lock record: its life from allocation to release, nested locking by one
 * thread, and the exclusion of others. The fixture allocates and initialises a section for each
 * test, then finishes and frees it in that order.
 */
#include "dbengine/storage/os/critical_section.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace arca {
namespace {

// True when another thread could take the section at this moment.
bool FreeForOtherThreads(TCriticalSection* section) {
  bool acquired = false;
  // The try must come from another thread, because the owner of a recursive mutex can always take
  // it again.
  std::thread other([&] {
    acquired = section->Mutex->try_lock();
    if (acquired) section->Mutex->unlock();
  });
  other.join();
  return acquired;
}

class CriticalSection : public ::testing::Test {
 protected:
  void SetUp() override {
    FSection = AllocCriticalSection();
    InitCriticalSection(FSection);
  }
  void TearDown() override {
    DoneCriticalSection(FSection);
    FreeCriticalSection(FSection);
    // Freeing also clears the caller's pointer.
    EXPECT_EQ(FSection, nullptr);
  }
  TCriticalSection* FSection = nullptr;
};

TEST_F(CriticalSection, IsReentrantForItsOwnerAndHeldUntilTheLastUnlock) {
  LockCriticalSection(FSection);
  LockCriticalSection(FSection);
  UnlockCriticalSection(FSection);
  EXPECT_FALSE(FreeForOtherThreads(FSection));
  UnlockCriticalSection(FSection);
  EXPECT_TRUE(FreeForOtherThreads(FSection));
}

TEST_F(CriticalSection, GuardUnlocksWhenAnExceptionPassesThrough) {
  try {
    // Both guards unlock during unwinding; one missed unlock would leave the section held.
    TCriticalSectionGuard outer(FSection);
    TCriticalSectionGuard inner(FSection);
    throw std::runtime_error("failure inside the locked region");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(FreeForOtherThreads(FSection));
}

TEST_F(CriticalSection, ExcludesOtherThreads) {
  int64_t total = 0;  // plain: only the section orders the updates
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        TCriticalSectionGuard guard(FSection);
        // The nested guard's release must not let others in before the outer one ends.
        TCriticalSectionGuard nested(FSection);
        ++total;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(total, 80000);
}

TEST(CriticalSectionRecord, FreeAcceptsNilAndUninitialisedLockFails) {
  TCriticalSection* section = nullptr;
  FreeCriticalSection(section);
  EXPECT_EQ(section, nullptr);
  section = AllocCriticalSection();
  // The mutex is an optional that stays empty until initialisation, so locking throws instead of
  // using it.
  EXPECT_THROW(LockCriticalSection(section), std::bad_optional_access);
  FreeCriticalSection(section);
}

}  // namespace
}  // namespace arca

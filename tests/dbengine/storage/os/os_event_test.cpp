/*
 * Checks an event that stays signalled until one wait consumes it and then resets itself, within
 * one thread, between two threads and on a null handle.
 */
#include "dbengine/storage/os/os_event.h"

#include <gtest/gtest.h>

#include <thread>

namespace arca {
namespace {

TEST(OSEvent, ASignalReleasesOneWaitAndResets) {
  TOSEventHandle event = OSCreateEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(OSWaitForEvent(event, 0), owTimeout);  // created not signalled
  EXPECT_TRUE(OSSetEvent(event));
  EXPECT_TRUE(OSSetEvent(event));  // signals do not add up
  // Two signals were set but one wait uses them up, so the next one times out.
  EXPECT_EQ(OSWaitForEvent(event, OSInfiniteWait), owSignalled);
  EXPECT_EQ(OSWaitForEvent(event, 1), owTimeout);
  OSCloseEvent(event);
  EXPECT_EQ(event, nullptr);
}

TEST(OSEvent, WakesAWaiterInAnotherThread) {
  TOSEventHandle event = OSCreateEvent();
  TOSWaitResult result = owFailed;
  std::thread waiter([&] { result = OSWaitForEvent(event, OSInfiniteWait); });
  // Works whichever thread is first, since a signal set early is kept for the waiter.
  OSSetEvent(event);
  waiter.join();
  EXPECT_EQ(result, owSignalled);
  OSCloseEvent(event);
}

TEST(OSEvent, NilHandleFails) {
  TOSEventHandle event = nullptr;
  EXPECT_FALSE(OSSetEvent(event));
  EXPECT_EQ(OSWaitForEvent(event, 0), owFailed);
  OSCloseEvent(event);
  EXPECT_EQ(event, nullptr);
}

}  // namespace
}  // namespace arca

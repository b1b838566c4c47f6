/*
 * Exercises a lock held in one 32-bit word: 0 is free, a positive value counts the readers inside
 * and -1 marks a writer. The spin functions run on a bare atomic from a single thread, so both the
 * returned bool and the word left behind can be checked exactly. TReadWriteSection is then shared
 * between threads, where overlap counters and a plain total show whether exclusion held. Every
 * successful begin needs its matching end, or the next writer could not enter.
 */
#include "dbengine/storage/os/read_write_section.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace arca {
namespace {

TEST(ReadWriteSection, CompareExchangeReturnsTheValueFound) {
  std::atomic<int32_t> word{5};
  // The new value comes before the expected one: 4 does not match the stored 5, so nothing is
  // written, while expecting 5 below stores 9. Both calls return 5, so a caller detects success by
  // comparing the result with the expected value.
  EXPECT_EQ(AtomicCompareExchange(&word, 9, 4), 5);
  EXPECT_EQ(word.load(), 5);
  EXPECT_EQ(AtomicCompareExchange(&word, 9, 5), 5);
  EXPECT_EQ(word.load(), 9);
}

TEST(ReadWriteSection, RefusedRoundsAndReleasesLeaveTheWordAlone) {
  struct Case {
    const char* name;
    int32_t start;
    bool (*operation)(std::atomic<int32_t>*);
  };
  const Case cases[] = {
      {"writer while two readers (3 tries, 5 ms)", 2,
       [](std::atomic<int32_t>* w) { return SpinBeginWrite(w, 3, 5); }},
      {"writer while a writer (1 try)", -1,
       [](std::atomic<int32_t>* w) { return SpinBeginWrite(w, 1, 0); }},
      {"reader while a writer (4 tries, 1 ms)", -1,
       [](std::atomic<int32_t>* w) { return SpinBeginRead(w, 4, 1); }},
      {"reader while a writer (0 tries)", -1,
       [](std::atomic<int32_t>* w) { return SpinBeginRead(w, 0, 0); }},
      {"end write on a free word", 0, SpinEndWrite},
      {"end write on readers", 3, SpinEndWrite},
      {"end read on a writer", -1, SpinEndRead},
      {"end read on a free word", 0, SpinEndRead},
  };
  for (const Case& c : cases) {
    std::atomic<int32_t> word{c.start};
    EXPECT_FALSE(c.operation(&word)) << c.name;
    EXPECT_EQ(word.load(), c.start) << c.name;
  }
}

TEST(ReadWriteSection, ReadersShareAndAWriterExcludesAll) {
  std::atomic<int32_t> word{0};
  EXPECT_TRUE(SpinBeginRead(&word, 1, 0));
  EXPECT_TRUE(SpinBeginRead(&word, 1, 0));
  EXPECT_EQ(word.load(), 2);
  EXPECT_FALSE(SpinBeginWrite(&word, 1, 0));
  EXPECT_TRUE(SpinEndRead(&word));
  EXPECT_TRUE(SpinEndRead(&word));
  EXPECT_EQ(word.load(), 0);
  EXPECT_TRUE(SpinBeginWrite(&word, 1, 0));
  EXPECT_EQ(word.load(), -1);
  EXPECT_FALSE(SpinBeginRead(&word, 2, 0));
  EXPECT_TRUE(SpinEndWrite(&word));
  EXPECT_EQ(word.load(), 0);
}

TEST(ReadWriteSection, WaitingWriterEntersOnceTheReaderLeaves) {
  TReadWriteSection section;
  ASSERT_TRUE(section.BeginRead(1));
  std::atomic<bool> written{false};
  std::thread writer([&] {
    EXPECT_TRUE(section.BeginWrite(1));
    written = true;
    EXPECT_TRUE(section.EndWrite());
  });
  // This holds whether the writer thread is already waiting or has not started yet, so no sleep is
  // needed.
  EXPECT_FALSE(written.load());  // it cannot enter while the read lock is held
  EXPECT_TRUE(section.EndRead());
  writer.join();
  EXPECT_TRUE(written.load());
}

// Readers and writers hammer one section; a model of who is inside checks that a writer is always
// alone, and the plain shared value is ordered only by the section.
TEST(ReadWriteSection, StressKeepsWritersAlone) {
  TReadWriteSection section;
  std::atomic<int32_t> readersInside{0}, writersInside{0}, violations{0};
  int64_t shared = 0;
  constexpr int Writers = 3, Readers = 5, Rounds = 3000;
  std::vector<std::thread> threads;
  for (int w = 0; w < Writers; ++w)
    threads.emplace_back([&] {
      for (int i = 0; i < Rounds; ++i) {
        if (!section.BeginWrite(1)) {
          ++violations;
          continue;
        }
        // fetch_add returns the count before this writer, so anything but 0 means another writer
        // is inside.
        if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0) ++violations;
        ++shared;
        // Leave the count before releasing the section; the other way round, the next thread could
        // enter, still see this writer and report a false violation.
        writersInside.fetch_sub(1);
        if (!section.EndWrite()) ++violations;
      }
    });
  for (int r = 0; r < Readers; ++r)
    threads.emplace_back([&] {
      int64_t last = 0;
      for (int i = 0; i < Rounds; ++i) {
        if (!section.BeginRead(1)) {
          ++violations;
          continue;
        }
        // Readers announce themselves before looking for writers, and writers do the reverse, so
        // at least one side notices an overlap.
        readersInside.fetch_add(1);
        if (writersInside.load() != 0) ++violations;
        if (shared < last) ++violations;  // writers only count up
        last = shared;
        readersInside.fetch_sub(1);
        if (!section.EndRead()) ++violations;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(violations.load(), 0);
  // 3 writers times 3000 rounds gives 9000; two writers overlapping could lose an increment and
  // leave less.
  EXPECT_EQ(shared, int64_t{Writers} * Rounds);
  EXPECT_TRUE(section.BeginWrite(0));  // everything was released
  EXPECT_TRUE(section.EndWrite());
}

}  // namespace
}  // namespace arca

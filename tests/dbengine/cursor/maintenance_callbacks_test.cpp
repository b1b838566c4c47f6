/*
 * Checks how progress percents are thinned out to steps and how a cursor hands its notices to
 * callbacks. A helper runs a counted loop through TProgressSteps, calling Advance for each item
 * and Finish once at the end, and collects what would be reported. The cursor test registers
 * callbacks that record into a TNotices reached through the client data pointer, then raises each
 * kind of notice and compares the records.
 */
#include "dbengine/cursor/maintenance_callbacks.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "tests/dbengine/support/data_directory_fixture.h"
#include "tests/dbengine/support/table_definitions_fixture.h"

namespace arca::test_support {
namespace {

// The percents a loop over Total items reports with the step, Finish included.
std::vector<uint16_t> Reported(int64_t Total, uint16_t Step) {
  // Advance says whether the item is worth a report and puts the percent into the variable; Finish
  // adds the closing 100 unless it was already reported. With 7 items and step 30, item 3 gives 42
  // and item 6 gives 85; item 7 is just 15 further, so Finish supplies the 100.
  TProgressSteps steps(Step);
  std::vector<uint16_t> reported;
  uint16_t percent = 0;
  for (int64_t i = 1; i <= Total; ++i)
    if (steps.Advance(i, Total, percent)) reported.push_back(percent);
  if (steps.Finish(percent)) reported.push_back(percent);
  return reported;
}

TEST(ProgressSteps, ReportsInStepsAndEndsAtOneHundred) {
  EXPECT_EQ(Reported(10, 10), (std::vector<uint16_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(Reported(3, 10), (std::vector<uint16_t>{33, 66, 100}));
  EXPECT_EQ(Reported(7, 30), (std::vector<uint16_t>{42, 85, 100}));
  // An empty loop still ends with 100; a step above 100 only reports the end.
  EXPECT_EQ(Reported(0, 10), (std::vector<uint16_t>{100}));
  EXPECT_EQ(Reported(50, 200), (std::vector<uint16_t>{100}));
  // Exact percents: record 29 of 100 is 29 percent.
  EXPECT_EQ(Reported(100, 1)[28], 29);
}

TEST(ProgressSteps, MatchesTheRuleForManyLoops) {
  for (int64_t total = 0; total <= 300; total += 7) {
    for (uint16_t step : {0, 1, 5, 10, 33, 100}) {
      SCOPED_TRACE(::testing::Message() << total << " step " << step);
      const std::vector<uint16_t> reported = Reported(total, step);
      // Stops here when nothing was reported, since back() on an empty vector is undefined.
      ASSERT_FALSE(reported.empty());
      EXPECT_EQ(reported.back(), 100);
      for (size_t i = 1; i < reported.size(); ++i) {
        EXPECT_GE(reported[i], reported[i - 1]);
        // The last report is exempt from the spacing, because the closing 100 may follow sooner
        // than a full step, as 85 and 100 do with step 30.
        if (i + 1 < reported.size()) {
          EXPECT_GE(reported[i] - reported[i - 1], step);
        }
      }
      // Step 0 would divide by zero. With step 33 the limit is 100 / 33 + 1 = 4 reports, for
      // example 33, 66, 99 and 100.
      if (total > 0 && step > 0) {
        EXPECT_LE(reported.size(), static_cast<size_t>(100 / step + 1));
      }
    }
  }
}

// What the cursor's callbacks received.
struct TNotices {
  std::vector<uint16_t> Progress;
  std::vector<std::string> Steps;
  std::vector<std::string> Lines;
  std::vector<uint8_t> Causes;
  std::vector<std::string> Contexts;
};

// ClientData has to point to a TNotices, here and in the callbacks below, because the cast cannot
// check it.
bool OnProgress(void* ClientData, uint16_t PercentDone) {
  static_cast<TNotices*>(ClientData)->Progress.push_back(PercentDone);
  return true;
}
bool OnSteppedProgress(void* ClientData, std::string_view Step, uint16_t PercentDone) {
  static_cast<TNotices*>(ClientData)
      ->Steps.push_back(std::string(Step) + " " + std::to_string(PercentDone));
  return true;
}
// The text is copied into a string, as the view need not outlive the call.
bool OnLog(void* ClientData, std::string_view LogMessage) {
  static_cast<TNotices*>(ClientData)->Lines.emplace_back(LogMessage);
  return true;
}
bool OnDataLost(void* ClientData, uint8_t Cause, std::string_view Context, bool& Continue,
                bool& StopAsking) {
  auto* notices = static_cast<TNotices*>(ClientData);
  notices->Causes.push_back(Cause);
  notices->Contexts.emplace_back(Context);
  // The answers go back through the two references. A key violation stops the work and any other
  // cause lets it go on, so the test can tell that the cursor passes the answer to its caller.
  Continue = Cause != dlKeyViolation;
  StopAsking = true;
  return true;
}

using CursorNotices = DataDirectoryTest;

TEST_F(CursorNotices, DispatchToTheirCallbacksWithTheClientData) {
  TDataDirectory& directory = OpenFolder(*FSession);
  TDataCursor cursor(directory);
  cursor.SetTableName("Notices");
  cursor.SetExclusive(true);
  TTableDefinitionSet set = SmallTableDefinitions();
  const TNewTableParams& p = set.Params;
  cursor.CreateTable(0, 0, 0, false, "", "", p.IndexPageSize, p.BlobBlockSize, 0, nullptr, {}, {},
                     false, set.Fields, set.NumberOfIndexes, set.Indexes, true);

  // Without callbacks nothing happens.
  bool keepGoing = true;
  bool stopAsking = false;
  cursor.DoProgress(50);
  cursor.DoSteppedProgress("step", 50);
  cursor.DoLog("line");
  cursor.DoDataLost(dlUnknown, "context", keepGoing, stopAsking);
  EXPECT_TRUE(keepGoing);
  EXPECT_FALSE(stopAsking);

  TNotices notices;
  TNotices other;
  // All four callbacks start with the wrong client data on purpose. CheckCallbacks then has to
  // point them to notices while keeping the functions, which is why other must stay empty.
  cursor.SetProgressCallback(&other, OnProgress);
  cursor.SetSteppedProgressCallback(&other, OnSteppedProgress);
  cursor.SetLogCallback(&other, OnLog);
  cursor.SetDataLostCallback(&other, OnDataLost);
  cursor.CheckCallbacks(&notices);

  // The step comes from the cursor, so the test relies only on there being reports and on the last
  // one being 100.
  TProgressSteps steps(cursor.ProgressPercent());
  uint16_t percent = 0;
  const int64_t records = 37;
  for (int64_t i = 1; i <= records; ++i)
    if (steps.Advance(i, records, percent)) cursor.DoProgress(percent);
  if (steps.Finish(percent)) cursor.DoProgress(percent);
  cursor.DoSteppedProgress("Copying", 40);
  cursor.DoLog("Invalid free index page pointer");
  // Both flags held the opposite values until here, so the checks below prove that the callback's
  // answers arrived.
  cursor.DoDataLost(dlKeyViolation, "ByName", keepGoing, stopAsking);

  EXPECT_TRUE(other.Progress.empty());
  ASSERT_FALSE(notices.Progress.empty());
  EXPECT_EQ(notices.Progress.back(), 100);
  EXPECT_EQ(notices.Steps, std::vector<std::string>{"Copying 40"});
  EXPECT_EQ(notices.Lines, std::vector<std::string>{"Invalid free index page pointer"});
  EXPECT_EQ(notices.Causes, std::vector<uint8_t>{dlKeyViolation});
  EXPECT_EQ(notices.Contexts, std::vector<std::string>{"ByName"});
  EXPECT_FALSE(keepGoing);
  EXPECT_TRUE(stopAsking);
}

}  // namespace
}  // namespace arca::test_support

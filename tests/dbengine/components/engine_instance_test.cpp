/*
 * Checks how an engine instance keeps its settings in step with its engine, and how both are
 * started, stopped and disposed of. For a setting shared with the engine, a setter first compares
 * its argument with the stored value: an equal one is ignored, a different one is refused while
 * the engine is active and otherwise adjusted, stored and passed on. Activation runs the startup
 * handler and then initializes the engine; deactivation closes the engine and then runs the
 * shutdown handler. The last two tests work on the global instance, which counted initialize and
 * finalize calls create and remove, so they have to start and end with none alive.
 */
#include "dbengine/components/arca_engine.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/data/database_error.h"
#include "tests/dbengine/support/engine_fixture.h"

namespace arca {
namespace {

// Gives each test its own instance, not yet active, so that settings can be written before the
// test decides whether to activate it.
class EngineInstanceTest : public ::testing::Test {
 protected:
  test_support::ScopedEngineInstance FScope{false};
  TArcaEngineInstance& Instance() { return FScope.Instance(); }
  TDataEngine& Engine() { return FScope.Engine(); }
};

// Instance and engine hold separate copies of these settings. Since a setter skips a value equal
// to the stored one, copies that differed at the start would stay apart until some other value was
// written.
TEST_F(EngineInstanceTest, DefaultsAgreeWithTheEngineObject) {
  TArcaEngineInstance& i = Instance();
  TDataEngine& e = Engine();
  EXPECT_FALSE(i.Active());
  EXPECT_EQ(i.EngineType(), etClient);
  EXPECT_EQ(i.EngineSignature(), e.Signature());
  EXPECT_EQ(i.LargeFileSupport(), e.LargeFileSupport());
  EXPECT_TRUE(i.FilterRecordCounts());
  EXPECT_EQ(i.LockFileName(), e.LockFileName());
  EXPECT_EQ(i.MaxTableDataBufferSize(), e.MaxDataBufferSize());
  EXPECT_EQ(i.MaxTableDataBufferCount(), e.MaxDataBufferCount());
  EXPECT_EQ(i.MaxTableIndexBufferSize(), e.MaxIndexBufferSize());
  EXPECT_EQ(i.MaxTableIndexBufferCount(), e.MaxIndexBufferCount());
  EXPECT_EQ(i.MaxTableBlobBufferSize(), e.MaxBlobBufferSize());
  EXPECT_EQ(i.MaxTableBlobBufferCount(), e.MaxBlobBufferCount());
  EXPECT_EQ(i.TableDataExtension(), e.DataExtension());
  EXPECT_EQ(i.TableIndexExtension(), e.IndexExtension());
  EXPECT_EQ(i.TableBlobExtension(), e.BlobExtension());
  EXPECT_EQ(i.TableDataBackupExtension(), e.DataBackupExtension());
  EXPECT_EQ(i.TableIndexBackupExtension(), e.IndexBackupExtension());
  EXPECT_EQ(i.TableBlobBackupExtension(), e.BlobBackupExtension());
  EXPECT_EQ(i.TableDataUpgradeExtension(), e.DataUpgradeExtension());
  EXPECT_EQ(i.TableIndexUpgradeExtension(), e.IndexUpgradeExtension());
  EXPECT_EQ(i.TableBlobUpgradeExtension(), e.BlobUpgradeExtension());
  EXPECT_EQ(i.TableDataTempExtension(), e.DataTempExtension());
  EXPECT_EQ(i.TableIndexTempExtension(), e.IndexTempExtension());
  EXPECT_EQ(i.TableBlobTempExtension(), e.BlobTempExtension());
  EXPECT_EQ(i.CreateTempTablesInDatabase(), e.TempTablesInDataDirectory());
  EXPECT_EQ(i.TableFilterIndexThreshhold(), e.FilterIndexThreshhold());
  EXPECT_EQ(i.TableReadLockWaitTime(), e.ReadLockWaitTime());
  EXPECT_EQ(i.TableReadLockRetryCount(), e.ReadLockRetries());
  EXPECT_EQ(i.TableWriteLockWaitTime(), e.WriteLockWaitTime());
  EXPECT_EQ(i.TableWriteLockRetryCount(), e.WriteLockRetries());
  EXPECT_EQ(i.TableTransLockWaitTime(), e.TransLockWaitTime());
  EXPECT_EQ(i.TableTransLockRetryCount(), e.TransLockRetries());
  EXPECT_EQ(i.TableMaxReadLockCount(), e.MaxReadLockCount());
  EXPECT_EQ(i.EngineVersion(), "4.44 Build 3");

  // The documented values themselves.
  EXPECT_EQ(i.LockFileName(), "arca.lck");
  // Literal values are needed as well: the comparisons above would still pass if both copies
  // changed to the same wrong default.
  EXPECT_EQ(i.MaxTableIndexBufferSize(), 16777216);
  EXPECT_EQ(i.TableReadLockRetryCount(), 32768);
  EXPECT_EQ(i.TableDataTempExtension(), ".dat");
  EXPECT_EQ(i.TableBlobBackupExtension(), ".bbk");
  EXPECT_EQ(i.EngineSignature().size(), 10u);
}

TEST_F(EngineInstanceTest, BufferSettingsAreClampedAndWrittenThrough) {
  // Pointers to members let one loop run the same steps on six settings. Small has to lie below
  // Minimum, or the clamp would not be exercised.
  struct Case {
    void (TArcaEngineInstance::*Set)(int32_t);
    int32_t (TArcaEngineInstance::*Get)() const;
    int32_t (TDataEngine::*EngineGet)() const;
    int32_t Small;
    int32_t Minimum;
  };
  const Case cases[] = {
      {&TArcaEngineInstance::SetMaxTableDataBufferSize,
       &TArcaEngineInstance::MaxTableDataBufferSize, &TDataEngine::MaxDataBufferSize, 100, 8192},
      {&TArcaEngineInstance::SetMaxTableIndexBufferSize,
       &TArcaEngineInstance::MaxTableIndexBufferSize, &TDataEngine::MaxIndexBufferSize, 100, 32768},
      {&TArcaEngineInstance::SetMaxTableBlobBufferSize,
       &TArcaEngineInstance::MaxTableBlobBufferSize, &TDataEngine::MaxBlobBufferSize, 100, 8192},
      {&TArcaEngineInstance::SetMaxTableDataBufferCount,
       &TArcaEngineInstance::MaxTableDataBufferCount, &TDataEngine::MaxDataBufferCount, 1, 16},
      {&TArcaEngineInstance::SetMaxTableIndexBufferCount,
       &TArcaEngineInstance::MaxTableIndexBufferCount, &TDataEngine::MaxIndexBufferCount, 1, 8},
      {&TArcaEngineInstance::SetMaxTableBlobBufferCount,
       &TArcaEngineInstance::MaxTableBlobBufferCount, &TDataEngine::MaxBlobBufferCount, 1, 32},
  };
  for (const Case& c : cases) {
    (Instance().*c.Set)(c.Small);
    // The instance must report the clamped value, not the one it was given: 100 for the data
    // buffer size reads back as 8192, here and in the engine.
    EXPECT_EQ((Instance().*c.Get)(), c.Minimum);
    EXPECT_EQ((Engine().*c.EngineGet)(), c.Minimum);
    (Instance().*c.Set)(c.Minimum + 1);
    // One above the minimum passes unchanged, 8193 for the data buffer size, so values are not
    // rounded to a multiple of the minimum.
    EXPECT_EQ((Engine().*c.EngineGet)(), c.Minimum + 1);
  }
}

// A dot is put in front only when it is missing: "tab" becomes ".tab", while ".old" does not turn
// into "..old".
TEST_F(EngineInstanceTest, ExtensionsGetALeadingDot) {
  Instance().SetTableDataExtension("tab");
  EXPECT_EQ(Instance().TableDataExtension(), ".tab");
  EXPECT_EQ(Engine().DataExtension(), ".tab");
  Instance().SetTableIndexBackupExtension(".old");
  EXPECT_EQ(Instance().TableIndexBackupExtension(), ".old");
  EXPECT_EQ(Engine().IndexBackupExtension(), ".old");
  // An empty extension gets the dot too, which leaves a lone "." in the engine.
  Instance().SetTableBlobTempExtension("");
  EXPECT_EQ(Engine().BlobTempExtension(), ".");
}

// Unlike the buffer settings, these two are not clamped. An unacceptable value is dropped without
// an error and the earlier one stays in both objects.
TEST_F(EngineInstanceTest, OutOfRangeThresholdAndZeroReadLockCountAreIgnored) {
  Instance().SetTableFilterIndexThreshhold(40);
  // 150 is above the range, so the 40 written before must survive; 100 is still accepted further
  // down.
  Instance().SetTableFilterIndexThreshhold(150);
  EXPECT_EQ(Instance().TableFilterIndexThreshhold(), 40);
  EXPECT_EQ(Engine().FilterIndexThreshhold(), 40);
  Instance().SetTableFilterIndexThreshhold(100);
  EXPECT_EQ(Engine().FilterIndexThreshhold(), 100);

  Instance().SetTableMaxReadLockCount(250);
  Instance().SetTableMaxReadLockCount(0);
  EXPECT_EQ(Instance().TableMaxReadLockCount(), 250);
  EXPECT_EQ(Engine().MaxReadLockCount(), 250);
}

TEST_F(EngineInstanceTest, OtherSettingsAreWrittenThrough) {
  Instance().SetEngineSignature("OtherSig10");
  EXPECT_EQ(Engine().Signature(), "OtherSig10");
  Instance().SetLargeFileSupport(true);
  EXPECT_TRUE(Engine().LargeFileSupport());
  Instance().SetCreateTempTablesInDatabase(true);
  EXPECT_TRUE(Engine().TempTablesInDataDirectory());
  // Six different numbers, so that a setter wired to the wrong engine setting shows up as a
  // mismatch.
  Instance().SetTableReadLockWaitTime(11);
  Instance().SetTableReadLockRetryCount(12);
  Instance().SetTableWriteLockWaitTime(13);
  Instance().SetTableWriteLockRetryCount(14);
  Instance().SetTableTransLockWaitTime(15);
  Instance().SetTableTransLockRetryCount(16);
  EXPECT_EQ(Engine().ReadLockWaitTime(), 11);
  EXPECT_EQ(Engine().ReadLockRetries(), 12);
  EXPECT_EQ(Engine().WriteLockWaitTime(), 13);
  EXPECT_EQ(Engine().WriteLockRetries(), 14);
  EXPECT_EQ(Engine().TransLockWaitTime(), 15);
  EXPECT_EQ(Engine().TransLockRetries(), 16);
}

// Settings have to be written before SetActive(true), since they are refused afterwards. The
// engine must then run with them and not with its defaults.
TEST_F(EngineInstanceTest, ActivationUsesTheSettingsOfTheInstance) {
  Instance().SetLockFileName("pratica.lck");
  Instance().SetLargeFileSupport(true);
  Instance().SetActive(true);
  EXPECT_TRUE(Instance().Active());
  EXPECT_TRUE(Engine().Initialized());
  EXPECT_EQ(Engine().LockFileName(), "pratica.lck");
  // With large file support switched on beforehand, the lock byte sits at the top of the 64-bit
  // range.
  EXPECT_EQ(Engine().FileLockByte(), INT64_MAX);
  Instance().SetActive(true);  // already active: nothing happens
  Instance().SetActive(false);
  EXPECT_FALSE(Instance().Active());
  EXPECT_FALSE(Engine().Initialized());
}

// The refusal depends on whether the argument differs from the stored value as given, before any
// clamping, dot or range check. So even writes that would have no effect on an inactive instance
// raise an error here.
TEST_F(EngineInstanceTest, SettingsAreRefusedWhileActive) {
  // Stores the minimum first, so that the later write of 100 would clamp to exactly the value
  // already held.
  Instance().SetMaxTableDataBufferSize(8192);
  Instance().SetActive(true);
  // The writes are kept as functions because they must run one at a time inside the try block
  // below. Some are chosen to be harmless otherwise: "dat" would become the stored ".dat", while
  // the threshold 150 and the read lock count 0 would be ignored.
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"EngineType", [&] { Instance().SetEngineType(etServer); }},
      {"EngineSignature", [&] { Instance().SetEngineSignature("Different1"); }},
      {"LargeFileSupport", [&] { Instance().SetLargeFileSupport(true); }},
      {"LockFileName", [&] { Instance().SetLockFileName("x.lck"); }},
      // 100 clamps to the stored 8192, yet it counts as a change.
      {"MaxTableDataBufferSize", [&] { Instance().SetMaxTableDataBufferSize(100); }},
      {"MaxTableBlobBufferCount", [&] { Instance().SetMaxTableBlobBufferCount(64); }},
      {"TableDataExtension", [&] { Instance().SetTableDataExtension("dat"); }},
      {"TableBlobUpgradeExtension", [&] { Instance().SetTableBlobUpgradeExtension(".new"); }},
      {"CreateTempTablesInDatabase", [&] { Instance().SetCreateTempTablesInDatabase(true); }},
      {"TableFilterIndexThreshhold", [&] { Instance().SetTableFilterIndexThreshhold(150); }},
      {"TableWriteLockWaitTime", [&] { Instance().SetTableWriteLockWaitTime(9); }},
      {"TableTransLockRetryCount", [&] { Instance().SetTableTransLockRetryCount(1); }},
      {"TableMaxReadLockCount", [&] { Instance().SetTableMaxReadLockCount(0); }},
  };
  for (const auto& [name, write] : writes) {
    try {
      write();
      // Reached only when the write did not throw. The failure is recorded without leaving the
      // loop, so the remaining settings are still tried.
      ADD_FAILURE() << name << " was accepted while active";
    } catch (const platform::EDatabaseError& e) {
      EXPECT_EQ(e.Message, "Cannot perform this operation when the engine is active") << name;
    }
  }
  // Nothing changed.
  EXPECT_EQ(Instance().EngineType(), etClient);
  // Both copies are looked at, because a refusal raised after storing but before passing on, or
  // the other way round, would leave them different.
  EXPECT_EQ(Instance().MaxTableDataBufferSize(), 8192);
  EXPECT_EQ(Engine().MaxDataBufferSize(), 8192);
  EXPECT_EQ(Instance().TableDataExtension(), ".dat");
  EXPECT_EQ(Engine().Signature(), kDefaultEngineSignature);
  EXPECT_FALSE(Engine().LargeFileSupport());

  // Writing the stored value succeeds silently; the dataset setting changes at any time.
  Instance().SetMaxTableDataBufferSize(8192);
  // With the dot this equals the stored text, so it passes, whereas "dat" was refused above.
  Instance().SetTableDataExtension(".dat");
  Instance().SetLockFileName("arca.lck");
  Instance().SetFilterRecordCounts(false);
  EXPECT_FALSE(Instance().FilterRecordCounts());
}

// Changes the engine behind the instance's back, so that a write passed on and a write skipped can
// be told apart.
TEST_F(EngineInstanceTest, OnlyAChangedSettingIsWrittenThrough) {
  Engine().SetMaxDataBufferSize(12345);
  Engine().SetDataExtension(".xyz");
  // Writes back the instance's own stored value. It counts as unchanged, so the engine keeps 12345
  // instead of being reset.
  Instance().SetMaxTableDataBufferSize(Instance().MaxTableDataBufferSize());
  Instance().SetTableDataExtension(Instance().TableDataExtension());
  EXPECT_EQ(Engine().MaxDataBufferSize(), 12345);
  EXPECT_EQ(Engine().DataExtension(), ".xyz");
  // 40000 differs from the stored value, so this one does reach the engine and replaces 12345.
  Instance().SetMaxTableDataBufferSize(40000);
  EXPECT_EQ(Engine().MaxDataBufferSize(), 40000);
}

// Both handlers see an engine that is not initialized: startup runs before it is opened and
// shutdown after it is closed. A handler therefore cannot count on a running engine.
TEST_F(EngineInstanceTest, StartupAndShutdownEventsFrameTheEngine) {
  std::vector<std::string> events;
  Instance().SetOnStartup([&](TArcaEngineInstance& sender) {
    events.push_back(sender.Handle()->Initialized() ? "startup:active" : "startup:inactive");
  });
  Instance().SetOnShutdown([&](TArcaEngineInstance& sender) {
    events.push_back(sender.Handle()->Initialized() ? "shutdown:active" : "shutdown:inactive");
  });
  Instance().SetActive(true);
  Instance().SetActive(false);
  EXPECT_EQ(events, (std::vector<std::string>{"startup:inactive", "shutdown:inactive"}));
}

TEST_F(EngineInstanceTest, FailingStartupLeavesTheEngineInactive) {
  Instance().SetOnStartup([](TArcaEngineInstance&) { throw std::runtime_error("no"); });
  // The startup handler runs before the engine is initialized, so its exception stops the
  // activation, passes through to the caller and leaves nothing to undo.
  EXPECT_THROW(Instance().SetActive(true), std::runtime_error);
  EXPECT_FALSE(Instance().Active());
  Instance().SetOnStartup(nullptr);
  Instance().SetActive(true);  // the section was left: activation works afterwards
  EXPECT_TRUE(Instance().Active());
}

// Numbers start at 0 and a released one is handed out again before the range grows. With 0, 1 and
// 2 taken, releasing 1 makes the next results 1 and then 3.
TEST_F(EngineInstanceTest, SessionNumbersReuseTheLowestFreeOne) {
  EXPECT_EQ(Instance().AllocateSessionNumber(), 0);
  EXPECT_EQ(Instance().AllocateSessionNumber(), 1);
  EXPECT_EQ(Instance().AllocateSessionNumber(), 2);
  Instance().ReleaseSessionNumber(1);
  // Numbers that were not handed out, negative or too large, are ignored and must not disturb the
  // next allocations.
  Instance().ReleaseSessionNumber(-1);
  Instance().ReleaseSessionNumber(99);
  EXPECT_EQ(Instance().AllocateSessionNumber(), 1);
  EXPECT_EQ(Instance().AllocateSessionNumber(), 3);
}

// Two initialize calls share one instance, and it takes two finalize calls to remove it: the count
// goes 1, 2, 1, 0. The engine pointer goes away together with the instance.
TEST(EngineInstanceLifeTest, InitializeAndFinalizeAreCounted) {
  // An instance left over from another test would shift the count and make the checks below
  // meaningless, so the test stops here.
  ASSERT_EQ(GetEngineInstance(), nullptr);
  InitializeEngineInstance();
  TArcaEngineInstance* first = GetEngineInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetDataEngine(), first->Handle());
  InitializeEngineInstance();
  EXPECT_EQ(GetEngineInstance(), first);
  FinalizeEngineInstance();
  EXPECT_EQ(GetEngineInstance(), first);
  FinalizeEngineInstance();
  EXPECT_EQ(GetEngineInstance(), nullptr);
  EXPECT_EQ(GetDataEngine(), nullptr);
  FinalizeEngineInstance();  // unbalanced: nothing happens
  EXPECT_EQ(GetEngineInstance(), nullptr);
}

// Finalizing an active instance deactivates it first, which runs the shutdown handler. An
// exception from there must still reach the caller, but only after the global pointer has been
// cleared.
TEST(EngineInstanceLifeTest, FinalizeDeactivatesAndClearsEvenWhenShutdownRaises) {
  InitializeEngineInstance();
  bool sawEngine = false;
  GetEngineInstance()->SetOnShutdown([&](TArcaEngineInstance&) {
    // Recorded in a flag and checked after the call, because the handler leaves by throwing.
    sawEngine = GetDataEngine() != nullptr;  // still reachable while shutting down
    throw std::runtime_error("shutdown failed");
  });
  GetEngineInstance()->SetActive(true);
  EXPECT_THROW(FinalizeEngineInstance(), std::runtime_error);
  EXPECT_TRUE(sawEngine);
  EXPECT_EQ(GetEngineInstance(), nullptr);
  // A new instance can be made afterwards.
  InitializeEngineInstance();
  // The new instance starts inactive, so neither the active state nor the failing handler has
  // carried over from the one before.
  EXPECT_FALSE(GetEngineInstance()->Active());
  FinalizeEngineInstance();
}

}  // namespace
}  // namespace arca

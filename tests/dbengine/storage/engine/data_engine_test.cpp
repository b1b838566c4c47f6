/*
 * Checks the engine object in isolation: the limits and lock positions it derives, its settings
 * and signature, and how it raises and converts errors. The layout tests set the large-file option
 * and then call Initialize, which is when the derived values are computed. The error tests share
 * one engine through their fixture; RaiseError fills the engine's last-error state and throws an
 * exception with the same details, and both sides are compared. A number recorded by OSError stays
 * pending until the next raise takes it, so the order of those calls matters.
 */
#include "dbengine/storage/engine/data_engine.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/os/os_files.h"
#include "dbengine/storage/util/md5_digest.h"
#include "platform/rtl/sysutils.h"
#include "tests/dbengine/support/engine_fixture.h"

namespace arca {
namespace {

// --- Size limits and lock-byte layout ---

struct LayoutCase {
  bool LargeFiles;
  int64_t MaximumFileSize;
  int32_t MaximumNumRecords;
  // Also the expected record lock base: the two have the same value, but one is used on the lock
  // file and the other on data files.
  int64_t FileLockByte;
  int64_t TransLockByte;
  // One expected value for three bases: read, write and transaction write.
  int64_t ReadLockByte;
  int64_t SemaphoreLockByte;
};

class DataEngineLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DataEngineLayoutTest, InitializeDerivesLimitsAndLockBytes) {
  const LayoutCase& c = GetParam();
  TDataEngine engine;
  // Has to come before Initialize, which derives every value checked below from this setting.
  engine.SetLargeFileSupport(c.LargeFiles);
  engine.Initialize("arca.lck");

  EXPECT_EQ(engine.MaximumFileSize(), c.MaximumFileSize);
  EXPECT_EQ(engine.MaximumNumRecords(), c.MaximumNumRecords);
  EXPECT_EQ(engine.FileLockByte(), c.FileLockByte);
  EXPECT_EQ(engine.RecordLockByte(), c.FileLockByte);
  EXPECT_EQ(engine.FileLockRange(), 0xFFFF);
  EXPECT_EQ(engine.TransLockRange(), 4096);
  EXPECT_EQ(engine.ReadLockRange(), 0xFFFF);
  EXPECT_EQ(engine.WriteLockRange(), 0xFFFF);
  // 0xFFFF000 is 4096 * 0xFFFF: one region of 65535 bytes for each of the 4096 table IDs.
  EXPECT_EQ(engine.TransWriteLockRange(), 0xFFFF000);
  // One lock byte per possible record, so this range grows with the record limit.
  EXPECT_EQ(engine.RecordLockRange(), c.MaximumNumRecords);
  EXPECT_EQ(engine.SemaphoreLockRange(), 1024);
  EXPECT_EQ(engine.TransLockByte(), c.TransLockByte);
  // The read, write and transaction-write bases are one and the same value.
  EXPECT_EQ(engine.ReadLockByte(), c.ReadLockByte);
  EXPECT_EQ(engine.WriteLockByte(), c.ReadLockByte);
  EXPECT_EQ(engine.TransWriteLockByte(), c.ReadLockByte);
  EXPECT_EQ(engine.SemaphoreLockByte(), c.SemaphoreLockByte);
}

// A byte range [Start, Start + Length) of a lock; it must lie within 0 .. INT64_MAX.
struct Region {
  const char* Name;
  int64_t Start;
  int64_t Length;
};

// The builtin returns true when Start + Length passes INT64_MAX. With large files the top base is
// INT64_MAX itself, so even a one-byte lock starting there would fail; regions have to lie below
// their base.
void ExpectRepresentable(const Region& r) {
  int64_t end = 0;
  EXPECT_GE(r.Start, 0) << r.Name;
  EXPECT_GT(r.Length, 0) << r.Name;
  EXPECT_FALSE(__builtin_add_overflow(r.Start, r.Length, &end)) << r.Name;
}

bool Disjoint(const Region& a, const Region& b) {
  // The ranges are half open, so neighbours that touch, such as [0, 5) and [5, 9), count as
  // disjoint. The sums must not overflow, which ExpectRepresentable checks separately.
  return a.Start + a.Length <= b.Start || b.Start + b.Length <= a.Start;
}

// Regions are counted downwards from their base: number n starts at the base minus n times the
// region's length. The test rebuilds the extreme regions by that rule and checks that they fit and
// stay apart.
TEST_P(DataEngineLayoutTest, EveryLockRegionFitsIn64BitsAndKindsNeverOverlap) {
  TDataEngine engine;
  engine.SetLargeFileSupport(GetParam().LargeFiles);
  engine.Initialize("arca.lck");
  const int64_t F = engine.FileLockByte(), T = engine.TransLockByte(), R = engine.WriteLockByte(),
                L = engine.RecordLockByte(), S = engine.SemaphoreLockByte();
  const int64_t maxTableID = engine.TransLockRange();  // one transaction byte per table ID

  // Lock file: the list region, the transaction bytes and the regions of the first and the last
  // table ID, with the extreme slots 1 and 65534.
  const Region list{"list", F - engine.FileLockRange(), engine.FileLockRange()};
  // Slots count upwards from 1 inside a region. Slot 65534 lies at F - 65535 + 65533 = F - 2,
  // still below the base.
  const Region listSlotLast{"list slot 65534", F - engine.FileLockRange() + 65534 - 1, 1};
  const Region trans{"database transaction", T - engine.TransLockRange(), engine.TransLockRange()};
  const Region transByteFirst{"transaction byte of ID 1", T - 1, 1};
  // ID 4096 gets the lowest byte, T - 4096, which is also where the whole transaction range
  // starts.
  const Region transByteLast{"transaction byte of the last ID", T - maxTableID, 1};
  const Region tableFirst{"table ID 1", R - 1 * engine.WriteLockRange(), engine.WriteLockRange()};
  // For standard files this is 4294897664 - 4096 * 65535 = 4026466304, well above zero.
  const Region tableLast{"last table ID", R - maxTableID * engine.WriteLockRange(),
                         engine.WriteLockRange()};
  const Region tableLastSlot{"last table ID slot 65534",
                             R - maxTableID * engine.ReadLockRange() + 65534 - 1, 1};
  const Region transWrite{"transaction write", R - engine.TransWriteLockRange(),
                          engine.TransWriteLockRange()};
  // Data file: records 1 .. MaximumNumRecords, the whole table, semaphores 1 .. 1024.
  const Region recordFirst{"record 1", L - 1, 1};
  const Region recordLast{"last record", L - engine.MaximumNumRecords(), 1};
  const Region table{"whole table", L - engine.RecordLockRange(), engine.RecordLockRange()};
  const Region semaphores{"semaphores", S - engine.SemaphoreLockRange(),
                          engine.SemaphoreLockRange()};

  for (const Region& r :
       {list, listSlotLast, trans, transByteFirst, transByteLast, tableFirst, tableLast,
        tableLastSlot, transWrite, recordFirst, recordLast, table, semaphores})
    ExpectRepresentable(r);

  EXPECT_LE(listSlotLast.Start + 1, F);
  EXPECT_TRUE(Disjoint(list, trans));
  EXPECT_TRUE(Disjoint(trans, transWrite));
  EXPECT_TRUE(Disjoint(list, transWrite));
  EXPECT_LE(tableLastSlot.Start + 1, tableLast.Start + tableLast.Length);
  // The transaction-write range covers every table's region exactly.
  EXPECT_EQ(transWrite.Start, tableLast.Start);
  // Together with the equal starts this shows that one transaction-write lock conflicts with a
  // lock on any table, with no byte left over at either end.
  EXPECT_EQ(transWrite.Start + transWrite.Length, tableFirst.Start + tableFirst.Length);
  EXPECT_EQ(trans.Start, transByteLast.Start);
  // The semaphore base equals the start of the table range, so the semaphores end exactly where
  // the record bytes begin.
  EXPECT_TRUE(Disjoint(table, semaphores));
  EXPECT_EQ(table.Start, recordLast.Start);
  // Lock bytes on a data file lie beyond the largest file, so they never cover stored data.
  EXPECT_GE(semaphores.Start, engine.MaximumFileSize());
}

// Each base follows from the one above it. Standard case: 4294967295 - 65535 = 4294901760 for
// transactions, minus 4096 = 4294897664 for reads and writes. The semaphore base is the file base
// minus the record limit: 4294967295 - 200000000 = 4094967295.
INSTANTIATE_TEST_SUITE_P(LargeFileSupport, DataEngineLayoutTest,
                         ::testing::Values(LayoutCase{false, 4000000000LL, 200000000, 4294967295LL,
                                                      4294901760LL, 4294897664LL, 4094967295LL},
                                           LayoutCase{true, 128000000000LL, 1000000000, INT64_MAX,
                                                      0x7FFFFFFFFFFF0000LL, 0x7FFFFFFFFFFEF000LL,
                                                      0x7FFFFFFFC46535FFLL}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           return info.param.LargeFiles ? std::string("Large")
                                                        : std::string("Standard");
                         });

// --- Life cycle, settings, versions, signature ---

TEST(DataEngineTest, ResetKeepsSettingsAndInitializeTakesTheLockFileName) {
  TDataEngine engine;
  EXPECT_FALSE(engine.Initialized());
  EXPECT_EQ(engine.LockFileName(), "arca.lck");
  engine.SetDataExtension(".tab");
  engine.SetMaxIndexBufferSize(131072);
  engine.SetWriteLockWaitTime(7);
  engine.Initialize("other.lck");
  EXPECT_TRUE(engine.Initialized());
  EXPECT_EQ(engine.LockFileName(), "other.lck");

  // Reset ends the initialized state but must not return the three changed settings to their
  // defaults.
  engine.Reset();
  EXPECT_FALSE(engine.Initialized());
  EXPECT_EQ(engine.DataExtension(), ".tab");
  EXPECT_EQ(engine.MaxIndexBufferSize(), 131072);
  EXPECT_EQ(engine.WriteLockWaitTime(), 7);

  // A changed large-file setting takes effect at the next Initialize.
  engine.SetLargeFileSupport(true);
  engine.Initialize("arca.lck");
  EXPECT_EQ(engine.FileLockByte(), INT64_MAX);
}

TEST(DataEngineTest, VersionBytes) {
  // The position in the array is the version byte, so the order of the texts matters.
  const char* expected[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (uint8_t v = 0; v <= 6; ++v) {
    EXPECT_TRUE(TDataEngine::ValidVersion(v));
    EXPECT_EQ(TDataEngine::VersionToStr(v), expected[v]);
  }
  // 7 is the first value past the table and 255 the largest a byte can hold. Unknown versions give
  // an empty text instead of an error.
  for (int v : {7, 8, 255}) {
    EXPECT_FALSE(TDataEngine::ValidVersion(static_cast<uint8_t>(v)));
    EXPECT_EQ(TDataEngine::VersionToStr(static_cast<uint8_t>(v)), "");
  }
}

TEST(DataEngineTest, SettingTheSignatureChangesItsDigestAtOnce) {
  TDataEngine engine;
  EXPECT_EQ(engine.Signature(), kDefaultEngineSignature);
  TMD5Digest defaultDigest;
  MD5DigestOfString(kDefaultEngineSignature, defaultDigest);
  EXPECT_TRUE(MD5DigestsEqual(engine.SignatureDigest(), defaultDigest));

  engine.SetSignature("abc");
  EXPECT_EQ(engine.Signature(), "abc");
  // The expected value is the well-known MD5 test result for "abc", in upper-case hex. It shows
  // that the digest is recomputed by SetSignature, without a call to Initialize.
  EXPECT_EQ(MD5DigestToHexStr(engine.SignatureDigest()), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(DataEngineTest, RandomStaysInItsRangeAndReachesBothEnds) {
  TDataEngine engine;
  engine.Initialize("arca.lck");
  // A limit of zero or below leaves no range to draw from and gives 0.
  EXPECT_EQ(engine.Random(0), 0);
  EXPECT_EQ(engine.Random(-5), 0);
  std::set<int32_t> seen;
  for (int i = 0; i < 4000; ++i) {
    const int32_t value = engine.Random(4);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 4);
    seen.insert(value);
  }
  // All values were checked to lie in 0 to 3, so four distinct ones mean that each was drawn, both
  // ends included. With 4000 draws an even generator has practically no chance of missing one.
  EXPECT_EQ(seen.size(), 4u);
}

// --- Raising errors and the last-error state ---

using DataEngineErrorTest = test_support::ArcaEngineTest;

TEST_F(DataEngineErrorTest, RaiseErrorCarriesTheNamesIntoStateAndException) {
  try {
    // The arguments after the code are positional: the fourth is the database, the fifth the
    // table, the seventh the index and the eighth the message text. Swapped names would still
    // compile.
    Engine().RaiseError(ARCA_KEYVIOL, "", "", "Archivio", "DATI", "", "ByName");
    FAIL() << "RaiseError returned";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_KEYVIOL);
    EXPECT_EQ(e.ErrorDatabaseName(), "Archivio");
    EXPECT_EQ(e.ErrorTableName(), "DATI");
    EXPECT_EQ(e.ErrorIndexName(), "ByName");
    EXPECT_EQ(e.ErrorFieldName(), "");
    EXPECT_EQ(e.OSErrorCode(), 0);
    EXPECT_EQ(e.Message,
              "Arca Engine Error # 9729 Duplicate key found in the index 'ByName' of the table "
              "'DATI'");
  }
  EXPECT_EQ(Engine().LastErrorNumber(), ARCA_KEYVIOL);
  EXPECT_EQ(Engine().LastErrorTableName(), "DATI");
  EXPECT_EQ(Engine().LastErrorIndexName(), "ByName");
  // GetErrorString fills the text from the last-error state, so it gives this result only until
  // another error is raised. It lacks the "Arca Engine Error #" prefix of the exception's message.
  EXPECT_EQ(Engine().GetErrorString(ARCA_KEYVIOL),
            "Duplicate key found in the index 'ByName' of the table 'DATI'");
}

TEST_F(DataEngineErrorTest, EachRaiseReplacesTheWholeLastErrorState) {
  EXPECT_THROW(Engine().RaiseError(ARCA_INVALIDFILTER, "", "", "db", "DATI", "", "", "bad token",
                                   "", "", 4, 9),
               EArcaEngineError);
  EXPECT_EQ(Engine().LastErrorMessage(), "bad token");
  EXPECT_EQ(Engine().LastErrorLine(), 4);
  EXPECT_EQ(Engine().LastErrorColumn(), 9);

  try {
    // The arguments left out default to empty or zero. The checks below make sure these replace
    // the message, line and column of the previous raise and that nothing stale survives.
    Engine().RaiseError(ARCA_NOCURRREC, "", "", "", "SOGGETTI");
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "");
    EXPECT_EQ(e.ErrorLine(), 0);
    EXPECT_EQ(e.ErrorDatabaseName(), "");
  }
  EXPECT_EQ(Engine().LastErrorNumber(), ARCA_NOCURRREC);
  EXPECT_EQ(Engine().LastErrorTableName(), "SOGGETTI");
  EXPECT_EQ(Engine().LastErrorDatabaseName(), "");
  EXPECT_EQ(Engine().LastErrorMessage(), "");
  EXPECT_EQ(Engine().LastErrorLine(), 0);
  EXPECT_EQ(Engine().LastErrorColumn(), 0);
  EXPECT_EQ(Engine().LastSocketErrorNumber(), 0);
}

TEST_F(DataEngineErrorTest, NamesMayComeFromTheLastErrorStateItself) {
  EXPECT_THROW(Engine().RaiseError(ARCA_BOF, "", "", "", "DATI"), EArcaEngineError);
  const std::string& table = Engine().LastErrorTableName();  // a copy, bound to the reference
  try {
    // This raise rewrites the very state the table name was read from, so the name must not get
    // lost or emptied on the way into the new error.
    Engine().RaiseError(ARCA_EOF, "", "", "", table);
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorTableName(), "DATI");
  }
}

TEST_F(DataEngineErrorTest, PendingOSErrorNumberGoesToTheNextRaiseOnly) {
  ASSERT_EQ(OSOpenFile("/nonexistent-arca-folder/DATI.dat", true, false, false, false), -1);
  // OSError turns the failure of the open into an engine code and leaves the raw system number
  // pending for the next raise.
  EXPECT_EQ(Engine().OSError(), ARCA_OSENOENT);
  EXPECT_EQ(Engine().OSErrorNumber(), ENOENT);
  try {
    Engine().RaiseError(ARCA_OSUNKNOWN, "", "", "", "DATI");
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.OSErrorCode(), ENOENT);
    EXPECT_EQ(e.Message, "Arca Engine Error # 11047 An unknown operating system error " +
                             std::to_string(ENOENT) +
                             " occurred with the table or backup file 'DATI'");
  }
  EXPECT_EQ(Engine().LastOSErrorNumber(), ENOENT);
  // The raise has moved the number into the last-error state and cleared the pending one, so a
  // later unrelated error cannot report it.
  EXPECT_EQ(Engine().OSErrorNumber(), 0);

  // No system call failed in between, so the same error code now carries number 0, in the state
  // and in the text.
  EXPECT_THROW(Engine().RaiseError(ARCA_OSUNKNOWN, "", "", "", "DATI"), EArcaEngineError);
  EXPECT_EQ(Engine().LastOSErrorNumber(), 0);
  EXPECT_EQ(Engine().GetErrorString(ARCA_OSUNKNOWN),
            "An unknown operating system error 0 occurred with the table or backup file 'DATI'");

  // Any code takes the pending number, not only the operating-system ones.
  ASSERT_EQ(OSOpenFile("/nonexistent-arca-folder/DATI.dat", true, false, false, false), -1);
  // The result is not needed; the call is made to have the failed open's number pending again.
  Engine().OSError();
  EXPECT_THROW(Engine().RaiseError(ARCA_BOF, "", "", "", "DATI"), EArcaEngineError);
  EXPECT_EQ(Engine().LastOSErrorNumber(), ENOENT);
}

// Two threads raise different errors on the shared engine. If a raise left a lock held while its
// exception propagated, the other thread would block and the joins would not return.
TEST_F(DataEngineErrorTest, ConcurrentRaisesNeverMixTheirStateAndLeaveNoLockHeld) {
  auto raiser = [this](TEngineErrorCode code, const char* table, int* mismatches) {
    const std::string expected =
        (code == ARCA_BOF ? "Beginning of table '" : "End of table '") + std::string(table) + "'";
    for (int i = 0; i < 300; ++i) {
      try {
        Engine().RaiseError(code, "", "", "", table);
      } catch (const EArcaEngineError& e) {
        // Only the exception is inspected. The engine's last-error state may already belong to the
        // other thread by the time the handler runs.
        if (e.ErrorCode() != code || e.ErrorTableName() != table ||
            e.Message.find(expected) == std::string::npos)
          ++*mismatches;
      }
    }
  };
  // Each thread has its own counter, read only after the join, so the counting needs no lock.
  int mismatchesA = 0, mismatchesB = 0;
  std::thread a(raiser, ARCA_BOF, "ALPHA", &mismatchesA);
  std::thread b(raiser, ARCA_EOF, "BETA", &mismatchesB);
  a.join();
  b.join();
  EXPECT_EQ(mismatchesA, 0);
  EXPECT_EQ(mismatchesB, 0);
}

TEST(DataEngineConvertTest, ExceptionsMapToTheirEngineCodeOrToOSUnknown) {
  test_support::ScopedEngineInstance engine;
  try {
    engine.Engine().RaiseError(ARCA_TABLEOPEN, "", "", "", "DATI");
  } catch (const std::exception& e) {
    EXPECT_EQ(TDataEngine::ConvertExceptionToCode(e), ARCA_TABLEOPEN);
    // Has to be called inside the handler, because current_exception is null once no exception is
    // being handled.
    EXPECT_EQ(TDataEngine::ConvertExceptionToCode(std::current_exception()), ARCA_TABLEOPEN);
  }
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(platform::EConvertError("'x' is not a number")),
            ARCA_OSUNKNOWN);
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(std::bad_alloc()), ARCA_OSUNKNOWN);
  // A thrown int does not derive from std::exception, so it reaches the conversion only through an
  // exception_ptr and needs a catch-all there.
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(std::make_exception_ptr(42)), ARCA_OSUNKNOWN);
  // An empty pointer has to be recognized before any rethrow, since rethrowing a null
  // exception_ptr is undefined.
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(std::exception_ptr()), ARCA_OSUNKNOWN);
}

TEST(DataEngineConvertTest, TranslateErrorConstant) {
  EXPECT_EQ(TDataEngine::TranslateErrorConstant(0), "ARCA_NONE");
  EXPECT_EQ(TDataEngine::TranslateErrorConstant(ARCA_KEYVIOL), "ARCA_KEYVIOL");
  // Codes without a constant give an empty text, so callers can tell them from code 0, which has a
  // name of its own.
  EXPECT_EQ(TDataEngine::TranslateErrorConstant(11316), "");
  EXPECT_EQ(TDataEngine::TranslateErrorConstant(10243), "");
}

}  // namespace
}  // namespace arca

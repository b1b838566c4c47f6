// The commit journal: its image format, the capture of a flush scope against a simple model, the
// recovery of hand-made hot journals on open and on change detection, a failed flush rolled back
// at once, the journal lock between sessions and processes, and the setting that turns syncs off.
#include "dbengine/storage/commit_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/change_counters.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/io/base_file.h"
#include "dbengine/storage/io/engine_file.h"
#include "dbengine/storage/lock_file.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/data_directory_fixture.h"
#include "tests/dbengine/support/fault_file_system.h"
#include "tests/dbengine/support/lock_test_support.h"
#include "tests/dbengine/support/peer_process.h"

namespace arca::test_support {
namespace {

using TBytes = std::vector<uint8_t>;

TBytes ReadBytes(const std::string& Path) {
  std::ifstream stream(Path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& Path, const TBytes& Bytes) {
  std::ofstream stream(Path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(Bytes.data()),
               static_cast<std::streamsize>(Bytes.size()));
}

// A rollback image that puts each file back to the bytes given.
TBytes RollbackImage(const std::vector<std::pair<std::string, TBytes>>& Files) {
  TBytes image;
  BeginJournalImage(image);
  for (const auto& [name, bytes] : Files) {
    AppendJournalName(image, name);
    AppendJournalInt64(image, static_cast<int64_t>(bytes.size()));
    AppendJournalInt32(image, bytes.empty() ? 0 : 1);
    if (bytes.empty()) continue;
    AppendJournalInt64(image, 0);
    AppendJournalInt32(image, static_cast<uint32_t>(bytes.size()));
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  EndJournalImage(image, kJournalRollback);
  return image;
}

TEST(CommitJournalImage, ChecksumsRejectEveryFlippedByteAndEveryCut) {
  const TBytes image = RollbackImage({{"/x/t.dat", {1, 2, 3, 4, 5}}, {"/x/t.idx", {}}});
  uint32_t kind = 0;
  ASSERT_TRUE(CheckJournalImage(image, kind));
  EXPECT_EQ(kJournalRollback, kind);
  for (size_t at = 0; at < image.size(); ++at) {
    // Bytes 24..31 count swap steps and are checked against each other instead.
    if (at >= 24 && at < 32) continue;
    TBytes flipped = image;
    flipped[at] ^= 0x10;
    EXPECT_FALSE(CheckJournalImage(flipped, kind)) << "byte " << at;
  }
  for (size_t size = 0; size < image.size(); ++size) {
    const TBytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(CheckJournalImage(cut, kind)) << "cut at " << size;
  }
}

class FileCaptureTest : public ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
  }
  TFileTestFolder FFolder;
};

// Random writes and truncations through a captured engine file, against a byte-vector model:
// reads in the scope see the model, the file is untouched until Apply, Apply gives the model, and
// the changed regions' original bytes with the original size restore the file exactly.
TEST_F(FileCaptureTest, CapturedChangesMatchAModelAndRollBackExactly) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string name = FFolder / ("f" + std::to_string(round));
    TBytes original(random() % 5000);
    for (uint8_t& byte : original) byte = static_cast<uint8_t>(random());
    WriteBytes(name, original);
    TEngineFile file(Engine());
    file.SetFileName(name);
    file.OpenFile();
    TFileCapture capture(file);
    file.SetCapture(&capture);
    TBytes model = original;
    for (int step = 0; step < 30; ++step) {
      TFileSectionLock section(file);
      const int64_t position = static_cast<int64_t>(random() % (model.size() + 600));
      if (random() % 5 == 0) {
        file.Seek(position, 0);
        file.Write(nullptr, 0);
        model.resize(static_cast<size_t>(position));
      } else {
        TBytes data(1 + random() % 700);
        for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
        file.Seek(position, 0);
        file.Write(data.data(), static_cast<int32_t>(data.size()));
        if (model.size() < position + data.size()) model.resize(position + data.size());
        std::copy(data.begin(), data.end(), model.begin() + position);
      }
      const int64_t from = static_cast<int64_t>(random() % (model.size() + 100));
      TBytes seen(1 + random() % 900);
      file.Seek(from, 0);
      const int32_t got = file.Read(seen.data(), static_cast<int32_t>(seen.size()), true);
      const int64_t expected =
          std::clamp<int64_t>(static_cast<int64_t>(model.size()) - from, 0, seen.size());
      ASSERT_EQ(expected, got);
      ASSERT_TRUE(std::equal(seen.begin(), seen.begin() + got, model.begin() + from));
    }
    EXPECT_EQ(static_cast<int64_t>(model.size()), capture.Size());
    {
      TFileSectionLock section(file);
      EXPECT_EQ(static_cast<int64_t>(model.size()), file.Seek(0, 2));
    }
    file.SetCapture(nullptr);
    EXPECT_EQ(original, ReadBytes(name)) << "a captured change reached the file";

    std::vector<std::pair<int64_t, int64_t>> regions;
    capture.ChangedRegions(regions);
    TBytes image;
    BeginJournalImage(image);
    AppendJournalName(image, name);
    AppendJournalInt64(image, static_cast<int64_t>(original.size()));
    AppendJournalInt32(image, static_cast<uint32_t>(regions.size()));
    for (size_t index = 0; index < regions.size(); ++index) {
      const auto [from, to] = regions[index];
      ASSERT_LT(from, to);
      ASSERT_LE(to, static_cast<int64_t>(original.size())) << "a region past the original end";
      if (index > 0) {
        ASSERT_LT(regions[index - 1].second, from) << "regions not merged";
      }
      AppendJournalInt64(image, from);
      AppendJournalInt32(image, static_cast<uint32_t>(to - from));
      image.insert(image.end(), original.begin() + from, original.begin() + to);
    }
    EndJournalImage(image, kJournalRollback);

    {
      TFileSectionLock section(file);
      ASSERT_TRUE(capture.Apply());
    }
    file.CloseFile();
    EXPECT_EQ(model, ReadBytes(name));
    ASSERT_TRUE(TCommitJournal::Recover(image, false));
    EXPECT_EQ(original, ReadBytes(name));
  }
}

// Which ranges a journal may cut to the bytes they change: those whose bytes are each written once
// and which no truncation cuts into, against a model of write counts.
TEST_F(FileCaptureTest, WrittenOnceMatchesAModelOfWriteCounts) {
  std::mt19937 random(5);
  const std::string name = FFolder / "once";
  WriteBytes(name, TBytes(3000, 1));
  TEngineFile file(Engine());
  file.SetFileName(name);
  file.OpenFile();
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TFileCapture capture(file);
    file.SetCapture(&capture);
    std::vector<int> writes(4000, 0);
    int64_t cut = INT64_MAX;
    for (int step = 0; step < 12; ++step) {
      TFileSectionLock section(file);
      const int64_t position = static_cast<int64_t>(random() % 3500);
      file.Seek(position, 0);
      if (random() % 8 == 0) {
        file.Write(nullptr, 0);
        cut = std::min(cut, position);
        continue;
      }
      const TBytes data(1 + random() % 400, 2);
      file.Write(data.data(), static_cast<int32_t>(data.size()));
      for (size_t at = 0; at < data.size(); ++at) ++writes[static_cast<size_t>(position) + at];
    }
    file.SetCapture(nullptr);
    for (int probe = 0; probe < 200; ++probe) {
      const int64_t from = static_cast<int64_t>(random() % 3500);
      const int64_t to = from + 1 + static_cast<int64_t>(random() % 300);
      const bool once = cut >= to && std::all_of(writes.begin() + from, writes.begin() + to,
                                                 [](int Count) { return Count <= 1; });
      ASSERT_EQ(once, capture.WrittenOnce(from, to)) << from << ".." << to;
    }
  }
}

// A capture past its memory share moves its bytes to its own file: reads in the scope, Apply and
// the changed regions stay exact across that boundary.
TEST_F(FileCaptureTest, ACaptureBeyondItsMemoryShareStaysExact) {
  std::mt19937 random(11);
  const std::string name = FFolder / "large";
  TBytes original(3 * kSpillBytes / 2);
  for (uint8_t& byte : original) byte = static_cast<uint8_t>(random());
  WriteBytes(name, original);
  TEngineFile file(Engine());
  file.SetFileName(name);
  file.OpenFile();
  TFileCapture capture(file);
  file.SetCapture(&capture);
  TBytes model = original;
  int64_t written = 0;
  for (int step = 0; written < 3 * kSpillBytes; ++step) {
    TFileSectionLock section(file);
    const int64_t position = static_cast<int64_t>(random() % (model.size() + 4096));
    if (step % 40 == 39) {
      file.Seek(position, 0);
      file.Write(nullptr, 0);
      model.resize(static_cast<size_t>(position));
    } else {
      // Runs of adjacent writes, so that one event straddles the move to the file.
      TBytes data(1 + random() % 300000);
      for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
      file.Seek(position, 0);
      for (size_t at = 0; at < data.size(); at += 65536)
        file.Write(data.data() + at,
                   static_cast<int32_t>(std::min<size_t>(65536, data.size() - at)));
      if (model.size() < position + data.size()) model.resize(position + data.size());
      std::copy(data.begin(), data.end(), model.begin() + position);
      written += static_cast<int64_t>(data.size());
    }
    const int64_t from = static_cast<int64_t>(random() % (model.size() + 100));
    TBytes seen(1 + random() % 200000);
    file.Seek(from, 0);
    const int32_t got = file.Read(seen.data(), static_cast<int32_t>(seen.size()), true);
    const int64_t expected =
        std::clamp<int64_t>(static_cast<int64_t>(model.size()) - from, 0, seen.size());
    ASSERT_EQ(expected, got);
    ASSERT_TRUE(std::equal(seen.begin(), seen.begin() + got, model.begin() + from));
  }
  file.SetCapture(nullptr);
  EXPECT_EQ(original, ReadBytes(name)) << "a captured change reached the file";
  {
    TFileSectionLock section(file);
    ASSERT_TRUE(capture.Apply());
  }
  file.CloseFile();
  EXPECT_EQ(model, ReadBytes(name));
}

class CommitJournalTest : public DataDirectoryTest {
 protected:
  std::string JournalPath() const { return FilePath(kCommitJournalFileName); }
  // Whether the journal holds no flush: of length 0, or the empty header over what is left.
  bool JournalEmpty() const {
    const TBytes journal = ReadBytes(JournalPath());
    if (journal.empty()) return true;
    return journal.size() >= kJournalHeaderSize &&
           std::equal(journal.begin(), journal.begin() + 8, "ARCAJNL1") &&
           LoadFieldValue<uint32_t>(journal.data() + 8) == kJournalEmpty;
  }
  std::vector<std::string> TableFiles(const std::string& Table) const {
    return {FilePath(Table + ".dat"), FilePath(Table + ".idx"), FilePath(Table + ".blb")};
  }
  std::vector<TBytes> Snapshot(const std::string& Table) const {
    std::vector<TBytes> files;
    for (const std::string& name : TableFiles(Table)) files.push_back(ReadBytes(name));
    return files;
  }
  // Creates Table with BLOB fields and Count records, flushed and closed.
  void MakeTable(TDataDirectory& Folder, const std::string& Table, int32_t Count) {
    TDataTable* table = Create(Folder, Table, true);
    for (int32_t id = 1; id <= Count; ++id) AppendRecord(*table, id);
    Flush(*table);
    Close(Folder, table);
  }
  // Appends records to the closed table, flushed, and closes it again.
  void Grow(TDataDirectory& Folder, const std::string& Table, int32_t From, int32_t To) {
    TDataTable* table = Open(Folder, Table);
    for (int32_t id = From; id <= To; ++id) AppendRecord(*table, id);
    Flush(*table);
    Close(Folder, table);
  }
  // A hot journal that puts Table's files back to Before.
  void WriteHotJournal(const std::string& Table, const std::vector<TBytes>& Before) {
    std::vector<std::pair<std::string, TBytes>> files;
    const std::vector<std::string> names = TableFiles(Table);
    for (size_t index = 0; index < names.size(); ++index)
      files.emplace_back(names[index], Before[index]);
    WriteBytes(JournalPath(), RollbackImage(files));
  }
};

TEST_F(CommitJournalTest, FlushLeavesAnEmptyJournalAndOpeningRollsAHotOneBackByteForByte) {
  TDataDirectory& folder = OpenFolder(*FSession);
  MakeTable(folder, "Customer", 5);
  const std::vector<TBytes> before = Snapshot("Customer");
  Grow(folder, "Customer", 6, 40);
  const std::vector<TBytes> after = Snapshot("Customer");
  ASSERT_NE(before, after);
  // Every flush ends with the journal emptied.
  ASSERT_TRUE(std::filesystem::exists(JournalPath()));
  EXPECT_TRUE(JournalEmpty());

  WriteHotJournal("Customer", before);
  TDataDirectory& other = OpenFolder(*FOtherSession);
  TDataTable* table = Open(other, "Customer");
  EXPECT_EQ(5, table->RecordCount());
  EXPECT_EQ(before, Snapshot("Customer"));
  EXPECT_EQ(0u, std::filesystem::file_size(JournalPath()));
  Close(other, table);
}

// An emptied journal keeps its length: what the next journal leaves of it is never read, and a
// header that is neither the empty one nor a valid journal's is dropped.
TEST_F(CommitJournalTest, AnEmptiedJournalIsReadByItsHeaderAlone) {
  TDataDirectory& folder = OpenFolder(*FSession);
  MakeTable(folder, "Customer", 5);
  Grow(folder, "Customer", 6, 40);
  const std::vector<TBytes> after = Snapshot("Customer");
  const TBytes emptied = ReadBytes(JournalPath());
  const std::string scratch = FilePath("scratch.bin");
  const TBytes image = RollbackImage({{scratch, {1, 2, 3}}});
  ASSERT_GT(emptied.size(), image.size() + 32);
  ASSERT_TRUE(JournalEmpty());

  // Another session finds nothing to recover in what the header says is empty.
  TDataDirectory& other = OpenFolder(*FOtherSession);
  TDataTable* table = Open(other, "Customer");
  EXPECT_EQ(40, table->RecordCount());
  EXPECT_EQ(emptied, ReadBytes(JournalPath()));

  // A short hot journal written over the start of it is recovered on the next look.
  WriteBytes(scratch, {9, 9, 9, 9});
  TBytes hot = emptied;
  std::copy(image.begin(), image.end(), hot.begin());
  WriteBytes(JournalPath(), hot);
  table->PerformChangeDetection();
  EXPECT_EQ((TBytes{1, 2, 3}), ReadBytes(scratch));
  EXPECT_TRUE(JournalEmpty());

  // A torn empty header: dropped, nothing touched.
  hot = emptied;
  hot[12] ^= 0x40;
  WriteBytes(JournalPath(), hot);
  WriteBytes(scratch, {7});
  table->PerformChangeDetection();
  EXPECT_EQ(TBytes{7}, ReadBytes(scratch));
  EXPECT_EQ(after, Snapshot("Customer"));
  EXPECT_TRUE(JournalEmpty());
  Close(other, table);
}

TEST_F(CommitJournalTest, AJournalThatFailsItsChecksumsIsDroppedAndTouchesNothing) {
  TDataDirectory& folder = OpenFolder(*FSession);
  MakeTable(folder, "Customer", 5);
  const std::vector<TBytes> before = Snapshot("Customer");
  Grow(folder, "Customer", 6, 9);
  const std::vector<TBytes> after = Snapshot("Customer");
  WriteHotJournal("Customer", before);
  TBytes torn = ReadBytes(JournalPath());
  torn.resize(torn.size() - 3);
  WriteBytes(JournalPath(), torn);
  TDataTable* table = Open(folder, "Customer");
  EXPECT_EQ(9, table->RecordCount());
  EXPECT_EQ(after, Snapshot("Customer"));
  EXPECT_EQ(0u, std::filesystem::file_size(JournalPath()));
  Close(folder, table);
}

TEST_F(CommitJournalTest, ChangeDetectionOfAnOpenTableRecoversFirst) {
  TDataDirectory& folder = OpenFolder(*FSession);
  MakeTable(folder, "Customer", 5);
  const std::vector<TBytes> before = Snapshot("Customer");
  Grow(folder, "Customer", 6, 12);
  TDataDirectory& other = OpenFolder(*FOtherSession);
  TDataTable* table = Open(other, "Customer");
  ASSERT_EQ(12, table->RecordCount());
  // A writer died in the middle of its flush, leaving the journal behind.
  WriteHotJournal("Customer", before);
  EXPECT_TRUE(table->PerformChangeDetection());
  EXPECT_EQ(5, table->RecordCount());
  EXPECT_EQ(before, Snapshot("Customer"));
  Close(other, table);
}

// A writer killed in the middle of its commit leaves its journal and its table's change counter
// odd: a transaction start or a write lock after the session's own write, which could otherwise
// trust the counter, recovers first.
TEST_F(CommitJournalTest, AWriteAfterTheSessionsOwnWriteRecoversAKilledWritersJournal) {
  TDataDirectory& folder = OpenFolder(*FSession);
  // Each path writes a table of its own.
  const std::vector<std::pair<const char*, bool>> paths = {{"Customer", true}, {"Orders", false}};
  for (const auto& [name, inTransaction] : paths) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
    platform::TStringList listed;
    listed.Add(name);
    MakeTable(folder, name, 5);
    const std::vector<TBytes> before = Snapshot(name);
    TDataTable* table = Open(folder, name);
    // One write of the session; AtStart runs once it knows the files: after the transaction's
    // start, or under the write lock.
    auto write = [&](const std::function<void()>& AtStart) {
      if (inTransaction)
        folder.StartTransaction(&listed);
      else
        table->WriteLockTable();
      AtStart();
      if (inTransaction)
        folder.CommitTransaction(false, true);
      else
        table->WriteUnlockTable();
    };
    write([&] {
      AppendRecord(*table, 6);
      Flush(*table);
    });
    ASSERT_EQ(6, table->RecordCount());
    TChangeCounters* counters = folder.Locks().TrustedChangeCounters();
    ASSERT_NE(counters, nullptr);
    WriteHotJournal(name, before);
    counters->BeginWrite(table->DataTableLocks()->TableID());  // and never ended
    write([&] {
      EXPECT_EQ(5, table->RecordCount());
      EXPECT_EQ(5, RecordId(*table, 5));
    });
    EXPECT_EQ(before, Snapshot(name));
    EXPECT_TRUE(JournalEmpty());
    Close(folder, table);
  }
}

// A flush that finds a journal left behind recovers it before it writes its own.
TEST_F(CommitJournalTest, AFlushRecoversALeftoverJournalFirst) {
  TDataDirectory& folder = OpenFolder(*FSession);
  MakeTable(folder, "Customer", 5);
  const std::vector<TBytes> before = Snapshot("Customer");
  Grow(folder, "Customer", 6, 9);
  MakeTable(folder, "Orders", 3);
  TDataTable* orders = Open(folder, "Orders", true);
  WriteHotJournal("Customer", before);
  AppendRecord(*orders, 4);
  Flush(*orders);
  EXPECT_EQ(before, Snapshot("Customer"));
  EXPECT_TRUE(JournalEmpty());
  Close(folder, orders);
  orders = Open(folder, "Orders");
  EXPECT_EQ(4, orders->RecordCount());
  Close(folder, orders);
}

// A write error anywhere in the table files' part of a flush (after the journal is written)
// leaves the files as they were, and the process goes on with the table as the files hold it.
TEST_F(CommitJournalTest, AFailedFlushIsRolledBackAtOnce) {
  TDataDirectory& folder = OpenFolder(*FSession);
  MakeTable(folder, "Customer", 5);
  const std::vector<TBytes> before = Snapshot("Customer");
  TFaultFileSystem files(FFolder.Path());
  for (int64_t failing = 1; failing <= 2; ++failing) {
    SCOPED_TRACE("write " + std::to_string(failing) + " fails");
    TDataTable* table = Open(folder, "Customer");
    for (int32_t id = 6; id <= 30; ++id) AppendRecord(*table, id);
    // Write 0 is the journal's; the records and the data header follow.
    files.FailNth(TOSFileOperation::Write, failing, EIO);
    EXPECT_EQ(ARCA_WRITEERR, ErrorCodeOf([&] { Flush(*table); }));
    EXPECT_TRUE(files.FailureInjected());
    EXPECT_EQ(before, Snapshot("Customer"));
    EXPECT_EQ(0u, std::filesystem::file_size(JournalPath()));
    EXPECT_EQ(5, table->RecordCount());
    Close(folder, table);
  }
}

// When the rollback fails too, the journal stays hot and the next open finishes the rollback.
TEST_F(CommitJournalTest, AFlushWhoseRollbackFailsLeavesAHotJournalForTheNextOpen) {
  TDataDirectory& folder = OpenFolder(*FSession);
  MakeTable(folder, "Customer", 5);
  const std::vector<TBytes> before = Snapshot("Customer");
  {
    TFaultFileSystem files(FFolder.Path());
    TDataTable* table = Open(folder, "Customer");
    for (int32_t id = 6; id <= 30; ++id) AppendRecord(*table, id);
    files.ResetCounts();
    // The journal's write and sync, then the first table write; everything after it fails.
    files.CrashAtChange(3);
    EXPECT_NE(0, ErrorCodeOf([&] { Flush(*table); }));
    files.Reset();
    EXPECT_GT(std::filesystem::file_size(JournalPath()), 0u);
    Close(folder, table);
  }
  TDataDirectory& other = OpenFolder(*FOtherSession);
  TDataTable* table = Open(other, "Customer");
  EXPECT_EQ(5, table->RecordCount());
  EXPECT_EQ(before, Snapshot("Customer"));
  Close(other, table);
}

// Emptying a table of several transfer pieces: its original bytes go to the journal file piece by
// piece, a write of the table file that fails rolls the table back from that file, and a journal
// whose emptying a lost machine undoes is kept when the files hold the flush's bytes.
TEST_F(CommitJournalTest, ALargeCutIsJournaledInPiecesAndRolledBackFromTheJournalFile) {
  TDataDirectory& folder = OpenFolder(*FSession);
  MakeTable(folder, "Customer", 5);
  Grow(folder, "Customer", 6, 60000);
  const std::vector<TBytes> before = Snapshot("Customer");
  ASSERT_GT(before[0].size(), static_cast<size_t>(2 * kTransferPiece));
  TFaultFileSystem files(FFolder.Path());
  int64_t journalWrites = 0;
  int64_t firstTableWrite = -1;
  {
    TDataTable* table = Open(folder, "Customer", true);
    files.ResetCounts();
    table->EmptyTable();
    Close(folder, table);
    for (int64_t n = 0; n < files.Changes(); ++n) {
      const std::string change = files.Describe(n);
      if (change.rfind("write arca.jnl", 0) == 0) ++journalWrites;
      if (firstTableWrite < 0 && change.rfind("write Customer.dat", 0) == 0) firstTableWrite = n;
    }
  }
  EXPECT_GE(journalWrites, 3) << "the journal was written at once";
  ASSERT_GE(firstTableWrite, 0);
  // (Each cut stamps its headers anew.)
  std::vector<TBytes> emptied;

  // Back to the full table, then the same cut with its first table write failing.
  for (size_t index = 0; index < before.size(); ++index)
    WriteBytes(TableFiles("Customer")[index], before[index]);
  {
    TDataTable* table = Open(folder, "Customer", true);
    files.ResetCounts();
    files.FailChange(firstTableWrite, EIO);
    EXPECT_THROW(table->EmptyTable(), EArcaEngineError);
    EXPECT_TRUE(files.FailureInjected());
    Close(folder, table);
  }
  EXPECT_EQ(before, Snapshot("Customer"));

  // A lost machine after the cut's last sync: the journal's emptying is undone, the files hold
  // what the flush wrote, and recovery keeps it.
  {
    TDataTable* table = Open(folder, "Customer", true);
    files.ResetCounts();
    table->EmptyTable();
    const int64_t changes = files.Changes();
    ASSERT_EQ("truncate arca.jnl", files.Describe(changes - 1).substr(0, 17));
    emptied = Snapshot("Customer");
    files.Crash();
    EXPECT_EQ(emptied, Snapshot("Customer"));
    EXPECT_GT(std::filesystem::file_size(JournalPath()), 0u) << "the emptying was not undone";
    Close(folder, table);
  }
  files.Reset();
  TDataDirectory& other = OpenFolder(*FOtherSession);
  TDataTable* table = Open(other, "Customer");
  EXPECT_EQ(0, table->RecordCount());
  EXPECT_EQ(emptied, Snapshot("Customer"));
  EXPECT_EQ(0u, std::filesystem::file_size(JournalPath()));
  Close(other, table);
}

TEST_F(CommitJournalTest, SyncsOffWriteTheSameJournalWithoutAnySync) {
  TDataDirectory& folder = OpenFolder(*FSession);
  MakeTable(folder, "Customer", 5);
  TFaultFileSystem files(FFolder.Path());
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "syncs on" : "syncs off");
    FSession->SetJournalSync(sync);
    TDataTable* table = Open(folder, "Customer");
    AppendRecord(*table, 6);
    files.ResetCounts();
    Flush(*table);
    EXPECT_EQ(sync, files.Count(TOSFileOperation::Sync) > 0);
    EXPECT_EQ(0, files.Count(TOSFileOperation::FolderSync));
    // Journal, table writes, and the write that empties the journal.
    EXPECT_GE(files.Count(TOSFileOperation::Write), 3);
    EXPECT_TRUE(JournalEmpty());
    Close(folder, table);
  }
}

// With syncs off a killed process still leaves every table file as it was before the flush or
// after it: nothing the process wrote is lost, only what it did not get to write.
TEST_F(CommitJournalTest, SyncsOffStayAtomicAgainstAKilledProcess) {
  TDataDirectory& folder = OpenFolder(*FSession);
  MakeTable(folder, "Customer", 5);
  const std::vector<TBytes> before = Snapshot("Customer");
  FSession->SetJournalSync(false);
  TFaultFileSystem files(FFolder.Path());
  int64_t changes = 0;
  for (int64_t point = 0; changes == 0 || point <= changes; ++point) {
    SCOPED_TRACE("killed at change " + std::to_string(point));
    WriteHotJournal("Customer", before);
    TDataTable* table = Open(folder, "Customer");
    ASSERT_EQ(5, table->RecordCount());
    for (int32_t id = 6; id <= 20; ++id) AppendRecord(*table, id);
    files.ResetCounts();
    if (changes > 0) files.CrashAtChange(point);
    const TEngineErrorCode code = ErrorCodeOf([&] { Flush(*table); });
    if (changes == 0) {
      ASSERT_EQ(0, code);
      changes = files.Changes();
    }
    const bool done = code == 0 && !files.Dead();
    files.Reset();
    Close(folder, table);
    // Whoever opens next recovers what the killed writer left.
    TDataDirectory& other = OpenFolder(*FOtherSession);
    table = Open(other, "Customer");
    EXPECT_EQ(done ? 20 : 5, table->RecordCount());
    if (!done) {
      EXPECT_EQ(before, Snapshot("Customer"));
    }
    Close(other, table);
  }
}

// --- The journal lock between processes ---

constexpr const char* kPeerVariable = "ARCA_COMMIT_JOURNAL_PEER";
constexpr const char* kPeerTest = "CommitJournalPeer.Serve";

// Commands: "open <folder>" a lock manager; "lock" / "unlock" the journal lock; "recover"
// RecoverIfHot. Answers "ok" or "E<code>".
TEST(CommitJournalPeer, Serve) {
  if (!IsPeerProcess(kPeerVariable)) GTEST_SKIP() << "runs only as the peer process";
  ScopedEngineInstance engine;
  std::unique_ptr<TTestLocks> locks;
  ServePeerCommands([&](const std::string& Line) -> std::string {
    std::istringstream words(Line);
    std::string command;
    words >> command;
    try {
      if (command == "open") {
        locks = std::make_unique<TTestLocks>(engine.Engine(), RestOfLine(words), false);
        return "ok";
      }
      if (!locks) return "closed";
      if (command == "lock") return (*locks)->CommitJournal().Lock(), "ok";
      if (command == "unlock") return (*locks)->CommitJournal().Unlock(), "ok";
      if (command == "recover") return (*locks)->CommitJournal().RecoverIfHot(), "ok";
    } catch (const EArcaEngineError& e) {
      return "E" + std::to_string(e.ErrorCode());
    }
    return "?";
  });
}

class CommitJournalProcessTest : public ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
  }
  std::string Directory() const { return FFolder.Path() + "/"; }
  // Whether Locks could take the journal lock at once (it is given back at once).
  static bool CanLock(TTestLocks& Locks) {
    if (!Locks->LockRange(0, 0, 1, Locks->JournalLockOffset())) return false;
    Locks->UnlockRange(1, Locks->JournalLockOffset());
    return true;
  }
  TFileTestFolder FFolder;
};

TEST_F(CommitJournalProcessTest, OneHolderAtATimeAndAKilledHolderLeavesTheJournalHot) {
  const std::string table = FFolder / "t.dat";
  const TBytes before = {1, 2, 3, 4, 5, 6, 7, 8};
  WriteBytes(table, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  TTestLocks mine(Engine(), Directory(), false);
  TTestLocks second(Engine(), Directory(), false);

  // Sessions of one process exclude each other.
  mine->CommitJournal().Lock();
  EXPECT_FALSE(CanLock(second));
  mine->CommitJournal().Unlock();
  EXPECT_TRUE(CanLock(second));

  TPeerProcess peer(kPeerTest, kPeerVariable);
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ("ok", peer.Ask("open " + Directory()));
  ASSERT_EQ("ok", peer.Ask("lock"));
  // The peer is in the middle of a flush, its journal written.
  WriteBytes(FFolder / kCommitJournalFileName, RollbackImage({{table, before}}));
  // While the peer holds the lock, nobody here takes it, so nobody here recovers.
  EXPECT_FALSE(CanLock(mine));
  EXPECT_FALSE(CanLock(second));
  EXPECT_NE(before, ReadBytes(table));
  // The holder dies: its lock goes with it and the journal is hot.
  peer.Kill();
  mine->CommitJournal().RecoverIfHot();
  EXPECT_EQ(before, ReadBytes(table));
  EXPECT_EQ(0u, std::filesystem::file_size(FFolder / kCommitJournalFileName));

  // A second recoverer finds nothing left to do.
  WriteBytes(table, {7, 7});
  TPeerProcess late(kPeerTest, kPeerVariable);
  ASSERT_EQ("ok", late.Ask("open " + Directory()));
  EXPECT_EQ("ok", late.Ask("recover"));
  EXPECT_EQ((TBytes{7, 7}), ReadBytes(table));
}

}  // namespace
}  // namespace arca::test_support

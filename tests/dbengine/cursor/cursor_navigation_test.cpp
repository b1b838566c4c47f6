#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "tests/dbengine/support/cursor_navigation_fixture.h"
#include "tests/dbengine/support/peer_process.h"

namespace arca::test_support {
namespace {

using Buffer = std::vector<uint8_t>;

std::string NameFor(int32_t Number) {
  char text[16];
  std::snprintf(text, sizeof text, "N%05d", Number);
  return text;
}

int32_t IdIn(TDataCursor& Cursor, const Buffer& Record) {
  uint8_t bytes[4] = {};
  bool blank = true;
  Cursor.GetField(1, Record, bytes, blank);
  return LoadFieldValue<int32_t>(bytes);
}

// Takes out of Slots (ID -> slot) the record 1 to MaxSteps places past Id in the walk's
// direction, when there is one, and gives its slot (0: none).
int32_t TakeOneAhead(std::map<int32_t, int32_t>& Slots, int32_t Id, bool Forward, int MaxSteps,
                     std::mt19937& Random) {
  auto ahead = Slots.find(Id);
  for (int n = int(Random() % unsigned(MaxSteps)) + 1; n > 0 && ahead != Slots.end(); --n)
    Forward ? ++ahead : (ahead == Slots.begin() ? ahead = Slots.end() : --ahead);
  if (ahead == Slots.end() || ahead->first == Id) return 0;
  const int32_t slot = ahead->second;
  Slots.erase(ahead);
  return slot;
}

// Gives slot Number the NAME Name through Writer, as an edit would.
void RenameRecord(TDataCursor& Writer, int32_t Number, const std::string& Name) {
  Buffer changed(Writer.RecordSize());
  Writer.SetIndexPos(kPhysicalIndexPos);
  Writer.SetToPhysicalPosition(Number);
  ASSERT_EQ(Writer.GetCurrentRecord(changed, false), 0);
  ASSERT_EQ(Writer.GetCurrentRecord(changed, true), 0);
  Writer.PutField(
      2, changed,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Name.c_str()), Name.size() + 1),
      false, false);
  Writer.ModifyRecord(changed, true, true, false);
}

// --- A peer process that changes a names table ---

constexpr const char* kPeerVariable = "ARCA_NAVIGATION_PEER";
constexpr const char* kPeerTest = "CursorNavigationPeer.Serve";

// The fixture's record helpers, for the peer, which runs without the fixture.
struct TNameRecords : CursorNavigationTest {
  using CursorNavigationTest::AppendRecord;
  using CursorNavigationTest::DeleteRecordLow;
  using CursorNavigationTest::OpenCursor;
};

// "folder <path>" opens the folder, "open <table>" a cursor on the table (closing the one
// before); "rename <slot> <name>", "delete <slot>" and "append <id> <name>" change the table.
// Answers "ok" or "E<code>".
class TNavigationPeer {
 public:
  explicit TNavigationPeer(TDataEngine& Engine) : FEngine(Engine) {
    FEngine.StartDataSession(FSession);
  }
  ~TNavigationPeer() {
    FCursor.reset();
    FEngine.CloseDataSession(FSession);
  }

  std::string Serve(const std::string& Line) {
    std::istringstream words(Line);
    std::string command;
    words >> command;
    try {
      if (command == "folder") {
        FFolder = OpenDataDirectory(*FSession, "Test", RestOfLine(words), false, false, false);
        return "ok";
      }
      if (FFolder == nullptr) return "no folder";
      int32_t number = 0;
      std::string name;
      if (command == "open") {
        words >> name;
        FCursor.reset();
        FCursor = TNameRecords::OpenCursor(*FFolder, name);
        return "ok";
      }
      if (FCursor == nullptr) return "no table";
      words >> number >> name;
      if (command == "rename")
        RenameRecord(*FCursor, number, name);
      else if (command == "delete")
        TNameRecords::DeleteRecordLow(*FCursor, number);
      else if (command == "append")
        TNameRecords::AppendRecord(*FCursor, number, name);
      else
        return "unknown";
      return "ok";
    } catch (const EArcaEngineError& e) {
      return "E" + std::to_string(e.ErrorCode());
    }
  }

 private:
  TDataEngine& FEngine;
  TDataSession* FSession = nullptr;
  TDataDirectory* FFolder = nullptr;
  std::unique_ptr<TDataCursor> FCursor;
};

TEST(CursorNavigationPeer, Serve) {
  if (!IsPeerProcess(kPeerVariable)) GTEST_SKIP() << "runs only as the peer process";
  ScopedEngineInstance engine;
  TNavigationPeer peer(engine.Engine());
  ServePeerCommands([&](const std::string& line) { return peer.Serve(line); });
}

// --- Ends and the empty table ---

TEST_F(CursorNavigationTest, AnEmptyTableReportsItsEndsAsResults) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder, "Nomi");
  auto cursor = OpenByName(folder, "Nomi");
  Buffer record(cursor->RecordSize(), 0xFF);

  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_TRUE(cursor->IsEOF());
  EXPECT_EQ(cursor->RecordCount(), 0);
  EXPECT_EQ(cursor->GetNextRecord(record), ARCA_EOF);
  EXPECT_EQ(std::count(record.begin(), record.end(), 0), std::ptrdiff_t(record.size()));
  std::fill(record.begin(), record.end(), 0xFF);
  EXPECT_EQ(cursor->GetCurrentRecord(record, false), ARCA_NOCURRREC);
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(cursor->GetPriorRecord(record), ARCA_BOF);
  EXPECT_FALSE(cursor->SetToRecordNumber(1));
  cursor->SetToEnd();
  EXPECT_TRUE(cursor->IsBOF() && cursor->IsEOF());
  EXPECT_EQ(cursor->RecordNumber(), 0);
}

// A cursor that stood on a record of a table emptied meanwhile keeps nothing of it at either end,
// and meets the next record written.
TEST_F(CursorNavigationTest, AnEmptiedTableLeavesNoRecordAtItsEnds) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder, "Nomi");
  auto writer = OpenCursor(folder, "Nomi");
  std::vector<int32_t> slots;
  for (int32_t i : {1, 2}) slots.push_back(AppendRecord(*writer, i, NameFor(i)));
  auto cursor = OpenByName(folder, "Nomi");
  Buffer record(cursor->RecordSize());
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  for (int32_t slot : slots) DeleteRecordLow(*writer, slot);

  for (bool begin : {true, false}) {
    SCOPED_TRACE(begin);
    begin ? cursor->SetToBegin() : cursor->SetToEnd();
    EXPECT_TRUE(cursor->IsBOF() && cursor->IsEOF());
    EXPECT_EQ(cursor->RecordNumber(), 0);
    std::fill(record.begin(), record.end(), 0xFF);
    EXPECT_EQ(cursor->GetCurrentRecord(record, false), ARCA_NOCURRREC);
    EXPECT_EQ(std::count(record.begin(), record.end(), 0), std::ptrdiff_t(record.size()));
    EXPECT_EQ(CurrentName(*cursor), "");
  }
  AppendRecord(*writer, 3, NameFor(3));
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  EXPECT_EQ(NameIn(*cursor, record), "N00003");
  EXPECT_EQ(cursor->GetNextRecord(record), ARCA_EOF);
}

TEST_F(CursorNavigationTest, TheCracksKeepTheBoundaryRecord) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder, "Nomi");
  auto writer = OpenCursor(folder, "Nomi");
  for (int32_t i : {3, 1, 2}) AppendRecord(*writer, i, NameFor(i));
  auto cursor = OpenByName(folder, "Nomi");
  Buffer record(cursor->RecordSize());

  cursor->SetToBegin();
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_FALSE(cursor->IsEOF());
  EXPECT_EQ(cursor->GetCurrentRecord(record, false), ARCA_BOF);
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  EXPECT_EQ(NameIn(*cursor, record), "N00001");
  EXPECT_EQ(cursor->RecordNumber(), 1);

  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  EXPECT_EQ(NameIn(*cursor, record), "N00003");
  EXPECT_EQ(cursor->GetNextRecord(record), ARCA_EOF);
  EXPECT_EQ(cursor->GetNextRecord(record), ARCA_EOF);
  // The position stayed on the last record.
  ASSERT_EQ(cursor->GetPriorRecord(record), 0);
  EXPECT_EQ(NameIn(*cursor, record), "N00003");
  EXPECT_EQ(cursor->RecordNumber(), 3);

  cursor->SetToEnd();
  EXPECT_EQ(cursor->GetCurrentRecord(record, false), ARCA_EOF);
  ASSERT_EQ(cursor->GetPriorRecord(record), 0);
  EXPECT_EQ(NameIn(*cursor, record), "N00003");

  for (int32_t value : {0, 4, -1}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(cursor->SetToRecordNumber(value));
  }
  EXPECT_TRUE(cursor->SetToRecordNumber(2));
  EXPECT_EQ(CurrentName(*cursor), "N00002");
}

// Each end is taken at the crack beside the record there as it is now: another session renamed
// the record of that end, into the middle or out of the range, since the cursor stood on it.
TEST_F(CursorNavigationTest, TheEndsAreTakenBesideTheirRecordsAsTheyAreNow) {
  struct TCase {
    const char* Name;
    bool Ranged;
    bool Begin;
    int32_t Renamed;  // the record of the end
    std::string NewName;
    std::string Inward;  // the names the two steps in from the end give
    std::string Further;
  };
  const TCase cases[] = {
      {"begin, out of the range", true, true, 3, "N00012", "N00004", "N00005"},
      {"begin, into the range", true, true, 3, "N00005A", "N00004", "N00005"},
      {"end, out of the range", true, false, 7, "N00001A", "N00006", "N00005"},
      {"begin, no range", false, true, 1, "N00012", "N00002", "N00003"},
      {"end, no range", false, false, 9, "N00004A", "N00008", "N00007"},
  };
  FSession->SetStrictChangeDetection(true);
  int table = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDataDirectory& folder = OpenFolder(*FSession);
    const std::string name = "Nomi" + std::to_string(++table);
    CreateNamesTable(folder, name);
    auto writer = OpenCursor(OpenFolder(*FOtherSession), name);
    std::map<int32_t, int32_t> slots;
    for (int32_t i = 1; i <= 9; ++i) slots[i] = AppendRecord(*writer, i, NameFor(i));
    auto cursor = OpenByName(folder, name);
    if (c.Ranged) SetNameRange(*cursor, "N00003", "N00007");
    Buffer record(cursor->RecordSize());
    const auto position = [&] {
      c.Begin ? cursor->SetToBegin() : cursor->SetToEnd();
      EXPECT_EQ(cursor->IsBOF(), c.Begin);
      EXPECT_EQ(cursor->IsEOF(), !c.Begin);
      EXPECT_EQ(cursor->GetCurrentRecord(record, false), c.Begin ? ARCA_BOF : ARCA_EOF);
    };
    const auto stepIn = [&] {
      return c.Begin ? cursor->GetNextRecord(record) : cursor->GetPriorRecord(record);
    };
    const auto stepOut = [&] {
      return c.Begin ? cursor->GetPriorRecord(record) : cursor->GetNextRecord(record);
    };
    position();
    ASSERT_EQ(stepIn(), 0);
    EXPECT_EQ(NameIn(*cursor, record), NameFor(c.Renamed));
    RenameRecord(*writer, slots[c.Renamed], c.NewName);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      position();
      ASSERT_EQ(stepIn(), 0);
      EXPECT_EQ(NameIn(*cursor, record), c.Inward);
      ASSERT_EQ(stepIn(), 0);
      EXPECT_EQ(NameIn(*cursor, record), c.Further);
      ASSERT_EQ(stepOut(), 0);
      EXPECT_EQ(stepOut(), c.Begin ? ARCA_BOF : ARCA_EOF);
    }
  }
}

TEST_F(CursorNavigationTest, ARangeWhoseBeginIsAboveItsEndShowsNothing) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder, "Nomi");
  auto writer = OpenCursor(folder, "Nomi");
  for (int32_t i = 1; i <= 5; ++i) AppendRecord(*writer, i, NameFor(i));
  auto cursor = OpenByName(folder, "Nomi");
  SetNameRange(*cursor, "N00004", "N00002");
  Buffer record(cursor->RecordSize());

  EXPECT_EQ(cursor->RecordCount(), 0);
  cursor->SetToBegin();
  EXPECT_TRUE(cursor->IsBOF() && cursor->IsEOF());
  EXPECT_EQ(cursor->GetNextRecord(record), ARCA_EOF);
  EXPECT_TRUE(cursor->IsBOF() && cursor->IsEOF());
  EXPECT_EQ(cursor->GetPriorRecord(record), ARCA_BOF);
  EXPECT_FALSE(cursor->SetToRecordNumber(1));
  EXPECT_TRUE(cursor->IsBOF() && cursor->IsEOF());

  // A range of one key holds one record, number 1.
  SetNameRange(*cursor, "N00003", "N00003");
  EXPECT_EQ(cursor->RecordCount(), 1);
  EXPECT_EQ(cursor->BeginSequenceNumber(), cursor->EndSequenceNumber());
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  EXPECT_EQ(NameIn(*cursor, record), "N00003");
  EXPECT_EQ(cursor->RecordNumber(), 1);
  EXPECT_EQ(cursor->GetNextRecord(record), ARCA_EOF);
}

// A walk that stands on the last name of its range while another cursor (of another session, of
// the same one, or of another process) changes the table: the step on sees the change.
TEST_F(CursorNavigationTest, AStepFromTheLastKeyOfARangeSeesChangesMadeMeanwhile) {
  enum class TChange { RenameOut, AddAfter, DeleteCurrent };
  enum class TChanger { SameSession, OtherSession, OtherProcess };
  struct TCase {
    const char* Name;
    TChanger Changer;
    TChange Change;
    std::vector<std::string> After;  // the names the steps on give
    std::string Prior;               // the name a step back from there gives
  };
  const TCase cases[] = {
      {"renamed out, other session", TChanger::OtherSession, TChange::RenameOut, {}, "N00005"},
      {"renamed out, same session", TChanger::SameSession, TChange::RenameOut, {}, "N00005"},
      {"renamed out, other process", TChanger::OtherProcess, TChange::RenameOut, {}, "N00005"},
      {"added after it, other session",
       TChanger::OtherSession,
       TChange::AddAfter,
       {"N00007"},
       "N00006"},
      {"added after it, same session",
       TChanger::SameSession,
       TChange::AddAfter,
       {"N00007"},
       "N00006"},
      {"added after it, other process",
       TChanger::OtherProcess,
       TChange::AddAfter,
       {"N00007"},
       "N00006"},
      {"deleted, other session", TChanger::OtherSession, TChange::DeleteCurrent, {}, "N00005"},
      {"deleted, same session", TChanger::SameSession, TChange::DeleteCurrent, {}, "N00005"},
      {"deleted, other process", TChanger::OtherProcess, TChange::DeleteCurrent, {}, "N00005"},
  };
  FSession->SetStrictChangeDetection(true);
  TPeerProcess peer(kPeerTest, kPeerVariable);
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Ask("folder " + FolderPath()), "ok");
  int table = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDataDirectory& folder = OpenFolder(*FSession);
    const std::string name = "Nomi" + std::to_string(++table);
    CreateNamesTable(folder, name);
    const bool otherSession = c.Changer == TChanger::OtherSession;
    auto writer = OpenCursor(otherSession ? OpenFolder(*FOtherSession) : folder, name);
    int32_t sixth = 0;
    for (int32_t i : {1, 2, 3, 4, 5, 6, 8, 9}) {
      const int32_t slot = AppendRecord(*writer, i, NameFor(i));
      if (i == 6) sixth = slot;
    }
    if (c.Changer == TChanger::OtherProcess) {
      ASSERT_EQ(peer.Ask("open " + name), "ok");
    }
    auto cursor = OpenByName(folder, name);
    SetNameRange(*cursor, "N00003", "N00007");
    Buffer record(cursor->RecordSize());
    for (const char* expected : {"N00003", "N00004", "N00005", "N00006"}) {
      ASSERT_EQ(cursor->GetNextRecord(record), 0);
      ASSERT_EQ(NameIn(*cursor, record), expected);
    }
    if (c.Changer == TChanger::OtherProcess) {
      const std::string slot = std::to_string(sixth);
      std::string command;
      switch (c.Change) {
        case TChange::RenameOut:
          command = "rename " + slot + " " + NameFor(12);
          break;
        case TChange::AddAfter:
          command = "append 7 " + NameFor(7);
          break;
        case TChange::DeleteCurrent:
          command = "delete " + slot;
          break;
      }
      ASSERT_EQ(peer.Ask(command), "ok");
    } else {
      switch (c.Change) {
        case TChange::RenameOut:
          RenameRecord(*writer, sixth, NameFor(12));
          break;
        case TChange::AddAfter:
          AppendRecord(*writer, 7, NameFor(7));
          break;
        case TChange::DeleteCurrent:
          DeleteRecordLow(*writer, sixth);
          break;
      }
    }
    for (const std::string& expected : c.After) {
      ASSERT_EQ(cursor->GetNextRecord(record), 0);
      EXPECT_EQ(NameIn(*cursor, record), expected);
    }
    EXPECT_EQ(cursor->GetNextRecord(record), ARCA_EOF);
    EXPECT_EQ(cursor->GetNextRecord(record), ARCA_EOF);
    ASSERT_EQ(cursor->GetPriorRecord(record), 0);
    EXPECT_EQ(NameIn(*cursor, record), c.After.empty() ? c.Prior : c.After.back());
  }
}

// A range's first read and a step in it take the record at a key of the leaf copy found inside
// the range, and skip the check of the record's own key while the index cache gives out that leaf
// unchanged. Another cursor (of another session, of the same one, or of another process) renames
// out of the range or deletes the record of that key just before the read: the read sees it. The
// last cases leave the session without strict change detection and drop the data cache, so that
// the change is found by the read's own cache miss, after the move took the key.
TEST_F(CursorNavigationTest, AFirstReadAndAStepInARangeSeeTheirRecordChangedMeanwhile) {
  enum class TChanger { SameSession, OtherSession, OtherProcess };
  struct TCase {
    const char* Name;
    TChanger Changer;
    bool Strict;
    bool DropDataCache;
  };
  const TCase cases[] = {
      {"same session", TChanger::SameSession, true, false},
      {"other session", TChanger::OtherSession, true, false},
      {"other process", TChanger::OtherProcess, true, false},
      {"other process, found by the read", TChanger::OtherProcess, false, true},
  };
  TPeerProcess peer(kPeerTest, kPeerVariable);
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Ask("folder " + FolderPath()), "ok");
  int table = 0;
  for (const TCase& c : cases) {
    for (const bool beforeStep : {false, true}) {
      for (const bool deleteIt : {false, true}) {
        SCOPED_TRACE(std::string(c.Name) +
                     (beforeStep ? ", before the step" : ", before the first") +
                     (deleteIt ? ", deleted" : ", renamed out"));
        FSession->SetStrictChangeDetection(c.Strict);
        TDataDirectory& folder = OpenFolder(*FSession);
        const std::string name = "Campo" + std::to_string(++table);
        CreateNamesTable(folder, name);
        auto writer = OpenCursor(
            c.Changer == TChanger::OtherSession ? OpenFolder(*FOtherSession) : folder, name);
        std::map<int32_t, int32_t> slots;
        for (int32_t i = 1; i <= 9; ++i) slots[i] = AppendRecord(*writer, i, NameFor(i));
        if (c.Changer == TChanger::OtherProcess) {
          ASSERT_EQ(peer.Ask("open " + name), "ok");
        }
        auto cursor = OpenByName(folder, name);
        Buffer low(cursor->RecordSize());
        Buffer high(cursor->RecordSize());
        for (auto [buffer, id] : {std::pair{&low, 3}, std::pair{&high, 6}}) {
          const std::string text = NameFor(id);
          cursor->PutField(2, *buffer,
                           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.c_str()),
                                                    text.size() + 1),
                           false, false);
        }
        cursor->SetRange(false, low, 1, high, 1);
        Buffer record(cursor->RecordSize());
        std::vector<std::string> expected = {"N00003", "N00004", "N00005", "N00006"};
        if (beforeStep) {
          ASSERT_EQ(cursor->GetFirstRecord(record), 0);
          ASSERT_EQ(NameIn(*cursor, record), "N00003");
          expected.erase(expected.begin());
        }
        const int32_t changed = beforeStep ? 4 : 3;
        const int32_t slot = slots[changed];
        if (c.Changer == TChanger::OtherProcess) {
          ASSERT_EQ(peer.Ask(deleteIt ? "delete " + std::to_string(slot)
                                      : "rename " + std::to_string(slot) + " " + NameFor(12)),
                    "ok");
        } else if (deleteIt) {
          DeleteRecordLow(*writer, slot);
        } else {
          RenameRecord(*writer, slot, NameFor(12));
        }
        if (c.DropDataCache) cursor->DataTable()->DataFile().FreeBuffers();
        expected.erase(expected.begin());
        std::vector<std::string> read;
        uint16_t result =
            beforeStep ? cursor->GetNextRecord(record) : cursor->GetFirstRecord(record);
        for (; result == 0 && read.size() < 10; result = cursor->GetNextRecord(record))
          read.push_back(NameIn(*cursor, record));
        EXPECT_EQ(result, ARCA_EOF);
        if (!c.DropDataCache) {
          EXPECT_EQ(read, expected);
          continue;
        }
        // A change that the read itself finds moves the walk on by its sequence number in the
        // changed tree, which may pass over the next record: checked here is that nothing outside
        // the range, nothing of the changed slot and nothing out of order is given.
        ASSERT_FALSE(read.empty());
        EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
        EXPECT_EQ(read.back(), "N00006");
        for (const std::string& got : read) {
          EXPECT_GE(got, expected.front());
          EXPECT_NE(got, NameFor(changed));
        }
      }
    }
  }
}

// A cursor that leaves key order for physical order without filters sets the bits of its
// visible slots only when something needs them. Records that another cursor, session or process
// appends and deletes before the first read are seen as in any physical walk: from the record the
// cursor stood on, both ways from the ends, and in the count.
TEST_F(CursorNavigationTest, PhysicalOrderTakenBackShowsTheChangesMadeBeforeItsFirstRead) {
  enum class TChanger { SameSession, OtherSession, OtherProcess };
  const std::pair<const char*, TChanger> changers[] = {
      {"same session", TChanger::SameSession},
      {"other session", TChanger::OtherSession},
      {"other process", TChanger::OtherProcess},
  };
  FSession->SetStrictChangeDetection(true);
  TPeerProcess peer(kPeerTest, kPeerVariable);
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Ask("folder " + FolderPath()), "ok");
  int table = 0;
  for (const auto& [label, changer] : changers) {
    SCOPED_TRACE(label);
    TDataDirectory& folder = OpenFolder(*FSession);
    const std::string name = "Fisico" + std::to_string(++table);
    CreateNamesTable(folder, name);
    auto writer =
        OpenCursor(changer == TChanger::OtherSession ? OpenFolder(*FOtherSession) : folder, name);
    std::vector<int32_t> live;  // slots, which here are the IDs
    for (int32_t i = 1; i <= 8; ++i) live.push_back(AppendRecord(*writer, i, NameFor(i)));
    if (changer == TChanger::OtherProcess) {
      ASSERT_EQ(peer.Ask("open " + name), "ok");
    }

    auto cursor = OpenByName(folder, name);
    Buffer record(cursor->RecordSize());
    for (int i = 0; i < 5; ++i) ASSERT_EQ(cursor->GetNextRecord(record), 0);
    ASSERT_EQ(NameIn(*cursor, record), NameFor(5));
    cursor->SetIndexPos(kPhysicalIndexPos);
    cursor->SetIndexPos(0);
    cursor->SetIndexPos(kPhysicalIndexPos);

    // Two records come after slot 8 (while no slot is free), then slots 3 and 6 go.
    for (int32_t id : {9, 10}) {
      if (changer == TChanger::OtherProcess)
        ASSERT_EQ(peer.Ask("append " + std::to_string(id) + " " + NameFor(id)), "ok");
      else
        AppendRecord(*writer, id, NameFor(id));
    }
    live.push_back(9);
    live.push_back(10);
    for (const int32_t gone : {3, 6}) {
      if (changer == TChanger::OtherProcess)
        ASSERT_EQ(peer.Ask("delete " + std::to_string(gone)), "ok");
      else
        DeleteRecordLow(*writer, gone);
    }
    std::erase_if(live, [](int32_t Slot) { return Slot == 3 || Slot == 6; });

    ASSERT_EQ(cursor->GetNextRecord(record), 0);
    EXPECT_EQ(NameIn(*cursor, record), NameFor(7));
    EXPECT_EQ(cursor->RecordCount(), int32_t(live.size()));
    std::vector<int32_t> forward, backward;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) forward.push_back(cursor->PhysicalRecordNumber());
    EXPECT_EQ(forward, live);
    cursor->SetToEnd();
    while (cursor->GetPriorRecord(record) == 0) backward.push_back(cursor->PhysicalRecordNumber());
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, live);
  }
}

// --- Random moves against a sorted model ---

// The names the cursor can see, in order, and where the cursor stands among them.
struct TNavigationModel {
  std::vector<std::string> All;  // sorted
  bool Ranged = false;
  std::string Low, High;
  std::vector<std::string> Visible;
  int Pos = -1;
  bool Bof = true, Eof = true;
  std::string Current;

  int Count() const { return int(Visible.size()); }
  void Empty() {
    Pos = -1;
    Bof = Eof = true;
  }
  void Place(int Position, bool AtBof, bool AtEof) {
    Pos = Position;
    Bof = AtBof;
    Eof = AtEof;
  }
  void Note() {
    if (Pos >= 0) Current = Visible[size_t(Pos)];
  }
  void RecomputeVisible() {
    Visible.clear();
    for (const std::string& name : All)
      if (!Ranged || (name >= Low && name <= High)) Visible.push_back(name);
  }
  // The cursor's refresh after a change by another cursor: cracks stay cracks, a record is
  // sought again by its name.
  void Reposition() {
    const int n = Count();
    if (n == 0) return Empty();
    if (Bof) return Place(0, true, false);
    if (Eof) return Place(n - 1, false, true);
    auto found = std::lower_bound(Visible.begin(), Visible.end(), Current);
    Place(found == Visible.end() ? n - 1 : int(found - Visible.begin()), false, false);
  }

  void SetToBegin() { Count() == 0 ? Empty() : Place(0, true, false); }
  void SetToEnd() { Count() == 0 ? Empty() : Place(Count() - 1, false, true); }
  // The result the cursor reports.
  uint16_t Next() {
    if (Count() == 0) return Empty(), ARCA_EOF;
    if (Bof) return Place(0, false, false), 0;
    if (Pos + 1 < Count()) return Place(Pos + 1, false, false), 0;
    return Place(Pos, false, true), ARCA_EOF;
  }
  uint16_t Prior() {
    if (Count() == 0) return Empty(), ARCA_BOF;
    if (Eof) return Place(Count() - 1, false, false), 0;
    if (Pos > 0) return Place(Pos - 1, false, false), 0;
    return Place(Pos, true, false), ARCA_BOF;
  }
  uint16_t CurrentResult() const {
    if (Bof && Eof) return ARCA_NOCURRREC;
    if (Bof) return ARCA_BOF;
    if (Eof) return ARCA_EOF;
    return 0;
  }
  bool SetToRecordNumber(int Value) {
    const int n = Count();
    if (n == 0) return Empty(), false;
    if (Value < 1) return Place(0, true, false), false;
    if (Value > n) return Place(n - 1, false, true), false;
    return Place(Value - 1, false, false), true;
  }
  bool Seek(const std::string& Name, bool Soft) {
    const int n = Count();
    if (n == 0) return Empty(), false;
    if (Ranged && Name < Low) return Place(0, false, false), false;
    if (Ranged && Name > High) return Place(n - 1, false, false), false;
    auto found = std::lower_bound(Visible.begin(), Visible.end(), Name);
    const int i = int(found - Visible.begin());
    if (found != Visible.end() && *found == Name) return Place(i, false, false), true;
    if (!Soft) return false;
    if (found == Visible.end()) return Place(n - 1, false, true), false;
    return Place(i, false, false), false;
  }
};

enum class TWriter { SameSession, OtherSessionStrict };

class CursorNavigationModelTest : public CursorNavigationTest,
                                  public ::testing::WithParamInterface<std::tuple<bool, TWriter>> {
};

TEST_P(CursorNavigationModelTest, RandomMovesFollowTheSortedModel) {
  const auto [ranged, writerKind] = GetParam();
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder, "Nomi");
  TDataDirectory& writerFolder =
      writerKind == TWriter::SameSession ? folder : OpenFolder(*FOtherSession);
  if (writerKind == TWriter::OtherSessionStrict) FSession->SetStrictChangeDetection(true);

  std::mt19937 random(ranged ? 1601 : 1602);
  std::uniform_int_distribution<int32_t> anyName(0, 19999);
  auto writer = OpenCursor(writerFolder, "Nomi");
  std::map<std::string, int32_t> slots;
  TNavigationModel model;
  model.Ranged = ranged;
  model.Low = "N05000";
  model.High = "N15000";
  // Enough names for index trees of three levels.
  while (slots.size() < 1400) {
    const int32_t id = anyName(random);
    if (slots.count(NameFor(id)) == 0) slots[NameFor(id)] = AppendRecord(*writer, id, NameFor(id));
  }
  for (const auto& entry : slots) model.All.push_back(entry.first);
  model.RecomputeVisible();

  auto cursor = OpenByName(folder, "Nomi");
  auto other = OpenByName(folder, "Nomi");
  if (ranged) SetNameRange(*cursor, model.Low, model.High);
  cursor->SetToBegin();
  model.SetToBegin();
  Buffer record(cursor->RecordSize());

  bool changePending = false;
  for (int step = 0; step < 700; ++step) {
    const int op = changePending ? 5 : int(random() % 9);
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    if (changePending) {
      model.Reposition();
      changePending = false;
    }
    switch (op) {
      case 0:
        cursor->SetToBegin();
        model.SetToBegin();
        break;
      case 1:
        cursor->SetToEnd();
        model.SetToEnd();
        break;
      case 2:
      case 3: {
        const uint16_t result = cursor->GetNextRecord(record);
        ASSERT_EQ(result, model.Next());
        if (result == 0) {
          EXPECT_EQ(NameIn(*cursor, record), model.Visible[size_t(model.Pos)]);
        }
        break;
      }
      case 4: {
        const uint16_t result = cursor->GetPriorRecord(record);
        ASSERT_EQ(result, model.Prior());
        if (result == 0) {
          EXPECT_EQ(NameIn(*cursor, record), model.Visible[size_t(model.Pos)]);
        }
        break;
      }
      case 5:
        ASSERT_EQ(cursor->GetCurrentRecord(record, false), model.CurrentResult());
        break;
      case 6: {
        const int value = int(random() % (model.Count() + 3)) - 1;
        ASSERT_EQ(cursor->SetToRecordNumber(value), model.SetToRecordNumber(value));
        break;
      }
      case 7: {
        // Half the seeks look for names that exist.
        const std::string name = (random() % 2 == 0 && !model.All.empty())
                                     ? model.All[random() % model.All.size()]
                                     : NameFor(anyName(random));
        const bool soft = random() % 3 != 0;
        const TKeyBuffer key = NameKey(*cursor, name);
        bool found = false;
        {
          TDataCursor::TReadScope read(*cursor);
          found = cursor->SetToKey(key.data(), soft);
          cursor->RefreshCurrentRecord(kDirectionForward);
          cursor->VerifyCurrentRecord(kDirectionForward);
        }
        ASSERT_EQ(found, model.Seek(name, soft)) << name;
        break;
      }
      case 8: {
        ASSERT_TRUE(other->SetToRecordNumber(int(random() % model.All.size()) + 1));
        const std::string name = CurrentName(*other);
        const bool visible = std::binary_search(model.Visible.begin(), model.Visible.end(), name);
        ASSERT_EQ(CursorErrorCode([&] { cursor->SetToDataCursor(*other); }),
                  visible ? 0 : ARCA_RECNOTFOUND);
        model.Seek(name, false);
        break;
      }
    }
    model.Note();
    ASSERT_EQ(cursor->IsBOF(), model.Bof);
    ASSERT_EQ(cursor->IsEOF(), model.Eof);
    ASSERT_EQ(cursor->RecordCount(), model.Count());
    if (model.Pos >= 0) {
      ASSERT_EQ(CurrentName(*cursor), model.Visible[size_t(model.Pos)]);
      ASSERT_EQ(cursor->RecordNumber(), model.Pos + 1);
    }

    // Every so often another cursor adds or removes a record; the next operation sees it.
    if (step % 23 == 22) {
      if (random() % 2 == 0 || model.All.size() < 10) {
        int32_t id = anyName(random);
        while (slots.count(NameFor(id)) != 0) id = anyName(random);
        slots[NameFor(id)] = AppendRecord(*writer, id, NameFor(id));
        model.All.insert(std::lower_bound(model.All.begin(), model.All.end(), NameFor(id)),
                         NameFor(id));
      } else {
        // Often the record the cursor stands on.
        const std::string name = (random() % 2 == 0 && model.Pos >= 0)
                                     ? model.Visible[size_t(model.Pos)]
                                     : model.All[random() % model.All.size()];
        DeleteRecordLow(*writer, slots[name]);
        slots.erase(name);
        model.All.erase(std::lower_bound(model.All.begin(), model.All.end(), name));
      }
      model.RecomputeVisible();
      changePending = true;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RangesAndWriters, CursorNavigationModelTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(TWriter::SameSession,
                                                              TWriter::OtherSessionStrict)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Range" : "NoRange") +
                                  (std::get<1>(info.param) == TWriter::SameSession
                                       ? "SameSession"
                                       : "OtherSessionStrict");
                         });

// --- Physical order ---

TEST_F(CursorNavigationTest, PhysicalOrderWalksTheLiveSlotsBothWays) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder, "Nomi");
  auto writer = OpenCursor(folder, "Nomi");
  for (int32_t i = 1; i <= 40; ++i) AppendRecord(*writer, i, NameFor(100 - i));
  for (int32_t slot : {1, 7, 8, 9, 40}) DeleteRecordLow(*writer, slot);
  std::vector<int32_t> live;
  for (int32_t slot = 1; slot <= 40; ++slot)
    if (slot != 1 && (slot < 7 || slot > 9) && slot != 40) live.push_back(slot);

  auto cursor = OpenCursor(folder, "Nomi");
  cursor->SelectIndex(kPhysicalIndexPos);
  {
    TDataCursor::TReadScope read(*cursor);
    cursor->RefreshRangeAndFilters();
  }
  EXPECT_EQ(cursor->RecordCount(), 35);
  Buffer record(cursor->RecordSize());
  std::vector<int32_t> forward, backward;
  cursor->SetToBegin();
  EXPECT_TRUE(cursor->IsBOF());
  while (cursor->GetNextRecord(record) == 0) forward.push_back(cursor->PhysicalRecordNumber());
  EXPECT_EQ(forward, live);
  EXPECT_EQ(cursor->CurRecordNumber(), 39);
  cursor->SetToEnd();
  EXPECT_TRUE(cursor->IsEOF());
  while (cursor->GetPriorRecord(record) == 0) backward.push_back(cursor->PhysicalRecordNumber());
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, live);
  // The ends are the first and last live slots.
  EXPECT_EQ(cursor->GetCurrentRecord(record, false), ARCA_BOF);
  EXPECT_EQ(cursor->PhysicalRecordNumber(), 2);
}

// --- Another cursor's record ---

TEST_F(CursorNavigationTest, SetToDataCursorFindsTheRecordInAnotherOrder) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder, "Nomi");
  auto writer = OpenCursor(folder, "Nomi");
  for (int32_t i = 1; i <= 30; ++i) AppendRecord(*writer, i, NameFor(1000 - i));

  auto byName = OpenByName(folder, "Nomi");
  ASSERT_TRUE(byName->SetToRecordNumber(5));  // N00974, the record with ID 26
  auto primary = OpenCursor(folder, "Nomi");
  primary->SetToBegin();
  primary->SetToDataCursor(*byName);
  EXPECT_EQ(CurrentName(*primary), "N00974");
  EXPECT_EQ(primary->RecordNumber(), 26);

  auto physical = OpenCursor(folder, "Nomi");
  physical->SelectIndex(kPhysicalIndexPos);
  {
    TDataCursor::TReadScope read(*physical);
    physical->RefreshRangeAndFilters();
  }
  physical->SetToDataCursor(*byName);
  EXPECT_EQ(physical->PhysicalRecordNumber(), 26);

  // A record outside this cursor's range cannot be reached.
  SetNameRange(*primary, "N00980", "N00990");
  EXPECT_EQ(CursorErrorCode([&] { primary->SetToDataCursor(*byName); }), ARCA_RECNOTFOUND);
  byName->SetToBegin();
  EXPECT_EQ(CursorErrorCode([&] { primary->SetToDataCursor(*byName); }), ARCA_RECNOTFOUND);
}

// --- A table larger than its data cache ---

// Walks in key order read runs of slots past the cache. Between steps another cursor deletes
// records ahead of the walk and appends new ones; the walk meets exactly the live records, each
// once, in order, with their names, both ways.
class CursorNavigationPastTheCacheTest : public CursorNavigationTest,
                                         public ::testing::WithParamInterface<TWriter> {};

TEST_P(CursorNavigationPastTheCacheTest, WalksSeeEveryChangeOfTheTable) {
  const int32_t bufferCount = Engine().MaxDataBufferCount();
  Engine().SetMaxDataBufferCount(16);
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder, "Nomi");
  TDataDirectory& writerFolder =
      GetParam() == TWriter::SameSession ? folder : OpenFolder(*FOtherSession);
  if (GetParam() == TWriter::OtherSessionStrict) FSession->SetStrictChangeDetection(true);
  auto writer = OpenCursor(writerFolder, "Nomi");
  // ID order is slot order: the walk's read-ahead runs are long.
  std::map<int32_t, int32_t> slots;
  for (int32_t id = 1; id <= 400; ++id) slots[id] = AppendRecord(*writer, id, NameFor(id));

  std::mt19937 random(1603);
  auto reader = OpenCursor(folder, "Nomi");
  Buffer record(reader->RecordSize());
  int32_t nextId = 401;
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    forward ? reader->SetToBegin() : reader->SetToEnd();
    std::vector<int32_t> seen;
    for (int step = 0;; ++step) {
      const uint16_t result =
          forward ? reader->GetNextRecord(record) : reader->GetPriorRecord(record);
      if (result != 0) break;
      const int32_t id = IdIn(*reader, record);
      ASSERT_EQ(NameIn(*reader, record), NameFor(id));
      ASSERT_EQ(slots.count(id), 1u) << id;
      seen.push_back(id);
      if (step % 7 == 6) {
        // A record a few steps ahead goes, one comes at the end of the table.
        if (const int32_t slot = TakeOneAhead(slots, id, forward, 4, random))
          DeleteRecordLow(*writer, slot);
        slots[nextId] = AppendRecord(*writer, nextId, NameFor(nextId));
        ++nextId;
      }
    }
    // Every record that was there until the walk passed its place, in order.
    std::vector<int32_t> expected;
    for (const auto& entry : slots) expected.push_back(entry.first);
    if (!forward) std::reverse(expected.begin(), expected.end());
    if (forward) {
      // Appended while the walk ran: all of them are met, as they lie ahead.
      ASSERT_EQ(seen, expected);
    } else {
      // Appended behind the walk: none is met.
      expected.erase(std::remove_if(expected.begin(), expected.end(),
                                    [&](int32_t Id) { return Id > seen.front(); }),
                     expected.end());
      ASSERT_EQ(seen, expected);
    }
  }
  Engine().SetMaxDataBufferCount(bufferCount);
}

INSTANTIATE_TEST_SUITE_P(Writers, CursorNavigationPastTheCacheTest,
                         ::testing::Values(TWriter::SameSession, TWriter::OtherSessionStrict),
                         [](const auto& info) {
                           return std::string(info.param == TWriter::SameSession
                                                  ? "SameSession"
                                                  : "OtherSessionStrict");
                         });

// A walk in physical order past the cache steps from slot to slot; slots another cursor frees
// ahead of the walk between steps are passed over, both ways.
TEST_F(CursorNavigationTest, APhysicalWalkPastTheCacheMeetsTheLiveSlots) {
  const int32_t bufferCount = Engine().MaxDataBufferCount();
  Engine().SetMaxDataBufferCount(16);
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder, "Nomi");
  auto writer = OpenCursor(folder, "Nomi");
  std::map<int32_t, int32_t> ids;  // slot -> ID
  for (int32_t id = 1; id <= 400; ++id) ids[AppendRecord(*writer, id, NameFor(id))] = id;

  std::mt19937 random(2711);
  auto reader = OpenCursor(folder, "Nomi");
  reader->SetIndexPos(kPhysicalIndexPos);
  Buffer record(reader->RecordSize());
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    forward ? reader->SetToBegin() : reader->SetToEnd();
    std::vector<int32_t> seen;
    for (int step = 0;; ++step) {
      const uint16_t result =
          forward ? reader->GetNextRecord(record) : reader->GetPriorRecord(record);
      if (result != 0) break;
      const int32_t slot = reader->PhysicalRecordNumber();
      ASSERT_EQ(ids.count(slot), 1u) << slot;
      ASSERT_EQ(NameIn(*reader, record), NameFor(ids[slot]));
      seen.push_back(slot);
      if (step % 5 == 4) {
        const int32_t ahead = slot + (forward ? 1 : -1) * (int32_t(random() % 4) + 1);
        if (ids.erase(ahead) == 1) DeleteRecordLow(*writer, ahead);
      }
    }
    std::vector<int32_t> expected;
    for (const auto& entry : ids) expected.push_back(entry.first);
    if (!forward) std::reverse(expected.begin(), expected.end());
    ASSERT_EQ(seen, expected);
  }
  Engine().SetMaxDataBufferCount(bufferCount);
}

// A filtered walk past the cache skips the slots its filter rejects; between steps another cursor
// deletes records ahead of it (and, in key order, appends new ones). In key order and in physical
// order, both ways, the walk meets exactly the live records that pass, each once, in order.
bool IdNotThree(void* /*ClientData*/, TDataCursor& Cursor, int32_t RecordSize,
                const uint8_t* RecordBuffer, int32_t /*RecordNum*/) {
  uint8_t bytes[4] = {};
  bool blank = true;
  Cursor.GetField(1, std::span(RecordBuffer, size_t(RecordSize)), bytes, blank);
  return LoadFieldValue<int32_t>(bytes) % 3 != 0;
}

TEST_F(CursorNavigationTest, AFilteredWalkPastTheCacheMeetsTheLivePassingRecords) {
  const int32_t bufferCount = Engine().MaxDataBufferCount();
  Engine().SetMaxDataBufferCount(16);
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder, "Nomi");
  auto writer = OpenCursor(folder, "Nomi");
  std::map<int32_t, int32_t> slots;  // ID -> slot; ID order is slot order
  for (int32_t id = 1; id <= 400; ++id) slots[id] = AppendRecord(*writer, id, NameFor(id));

  std::mt19937 random(4217);
  int32_t nextId = 401;
  // Physical order first: until the appends, which reuse freed slots, ID order is slot order.
  for (const uint8_t order : {kPhysicalIndexPos, kPrimaryIndexPos}) {
    const bool physical = order == kPhysicalIndexPos;
    auto reader = OpenCursor(folder, "Nomi");
    reader->SetIndexPos(order);
    reader->ActivateFilter(reader->AddFilter(nullptr, nullptr, &IdNotThree, false, false));
    Buffer record(reader->RecordSize());
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(std::string(physical ? "physical " : "key ") + (forward ? "forward" : "back"));
      forward ? reader->SetToBegin() : reader->SetToEnd();
      std::vector<int32_t> seen;
      for (int step = 0;; ++step) {
        const uint16_t result =
            forward ? reader->GetNextRecord(record) : reader->GetPriorRecord(record);
        if (result != 0) break;
        const int32_t id = IdIn(*reader, record);
        ASSERT_EQ(NameIn(*reader, record), NameFor(id));
        ASSERT_EQ(slots.count(id), 1u) << id;
        seen.push_back(id);
        if (step % 5 == 4) {
          if (const int32_t slot = TakeOneAhead(slots, id, forward, 6, random))
            DeleteRecordLow(*writer, slot);
          if (!physical) {
            slots[nextId] = AppendRecord(*writer, nextId, NameFor(nextId));
            ++nextId;
          }
        }
      }
      std::vector<int32_t> expected;
      for (const auto& entry : slots)
        if (entry.first % 3 != 0 && (forward || entry.first <= seen.front()))
          expected.push_back(entry.first);
      if (!forward) std::reverse(expected.begin(), expected.end());
      ASSERT_EQ(seen, expected);
    }
  }
  Engine().SetMaxDataBufferCount(bufferCount);
}

// --- Changes of another session without strict change detection ---

TEST_F(CursorNavigationTest, AReadThatFindsTheTableChangedStartsAgain) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder, "Nomi");
  auto writer = OpenCursor(OpenFolder(*FOtherSession), "Nomi");
  std::map<std::string, int32_t> slots;
  for (int32_t i = 1; i <= 200; ++i)
    slots[NameFor(i * 10)] = AppendRecord(*writer, i, NameFor(i * 10));

  auto cursor = OpenByName(folder, "Nomi");
  ASSERT_TRUE(cursor->SetToRecordNumber(50));
  ASSERT_EQ(CurrentName(*cursor), "N00500");
  // The other session removes the next record and adds one before the cursor's. This session's
  // caches still hold the old pages: only a read from the file notices the change.
  DeleteRecordLow(*writer, slots["N00510"]);
  AppendRecord(*writer, 999, "N00005");
  cursor->FreeBuffers(false, false, false);

  Buffer record(cursor->RecordSize());
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  EXPECT_EQ(NameIn(*cursor, record), "N00520");
  EXPECT_EQ(cursor->RecordCount(), 200);
  EXPECT_EQ(cursor->RecordNumber(), 52);
  ASSERT_EQ(cursor->GetPriorRecord(record), 0);
  EXPECT_EQ(NameIn(*cursor, record), "N00500");
  EXPECT_FALSE(cursor->PerformChangeDetection());
}

// --- Copies and read-ahead ---

TEST_F(CursorNavigationTest, CloneCurrentRecordLeavesAutoIncrementFieldsBlank) {
  TDataDirectory& folder = OpenFolder(*FSession);
  const std::vector<TFieldDefinition> fields =
      LayFields({{"CODE", dtInteger, stAutoInc}, {"NAME", dtString, 0, 20}, {"QTY", dtInteger}});
  CreateTable(folder, "Auto", fields);
  auto cursor = OpenCursor(folder, "Auto");
  Buffer clone(cursor->RecordSize(), 0xFF);
  cursor->SetToBegin();
  EXPECT_EQ(cursor->CloneCurrentRecord(clone), ARCA_NOCURRREC);

  {
    TDataTable& table = *cursor->DataTable();
    table.WriteLockTable();
    TRecord* slot = cursor->AllocateRecord();
    std::span<uint8_t> buffer(slot->Buffer(), size_t(slot->Size()));
    slot->SetStatus(kRecordLive);
    slot->SetID(cursor->NextRecordID());
    uint8_t value[4];
    StoreFieldValue<int32_t>(value, 7);
    cursor->PutPhysicalField(1, buffer, value, false);
    StoreFieldValue<int32_t>(value, 12);
    cursor->PutPhysicalField(3, buffer, value, false);
    const char name[] = "Rossi";
    cursor->PutPhysicalField(
        2, buffer, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name), sizeof name),
        false);
    TKeyBuffer key{};
    cursor->IndexKeys().GetKeyValues(buffer.data(), key.data());
    TIndexTree(cursor->IndexPages(), cursor->IndexKeys()).AddIndexKey(key.data(), slot->Number());
    table.IncRecordCount();
    slot->SetIsDirty(true);
    cursor->PutRecord(slot);
    table.FlushBuffers(false, true, true, false, false);
    table.WriteUnlockTable();
  }
  Buffer record(cursor->RecordSize());
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  ASSERT_EQ(cursor->CloneCurrentRecord(clone), 0);
  bool blank = false;
  uint8_t value[21] = {};
  cursor->GetField(1, clone, value, blank);
  EXPECT_TRUE(blank);
  cursor->GetField(3, clone, value, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(LoadFieldValue<int32_t>(value), 12);
  cursor->GetField(2, clone, value, blank);
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "Rossi");
  // The record header stays zero: a new record.
  EXPECT_EQ(std::count(clone.begin(), clone.begin() + kRecordHeaderSize, 0), kRecordHeaderSize);
}

TEST_F(CursorNavigationTest, BlobReadAheadCountsThePayloadsLeft) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder, "Nomi");  // 512-byte blocks: 494 bytes of payload
  auto cursor = OpenCursor(folder, "Nomi");
  struct Case {
    int32_t Total, Read, Blocks;
  };
  for (const Case& c : {Case{0, 0, 1}, Case{494, 0, 1}, Case{495, 0, 2}, Case{1000, 0, 3},
                        Case{1000, 988, 1}, Case{1000, 1000, 1}, Case{1000, 1200, 1}}) {
    SCOPED_TRACE(std::to_string(c.Total) + "/" + std::to_string(c.Read));
    EXPECT_EQ(cursor->GetBlobReadAheadCount(c.Total, c.Read), c.Blocks);
  }
}

}  // namespace
}  // namespace arca::test_support

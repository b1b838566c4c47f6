// Crashes and file errors at every file operation of a commit: a whole-database transaction over
// two tables, single writes to a shared table (which reach the files at once) and the flush of an
// exclusive table; and of the renaming and deleting of a table's files. After a crash at any point
// each table holds exactly its state before or after the step (all tables the same one in a
// transaction) and verifies clean; a step that reported success is never lost. A file error at any
// point makes the step fail with an engine error and leaves the tables' files as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/crash_test_tables.h"
#include "tests/dbengine/support/fault_file_system.h"
#include "tests/dbengine/support/file_test_folder.h"

namespace arca::test_support {
namespace {

using TModels = std::map<std::string, TCrashModel>;

// One write of a step: 'a'ppend Row, 'm'odify the row of key Id into Row, 'd'elete key Id;
// 'r'ename the table to NewTable, 'x' delete the table; 'o'ptimize the table, 'c'opy it to
// NewTable, 'e'mpty it, restore it from its 'b'ackup, re'p'air it rebuilding its indexes.
struct TOp {
  char Kind;
  std::string Table;
  int32_t Id;
  TCrashRow Row;
  std::string NewTable;
};

enum class TStepKind { Transaction, SharedWrite, ExclusiveFlush, FileSwap };

struct TStep {
  std::string Name;
  TStepKind Kind;
  std::vector<TOp> Ops;
};

const std::vector<std::string> kTables = {"alpha", "beta"};
// Every table name a step may leave behind.
const std::vector<std::string> kTableNames = {"alpha", "beta", "gamma"};

// Commits of several writes: a whole-database transaction over both tables and the flush of an
// exclusive table.
std::vector<TStep> CommitSteps() {
  return {
      {"Transaction",
       TStepKind::Transaction,
       {{'a', "alpha", 0, CrashRow(41), {}},
        {'a', "alpha", 0, CrashRow(42), {}},
        {'m', "alpha", 5, CrashRow(5, 1), {}},
        {'m', "alpha", 7, CrashRow(107, 1), {}},
        {'d', "alpha", 9, {}, {}},
        {'a', "beta", 0, CrashRow(31), {}},
        {'m', "beta", 2, CrashRow(2, 1), {}},
        {'d', "beta", 3, {}, {}}}},
      {"ExclusiveFlush",
       TStepKind::ExclusiveFlush,
       {{'a', "alpha", 0, CrashRow(41), {}},
        {'a', "alpha", 0, CrashRow(42), {}},
        {'a', "alpha", 0, CrashRow(43), {}},
        {'m', "alpha", 5, CrashRow(5, 1), {}},
        {'m', "alpha", 7, CrashRow(107, 1), {}},
        {'d', "alpha", 9, {}, {}}}},
  };
}

// Single writes to a shared table, each written and flushed at once.
std::vector<TStep> SharedWriteSteps() {
  return {
      {"SharedAppend", TStepKind::SharedWrite, {{'a', "alpha", 0, CrashRow(41), {}}}},
      {"SharedModify", TStepKind::SharedWrite, {{'m', "alpha", 5, CrashRow(5, 1), {}}}},
      {"SharedKeyChange", TStepKind::SharedWrite, {{'m', "alpha", 7, CrashRow(107, 1), {}}}},
      {"SharedDelete", TStepKind::SharedWrite, {{'d', "alpha", 9, {}, {}}}},
  };
}

void PrintTo(const TStep& Step, std::ostream* Out) {
  *Out << Step.Name;
}

// The three files of a table go together: renamed, deleted or created whole (a new table replacing
// another one included).
std::vector<TStep> FileSwapSteps() {
  return {
      {"RenameTable", TStepKind::FileSwap, {{'r', "alpha", 0, {}, "gamma"}}},
      {"DeleteTable", TStepKind::FileSwap, {{'x', "beta", 0, {}, {}}}},
      {"CreateTable", TStepKind::FileSwap, {{'n', "gamma", 0, {}, {}}}},
      {"CreateTableOverAnother", TStepKind::FileSwap, {{'n', "beta", 0, {}, {}}}},
  };
}

// Whole-table maintenance: each builds or restores files beside the table and swaps them in, or
// cuts the table's files as one flush.
std::vector<TStep> MaintenanceSteps() {
  return {
      {"Optimize", TStepKind::FileSwap, {{'o', "alpha", 0, {}, {}}}},
      {"Copy", TStepKind::FileSwap, {{'c', "alpha", 0, {}, "gamma"}}},
      {"Empty", TStepKind::FileSwap, {{'e', "beta", 0, {}, {}}}},
      {"Restore", TStepKind::FileSwap, {{'b', "beta", 0, {}, {}}}},
      {"Repair", TStepKind::FileSwap, {{'p', "alpha", 0, {}, {}}}},
  };
}

// The index file put back in place from the copy the template keeps beside it (the same bytes:
// the loop looks at the journaled writes, a torn one included).
std::vector<TStep> IndexRestoreSteps() {
  return {{"RestoreIndexInPlace", TStepKind::FileSwap, {{'i', "alpha", 0, {}, {}}}}};
}

std::string StepName(const ::testing::TestParamInfo<TStep>& Info) {
  return Info.param.Name;
}

// The rows before every step: keys 1..40 in alpha, 1..30 in beta.
TModels Before() {
  TModels models;
  for (int32_t id = 1; id <= 40; ++id) models["alpha"][id] = CrashRow(id);
  for (int32_t id = 1; id <= 30; ++id) models["beta"][id] = CrashRow(id);
  return models;
}

TModels After(const TStep& Step) {
  TModels models = Before();
  for (const TOp& op : Step.Ops) {
    if (op.Kind == 'o' || op.Kind == 'b' || op.Kind == 'p' || op.Kind == 'i')
      continue;  // the same rows in new files
    if (op.Kind == 'c') {
      models[op.NewTable] = models[op.Table];
      continue;
    }
    if (op.Kind == 'e' || op.Kind == 'n') {
      models[op.Table].clear();
      continue;
    }
    if (op.Kind == 'r' || op.Kind == 'x') {
      if (op.Kind == 'r') models[op.NewTable] = models[op.Table];
      models.erase(op.Table);
      continue;
    }
    TCrashModel& model = models[op.Table];
    if (op.Kind != 'a') model.erase(op.Id);
    if (op.Kind != 'd') model[op.Row.Id] = op.Row;
  }
  return models;
}

// The table files of the folder (everything but the lock file) with their bytes.
std::map<std::string, std::vector<uint8_t>> TableFiles(const std::string& Folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    for (const std::string& table : kTableNames)
      if (name.rfind(table + ".", 0) == 0) files[name] = CrashFileBytes(entry.path().string());
  }
  return files;
}

// Where the files differ: "alpha.dat: 5376 bytes, was 5376, differs at 0 (7 to 8) 197 (0 to 1)".
std::string Differences(const std::map<std::string, std::vector<uint8_t>>& Before,
                        const std::map<std::string, std::vector<uint8_t>>& Now) {
  std::string text;
  std::map<std::string, std::vector<uint8_t>> all = Before;
  all.insert(Now.begin(), Now.end());
  for (const auto& [name, ignored] : all) {
    const auto was = Before.find(name);
    const auto is = Now.find(name);
    if (was == Before.end() || is == Now.end()) {
      text += name + (was == Before.end() ? ": new; " : ": gone; ");
      continue;
    }
    if (was->second == is->second) continue;
    text += name + ": " + std::to_string(is->second.size()) + " bytes, was " +
            std::to_string(was->second.size()) + ", differs at";
    int shown = 0;
    for (size_t i = 0; i < std::min(was->second.size(), is->second.size()) && shown < 12; ++i)
      if (was->second[i] != is->second[i]) {
        text += " " + std::to_string(i) + " (" + std::to_string(was->second[i]) + " to " +
                std::to_string(is->second[i]) + ")";
        ++shown;
      }
    text += "; ";
  }
  return text;
}

class CrashRecoveryTest : public ::testing::TestWithParam<TStep> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FTemplate.Valid());
    TCrashEngine engine(FTemplate.Path());
    for (const std::string& table : kTables) engine.CreateTable(table);
    for (const auto& [table, model] : Before())
      for (const auto& [id, row] : model) engine.Append(table, row);
    for (const TOp& op : GetParam().Ops)
      if (op.Kind == 'i') engine.Cursor(op.Table, true).InternalBackupIndex(engine.Directory());
    engine.CloseCursor("alpha");
    engine.CloseCursor("beta");
    platform::TStringList tables;
    tables.Add("beta");
    ASSERT_TRUE(engine.Directory().Backup(BackupName(), "", 6, tables));
  }

  // The backup of beta as the steps start, outside the folder.
  std::string BackupName() const { return FBackups / "beta.bak"; }

  // A fresh folder holding the tables before the step.
  static void CopyTemplate(const TFileTestFolder& From, const TFileTestFolder& To) {
    for (const auto& entry : std::filesystem::directory_iterator(From.Path()))
      if (entry.is_regular_file())
        std::filesystem::copy_file(entry.path(), To / entry.path().filename().string());
  }

  // The cursors the step writes through, opened before it.
  static void OpenCursors(TCrashEngine& Engine, const TStep& Step) {
    if (Step.Kind == TStepKind::FileSwap) return;
    for (const TOp& op : Step.Ops) Engine.Cursor(op.Table, Step.Kind == TStepKind::ExclusiveFlush);
  }

  // Runs the step; the engine error code it failed with, 0 for success.
  TEngineErrorCode RunStep(TCrashEngine& Engine, const TStep& Step) const {
    try {
      if (Step.Kind == TStepKind::Transaction) Engine.Directory().StartTransaction(nullptr);
      for (const TOp& op : Step.Ops) {
        if (op.Kind == 'a') Engine.Append(op.Table, op.Row);
        if (op.Kind == 'm') Engine.Modify(op.Table, op.Id, op.Row);
        if (op.Kind == 'd') Engine.Delete(op.Table, op.Id);
        if (op.Kind == 'r')
          Engine.Directory().RenameDataTable(op.Table, Engine.Directory(), op.NewTable, false);
        if (op.Kind == 'x') Engine.Directory().DeleteDataTable(op.Table);
        if (op.Kind == 'n') Engine.CreateTable(op.Table);
        if (op.Kind == 'i')
          Engine.Cursor(op.Table, true).InternalRestoreIndex(Engine.Directory(), false, false);
        if (op.Kind == 'o') {
          // The work table is built in the folder itself, the one whose crash is simulated.
          Engine.Engine().SetTempTablesInDataDirectory(true);
          TDataCursor cursor(Engine.Directory());
          cursor.SetTableName(op.Table);
          cursor.SetExclusive(true);
          cursor.OptimizeTable("ByName", false, false);
        }
        if (op.Kind == 'p') {
          TDataCursor cursor(Engine.Directory());
          cursor.SetTableName(op.Table);
          cursor.SetExclusive(true);
          cursor.RepairTable(false, true, false, false, true, false);
        }
        if (op.Kind == 'c') Engine.Cursor(op.Table).CopyTable("", op.NewTable, true, false, true);
        if (op.Kind == 'e') Engine.Cursor(op.Table, true).EmptyTable();
        if (op.Kind == 'b') {
          platform::TStringList tables;
          tables.Add(op.Table);
          if (!Engine.Directory().Restore(BackupName(), tables)) return ARCA_WRITEERR;
        }
      }
      if (Step.Kind == TStepKind::Transaction) Engine.Directory().CommitTransaction(false, true);
      if (Step.Kind == TStepKind::ExclusiveFlush)
        for (const std::string& table : kTables)
          Engine.Cursor(table, true).DataTable()->FlushBuffers(false, false, false, false, false);
    } catch (const EArcaEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  // Reopens the folder and checks that every table holds the rows before or after the step (in a
  // transaction or a file swap all the same), verifies clean, and holds the after rows when
  // MustBeAfter. A table that is not there leaves none of its files.
  static void ExpectBeforeOrAfter(const std::string& Folder, const TStep& Step, bool MustBeAfter) {
    const TModels before = Before();
    const TModels after = After(Step);
    // Opening the folder finishes or undoes what a crash cut short.
    TCrashEngine engine(Folder);
    const auto files = TableFiles(Folder);
    int afterTables = 0;
    int beforeTables = 0;
    for (const std::string& table : kTableNames) {
      const bool exists = engine.Directory().DataTableExists(table, false, false);
      TCrashModel rows;
      if (exists) {
        try {
          rows = engine.Read(table);
        } catch (const std::exception& e) {
          std::string names;
          for (const auto& [name, bytes] : files) names += " " + name;
          ADD_FAILURE() << table << " cannot be read: " << e.what() << " (files:" << names << ")";
          continue;
        }
      } else {
        for (const auto& [name, bytes] : files)
          EXPECT_NE(0u, name.rfind(table + ".", 0)) << name << " is left of a table not there";
      }
      auto holds = [&](const TModels& Models) {
        const auto found = Models.find(table);
        return found == Models.end() ? !exists : exists && rows == found->second;
      };
      const bool isBefore = holds(before);
      const bool isAfter = holds(after);
      EXPECT_TRUE(isBefore || isAfter) << table << " holds " << rows.size() << " rows of neither";
      if (isAfter && !isBefore) ++afterTables;
      if (isBefore && !isAfter) ++beforeTables;
      if (MustBeAfter) {
        EXPECT_TRUE(isAfter) << table << ": a step that succeeded was lost";
      }
      if (exists) {
        EXPECT_EQ("", engine.Verify(table));
      }
    }
    if (Step.Kind == TStepKind::Transaction || Step.Kind == TStepKind::FileSwap) {
      EXPECT_FALSE(afterTables != 0 && beforeTables != 0)
          << "the step reached only some of its tables";
    }
  }

  // The file changes of a step run without faults, whose result is checked.
  int64_t CountChanges(const TStep& Step) {
    FDescriptions.clear();
    TFileTestFolder folder;
    CopyTemplate(FTemplate, folder);
    TFaultFileSystem files(folder.Path());
    {
      TCrashEngine engine(folder.Path());
      OpenCursors(engine, Step);
      files.ResetCounts();
      EXPECT_EQ(0, RunStep(engine, Step));
    }
    const int64_t changes = files.Changes();
    for (int64_t n = 0; n < changes; ++n) FDescriptions.push_back(files.Describe(n));
    files.Reset();
    ExpectBeforeOrAfter(folder.Path(), Step, true);
    return changes;
  }

  // Crashes the step at each of its file changes and checks what reopening the folder finds.
  void CrashAtEveryChange() {
    const TStep& step = GetParam();
    const int64_t changes = CountChanges(step);
    ASSERT_GT(changes, 0);
    for (int64_t point = 0; point <= changes; ++point) {
      // Every unsynced write lost, then the same with the last one torn.
      for (const int32_t torn : {-1, 100}) {
        SCOPED_TRACE("crash at change " + std::to_string(point) + " of " + std::to_string(changes) +
                     " (" + Change(point) + ")" + (torn >= 0 ? ", last write torn" : ""));
        TFileTestFolder folder;
        CopyTemplate(FTemplate, folder);
        TFaultFileSystem files(folder.Path());
        bool succeeded = false;
        {
          TCrashEngine engine(folder.Path());
          OpenCursors(engine, step);
          files.CrashAtChange(point);
          succeeded = RunStep(engine, step) == 0 && !files.Dead();
          files.Crash(torn);
          engine.Abandon();
        }
        files.Reset();
        ExpectBeforeOrAfter(folder.Path(), step, succeeded);
        if (HasFailure()) return;
      }
    }
  }

  // What each change of the step counted last is, for the failure messages.
  std::string Change(int64_t N) const {
    return N < static_cast<int64_t>(FDescriptions.size()) ? FDescriptions[N] : "after the step";
  }

  TFileTestFolder FTemplate;
  TFileTestFolder FBackups;
  std::vector<std::string> FDescriptions;
};

TEST_P(CrashRecoveryTest, ACrashAtAnyFileOperationLeavesEachTableBeforeOrAfterTheStep) {
  CrashAtEveryChange();
}

// The same over the emptied journal of an earlier flush larger than the step's: the step's journal
// is written over part of it.
class CrashOverLeftoverJournalTest : public CrashRecoveryTest {
 protected:
  void SetUp() override {
    CrashRecoveryTest::SetUp();
    TCrashEngine engine(FTemplate.Path());
    engine.CreateTable("delta");
    for (int32_t id = 1; id <= 200; ++id) engine.Append("delta", CrashRow(id));
    engine.CloseCursor("delta");
    // One flush that rewrites every record: its journal holds most of the table.
    engine.Cursor("delta", true);
    for (int32_t id = 1; id <= 200; ++id) engine.Modify("delta", id, CrashRow(id, 1));
    engine.Cursor("delta", true).DataTable()->FlushBuffers(false, false, false, false, false);
    engine.CloseCursor("delta");
    ASSERT_GT(std::filesystem::file_size(FTemplate / "arca.jnl"), 20000u);
  }
};

TEST_P(CrashOverLeftoverJournalTest, ACrashAtAnyFileOperationLeavesEachTableBeforeOrAfterTheStep) {
  CrashAtEveryChange();
}

// The same steps with a file error in place of the crash.
class FileErrorTest : public CrashRecoveryTest {};

TEST_P(FileErrorTest, AStepFailingThroughAFileErrorLeavesTheTableFilesAsBefore) {
  const TStep& step = GetParam();
  const int64_t changes = CountChanges(step);
  for (int64_t point = 0; point < changes; ++point) {
    const int32_t error = point % 2 == 0 ? EIO : ENOSPC;
    SCOPED_TRACE("error " + std::to_string(error) + " at change " + std::to_string(point) + " of " +
                 std::to_string(changes) + " (" + Change(point) + ")");
    TFileTestFolder folder;
    CopyTemplate(FTemplate, folder);
    TFaultFileSystem files(folder.Path());
    bool succeeded = false;
    {
      TCrashEngine engine(folder.Path());
      OpenCursors(engine, step);
      const auto bytes = TableFiles(folder.Path());
      files.FailChange(point, error);
      const TEngineErrorCode code = RunStep(engine, step);
      EXPECT_TRUE(files.FailureInjected());
      succeeded = code == 0;
      if (succeeded) {
        // Only the folder sync that follows a rename or delete goes unreported: the step's own
        // sync of the folder comes after it. A swap that already removed a file is finished
        // instead of failing.
        if (step.Kind != TStepKind::FileSwap) {
          EXPECT_EQ("folder sync", Change(point)) << "the step reported success";
        }
      } else {
        if (step.Kind == TStepKind::Transaction && engine.Directory().InTransaction())
          engine.Directory().RollbackTransaction();
        EXPECT_EQ("", Differences(bytes, TableFiles(folder.Path())));
        // The process goes on with the tables as they were; an exclusive table keeps the writes
        // whose flush failed in its caches.
        const TModels before = Before();
        const TModels after = After(step);
        for (const std::string& table : kTables) {
          TCrashModel rows;
          try {
            rows = engine.Read(table);
          } catch (const std::exception& e) {
            ADD_FAILURE() << table << " cannot be read: " << e.what();
            continue;
          }
          if (step.Kind == TStepKind::ExclusiveFlush) {
            EXPECT_TRUE(rows == before.at(table) || rows == after.at(table)) << table;
          } else {
            EXPECT_EQ(before.at(table), rows) << table;
          }
          EXPECT_EQ("", engine.Verify(table));
        }
      }
    }
    files.Reset();
    ExpectBeforeOrAfter(folder.Path(), step, succeeded);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Commits, CrashRecoveryTest, ::testing::ValuesIn(CommitSteps()), StepName);
INSTANTIATE_TEST_SUITE_P(SharedWrites, CrashRecoveryTest, ::testing::ValuesIn(SharedWriteSteps()),
                         StepName);
INSTANTIATE_TEST_SUITE_P(FileSwaps, CrashRecoveryTest, ::testing::ValuesIn(FileSwapSteps()),
                         StepName);
INSTANTIATE_TEST_SUITE_P(Maintenance, CrashRecoveryTest, ::testing::ValuesIn(MaintenanceSteps()),
                         StepName);
INSTANTIATE_TEST_SUITE_P(IndexRestore, CrashRecoveryTest, ::testing::ValuesIn(IndexRestoreSteps()),
                         StepName);
INSTANTIATE_TEST_SUITE_P(Commits, CrashOverLeftoverJournalTest, ::testing::ValuesIn(CommitSteps()),
                         StepName);
INSTANTIATE_TEST_SUITE_P(SharedWrites, CrashOverLeftoverJournalTest,
                         ::testing::ValuesIn(SharedWriteSteps()), StepName);
INSTANTIATE_TEST_SUITE_P(FileSwaps, CrashOverLeftoverJournalTest,
                         ::testing::ValuesIn(FileSwapSteps()), StepName);
INSTANTIATE_TEST_SUITE_P(Commits, FileErrorTest, ::testing::ValuesIn(CommitSteps()), StepName);
INSTANTIATE_TEST_SUITE_P(SharedWrites, FileErrorTest, ::testing::ValuesIn(SharedWriteSteps()),
                         StepName);
INSTANTIATE_TEST_SUITE_P(FileSwaps, FileErrorTest, ::testing::ValuesIn(FileSwapSteps()), StepName);
INSTANTIATE_TEST_SUITE_P(IndexRestore, FileErrorTest, ::testing::ValuesIn(IndexRestoreSteps()),
                         StepName);

}  // namespace
}  // namespace arca::test_support

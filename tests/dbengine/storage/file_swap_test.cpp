// File swaps: renames and deletes as one unit, undone at once when a rename fails, finished by
// the recovery of the journal when cut short, and the same steps in the in-memory database.
#include "dbengine/storage/file_swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/storage/commit_journal.h"
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/lock_file.h"
#include "tests/dbengine/support/data_directory_fixture.h"

namespace arca::test_support {
namespace {

class FileSwapTest : public DataDirectoryTest {
 protected:
  void Put(const std::string& Name, const std::string& Text) {
    std::ofstream(FilePath(Name), std::ios::binary | std::ios::trunc) << Text;
  }
  // The file's text, "-" when it does not exist.
  std::string Text(const std::string& Name) const {
    std::ifstream stream(FilePath(Name), std::ios::binary);
    if (!stream) return "-";
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  // A swap journal as a process killed after StepsDone steps leaves it.
  void PutSwapJournal(const std::vector<TFileSwapStep>& Steps, uint32_t StepsDone) const {
    std::vector<uint8_t> image;
    BeginJournalImage(image);
    AppendJournalInt32(image, static_cast<uint32_t>(Steps.size()));
    for (const TFileSwapStep& step : Steps) {
      AppendJournalName(image, step.From);
      AppendJournalName(image, step.To);
    }
    EndJournalImage(image, kJournalSwap);
    StoreFieldValue<uint32_t>(image.data() + 24, StepsDone);
    StoreFieldValue<uint32_t>(image.data() + 28, ~StepsDone);
    std::ofstream(FilePath(kCommitJournalFileName), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  }
  uintmax_t JournalSize() const {
    return std::filesystem::file_size(FilePath(kCommitJournalFileName));
  }
};

TEST_F(FileSwapTest, RenamesReplaceAndDeletesRemoveInOrder) {
  TDataDirectory& folder = OpenFolder(*FSession);
  Put("t.dat", "old data");
  Put("t.idx", "old index");
  Put("new.dat", "new data");
  Put("new.idx", "new index");
  SwapFiles(folder, {{FilePath("t.dat"), FilePath("t.dbk")},
                     {FilePath("new.dat"), FilePath("t.dat")},
                     {FilePath("new.idx"), FilePath("t.idx")},
                     {"", FilePath("t.dbk")},
                     {"", FilePath("absent.dat")}});
  EXPECT_EQ("new data", Text("t.dat"));
  EXPECT_EQ("new index", Text("t.idx"));
  for (const char* gone : {"new.dat", "new.idx", "t.dbk"}) EXPECT_EQ("-", Text(gone)) << gone;
  EXPECT_EQ(0u, JournalSize());
}

TEST_F(FileSwapTest, AMissingSourceChangesNothingAndAFailedRenameIsUndone) {
  TDataDirectory& folder = OpenFolder(*FSession);
  Put("a.dat", "a");
  Put("b.dat", "b");
  EXPECT_EQ(ARCA_OSENOENT, ErrorCodeOf([&] {
              SwapFiles(folder, {{FilePath("a.dat"), FilePath("c.dat")},
                                 {FilePath("missing.dat"), FilePath("b.dat")}});
            }));
  EXPECT_EQ("a", Text("a.dat"));
  // The second rename goes into a folder that does not exist: the first is renamed back.
  EXPECT_NE(0, ErrorCodeOf([&] {
              SwapFiles(folder, {{FilePath("a.dat"), FilePath("c.dat")},
                                 {FilePath("b.dat"), FilePath("nowhere/b.dat")}});
            }));
  EXPECT_EQ("a", Text("a.dat"));
  EXPECT_EQ("b", Text("b.dat"));
  EXPECT_EQ("-", Text("c.dat"));
  EXPECT_EQ(0u, JournalSize());
}

// A swap journal left by a process killed between two steps is finished by the next opener,
// whether or not the step after the recorded count was done already.
TEST_F(FileSwapTest, RecoveryFinishesASwapCutShort) {
  for (const bool stepDone : {false, true}) {
    SCOPED_TRACE(stepDone ? "killed after a step, before counting it" : "killed between steps");
    Put("t.dat", stepDone ? "new data" : "old data");
    Put("t.idx", "old index");
    Put("t.blb", "old blobs");
    if (!stepDone) Put("new.dat", "new data");
    Put("new.idx", "new index");
    // One step counted as done.
    PutSwapJournal({{"", FilePath("t.blb")},
                    {FilePath("new.dat"), FilePath("t.dat")},
                    {FilePath("new.idx"), FilePath("t.idx")}},
                   1);

    TDataDirectory& folder = OpenFolder(*FSession);
    folder.Locks().CommitJournal().RecoverIfHot();
    EXPECT_EQ("new data", Text("t.dat"));
    EXPECT_EQ("new index", Text("t.idx"));
    EXPECT_EQ("-", Text("new.dat"));
    EXPECT_EQ("-", Text("new.idx"));
    // Step 0 was counted as done: recovery does not repeat it.
    EXPECT_EQ("old blobs", Text("t.blb"));
    EXPECT_EQ(0u, JournalSize());
    std::filesystem::remove(FilePath("t.blb"));
  }
}

// The recorded count can lag behind: a later step that visibly ran (its source gone, its target
// there) means every step before it ran, even when one of them named a file a later step made.
TEST_F(FileSwapTest, RecoveryDoesNotRepeatStepsALaggingCountMissed) {
  // Old table aside, new one in: both steps ran, only the first delete was counted.
  Put("t.dat", "new data");
  Put("t.dup", "old data");
  PutSwapJournal({{"", FilePath("t.dup")},
                  {FilePath("t.dat"), FilePath("t.dup")},
                  {FilePath("new.dat"), FilePath("t.dat")}},
                 1);

  TDataDirectory& folder = OpenFolder(*FSession);
  folder.Locks().CommitJournal().RecoverIfHot();
  EXPECT_EQ("new data", Text("t.dat"));
  EXPECT_EQ("old data", Text("t.dup"));
  EXPECT_EQ(0u, JournalSize());
}

TEST_F(FileSwapTest, TableRenameAndDeleteMoveAllThreeFiles) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Customer", true);
  CreateClosed(folder, "Other");
  EXPECT_EQ(ARCA_OSEACCES,
            ErrorCodeOf([&] { folder.RenameDataTable("Customer", folder, "Other", false); }));
  EXPECT_NE("-", Text("Customer.blb"));
  folder.RenameDataTable("Customer", folder, "Moved", false);
  for (const char* name : {"Moved.dat", "Moved.idx", "Moved.blb"}) EXPECT_NE("-", Text(name));
  for (const char* name : {"Customer.dat", "Customer.idx", "Customer.blb"})
    EXPECT_EQ("-", Text(name));
  folder.DeleteDataTable("Moved");
  for (const char* name : {"Moved.dat", "Moved.idx", "Moved.blb"}) EXPECT_EQ("-", Text(name));
  EXPECT_EQ(ARCA_OSENOENT, ErrorCodeOf([&] { folder.DeleteDataTable("Moved"); }));
  EXPECT_EQ(0u, JournalSize());
}

TEST_F(FileSwapTest, InMemoryFilesSwapWithoutAJournal) {
  TDataDirectory& folder = OpenFolder(*FSession, true);
  CreateClosed(folder, "Customer");
  CreateClosed(folder, "Other");
  const std::string directory = folder.Directory();
  SwapFiles(folder, {{directory + "Customer.dat", directory + "Other.dat"},
                     {"", directory + "Customer.idx"}});
  EXPECT_TRUE(FileExists(Engine(), directory + "Other.dat", true, false));
  EXPECT_FALSE(FileExists(Engine(), directory + "Customer.dat", true, false));
  EXPECT_FALSE(FileExists(Engine(), directory + "Customer.idx", true, false));
}

}  // namespace
}  // namespace arca::test_support

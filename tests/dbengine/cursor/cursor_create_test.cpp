/*
 * Creates tables through TDataCursor::CreateTable and checks the outcome, once in a disk folder
 * and once in a memory folder. Each test takes an unopened, exclusive cursor from NewCursor and
 * passes a definition set to Create, which turns an engine error into its code so that it can be
 * compared with 0 or an expected refusal. Whether the cursor stays open afterwards depends on
 * LeaveOpen. Closed cursors are reopened to read back what was stored, and DataFileExists shows
 * whether a refused creation left a file behind.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/text_index_words.h"
#include "dbengine/storage/io/file_registry.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/data_directory_fixture.h"
#include "tests/dbengine/support/table_definitions_fixture.h"

namespace arca::test_support {
namespace {

class CursorCreateTest : public DataDirectoryTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DataDirectoryTest::SetUp();
    FDirectory = &OpenFolder(*FSession, GetParam());
  }

  // The cursor is exclusive because CreateTable refuses a shared one with ARCA_NEEDEXCLACCESS. It
  // is not opened here, since an open cursor is refused as well.
  std::unique_ptr<TDataCursor> NewCursor(const std::string& Name) {
    auto cursor = std::make_unique<TDataCursor>(*FDirectory);
    cursor->SetTableName(Name);
    cursor->SetExclusive(true);
    return cursor;
  }

  // CreateTable with the set's definitions and the given full-text parameters; the engine error
  // code, 0 on success.
  static uint16_t Create(TDataCursor& Cursor, TTableDefinitionSet& Set, bool LeaveOpen,
                         const platform::TStringList* StopWords = nullptr,
                         const TCharSet& SpaceChars = {}, const TCharSet& IncludeChars = {},
                         bool Overwrite = false) {
    // Only engine errors become a return value. Any other exception leaves this function and fails
    // the calling test.
    try {
      const TNewTableParams& p = Set.Params;
      Cursor.CreateTable(p.LocaleID, p.UserMajorVersion, p.UserMinorVersion, p.Encrypted,
                         p.Password, p.Description, p.IndexPageSize, p.BlobBlockSize,
                         p.LastAutoIncID, StopWords, SpaceChars, IncludeChars, Overwrite,
                         Set.Fields, Set.NumberOfIndexes, Set.Indexes, LeaveOpen);
      return 0;
    } catch (const EArcaEngineError& error) {
      return error.ErrorCode();
    }
  }

  // GetParam() goes to OpenFolder and to this lookup alike, so the file is looked for in the same
  // kind of storage in which the table is created.
  bool DataFileExists(const std::string& Name) {
    return FileExists(Engine(), FDirectory->Directory() + Name + Engine().DataExtension(),
                      GetParam(), false);
  }

  // Not owned: it points at the directory to which OpenFolder returned a reference.
  TDataDirectory* FDirectory = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Folders, CursorCreateTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

TEST_P(CursorCreateTest, ClosedAfterCreationWithTheDefaultTextParametersStored) {
  auto cursor = NewCursor("Fresh");
  TTableDefinitionSet set = SmallTableDefinitions();
  ASSERT_EQ(Create(*cursor, set, false), 0);
  EXPECT_FALSE(cursor->IsOpen());
  // This is false although the table opens by name just below, so with these arguments the call
  // does not tell whether a closed table exists.
  EXPECT_FALSE(FDirectory->DataTableExists("Fresh", true, false));

  cursor->SetExclusive(false);
  cursor->OpenCursor(false, false);
  EXPECT_EQ(cursor->FieldCount(), 3);
  // A non-zero root page shows that the text parameters have been stored. The next test still
  // finds 0 while its cursor is open after the creation.
  EXPECT_NE(cursor->DataTable()->GetDataRootPageNumber(kTextIndexPos), 0);
  // Create passed a null stop word list and two empty character sets, and each of them selects the
  // engine's default.
  EXPECT_EQ(cursor->TextStopWords().Count(), 22);
  EXPECT_EQ(cursor->TextSpaceChars(), GetDefaultTextIndexSpaceChars());
  EXPECT_EQ(cursor->TextIncludeChars(), GetDefaultTextIndexIncludeChars());
}

TEST_P(CursorCreateTest, LeftOpenOnTheNewTableWithTheGivenTextParameters) {
  auto cursor = NewCursor("Kept");
  TTableDefinitionSet set = EveryKindDefinitions();
  platform::TStringList stopWords;
  stopWords.Add("ZEBRA");
  stopWords.Add("APPLE");
  const TCharSet space = StrToCharSet(" ,");
  ASSERT_EQ(Create(*cursor, set, true, &stopWords, space), 0);
  ASSERT_TRUE(cursor->IsOpen());
  EXPECT_EQ(cursor->FieldCount(), 20);
  EXPECT_EQ(cursor->IndexCount(), 6);
  EXPECT_EQ(cursor->IndexPageSize(), 4096);
  EXPECT_EQ(cursor->LocaleID(), 0x0410);
  EXPECT_EQ(cursor->LastAutoIncID(), 41);
  // In memory until the cursor closes.
  EXPECT_EQ(cursor->TextStopWords().Count(), 2);
  EXPECT_EQ(cursor->DataTable()->GetDataRootPageNumber(kTextIndexPos), 0);
  cursor->CloseCursor(false);

  cursor->SetExclusive(false);
  cursor->OpenCursor(false, false);
  ASSERT_EQ(cursor->TextStopWords().Count(), 2);
  // The words were added as ZEBRA, APPLE and come back with APPLE first, so callers cannot rely on
  // the order of insertion.
  EXPECT_EQ(cursor->TextStopWords().Strings(0), "APPLE");
  EXPECT_EQ(cursor->TextSpaceChars(), space);
  EXPECT_EQ(cursor->TextIncludeChars(), GetDefaultTextIndexIncludeChars());
}

TEST_P(CursorCreateTest, GuardsRefuseBeforeAnyFileIsMade) {
  TTableDefinitionSet set = SmallTableDefinitions();
  auto shared = NewCursor("Guarded");
  shared->SetExclusive(false);
  EXPECT_EQ(Create(*shared, set, false), ARCA_NEEDEXCLACCESS);

  auto readOnly = NewCursor("Guarded");
  readOnly->SetReadOnly(true);
  EXPECT_EQ(Create(*readOnly, set, false), ARCA_OSEACCES);
  EXPECT_FALSE(DataFileExists("Guarded"));

  // A cursor open on a table creates nothing, neither over its own table nor elsewhere.
  auto open = NewCursor("Guarded");
  ASSERT_EQ(Create(*open, set, true), 0);
  // Create takes the set by non-const reference, so a further attempt starts from fresh
  // definitions instead of those an earlier call has handled.
  set = SmallTableDefinitions();
  // Overwrite is true here, which shows that it does not lift the guard against an open cursor.
  EXPECT_EQ(Create(*open, set, true, nullptr, {}, {}, true), ARCA_TABLEOPEN);
  EXPECT_TRUE(open->IsOpen());
  EXPECT_EQ(open->FieldCount(), 3);
}

TEST_P(CursorCreateTest, ExistingTablesAndRefusedDefinitions) {
  auto first = NewCursor("Taken");
  TTableDefinitionSet set = SmallTableDefinitions();
  ASSERT_EQ(Create(*first, set, true), 0);

  // The different case is deliberate: "taken" must meet the existing "Taken", in memory as well as
  // on disk.
  auto second = NewCursor("taken");
  set = SmallTableDefinitions();
  EXPECT_EQ(Create(*second, set, false), ARCA_TABLEEXISTS);
  set = SmallTableDefinitions();
  // Overwrite gets past ARCA_TABLEEXISTS, but the first cursor still has the table open. The same
  // call succeeds once that cursor is closed.
  EXPECT_EQ(Create(*second, set, false, nullptr, {}, {}, true), ARCA_OSEACCES);
  first->CloseCursor(false);
  set = SmallTableDefinitions();
  EXPECT_EQ(Create(*second, set, false, nullptr, {}, {}, true), 0);

  // The message names the cursor's error table name.
  auto named = NewCursor("Other");
  named->SetErrorTableName("Shown");
  set = SmallTableDefinitions();
  // RecordID is the name of a pseudo field, so a table may not define a field with it.
  set.Fields[0].FieldName = "RecordID";
  try {
    // Called directly because Create returns just the code, while this test also needs the table
    // name carried by the error.
    named->CreateTable(0, 0, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, set.Fields,
                       set.NumberOfIndexes, set.Indexes, false);
    ADD_FAILURE() << "no error";
  } catch (const EArcaEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), ARCA_INVALIDFIELDNAME);
    EXPECT_EQ(error.ErrorTableName(), "Shown");
  }
  EXPECT_FALSE(named->IsOpen());
  EXPECT_FALSE(DataFileExists("Other"));
}

}  // namespace
}  // namespace arca::test_support

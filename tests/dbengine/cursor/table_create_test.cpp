/*
 * Creates tables from definition sets and checks the files, headers and errors that result. The
 * fixture runs each parameterized test twice, on a disk folder and on an in-memory one, and turns
 * engine exceptions into codes that tests can compare. Invalid sets are made by changing one thing
 * in a small valid set; valid ones are created, closed, opened again and read back field by field
 * and index by index. Tests on leftovers confirm that a failed creation leaves no table behind.
 * The last test covers the defaults for the full-text index parameters and needs no folder.
 */
#include "dbengine/cursor/table_create.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/text_index_words.h"
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/locale/locale_string_list.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/data_directory_fixture.h"
#include "tests/dbengine/support/table_definitions_fixture.h"

namespace arca::test_support {
namespace {

class TableCreateTest : public DataDirectoryTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool InMemory() const { return GetParam(); }
  TDataDirectory& Folder() { return OpenFolder(*FSession, InMemory()); }

  // Returns the table open, so the caller has to close it in the same folder. The name serves both
  // for the files and for the table name in errors.
  TDataTable* CreateFrom(TDataDirectory& Directory, const std::string& Name,
                         TTableDefinitionSet& Set, bool Overwrite = false) {
    TNewTableTarget target;
    target.TableName = Name;
    target.ErrorTableName = Name;
    return CreateTableFiles(Directory, target, Set.Params, Overwrite, Set.Fields,
                            Set.NumberOfIndexes, Set.Indexes);
  }

  // The engine error code of Create, 0 when it succeeds (the table is then closed again).
  uint16_t CreateCode(TDataDirectory& Directory, const std::string& Name, TTableDefinitionSet& Set,
                      bool Overwrite = false) {
    try {
      TDataTable* table = CreateFrom(Directory, Name, Set, Overwrite);
      // Left open, the table would count as in use, and overwriting it later would fail with
      // ARCA_OSEACCES.
      Directory.CloseDataTable(table, true, false, false, false);
      return 0;
    } catch (const EArcaEngineError& error) {
      // Kept for the tests that look at the names in the error. A later success does not clear it,
      // so it is meaningful only right after a nonzero code. Exceptions of other types pass
      // through and fail the test.
      FLastError = error;
      return error.ErrorCode();
    }
  }

  // Which of the table's three files exist.
  std::vector<std::string> TableFiles(TDataDirectory& Directory, const std::string& Name) {
    std::vector<std::string> found;
    for (const std::string* extension :
         {&Engine().DataExtension(), &Engine().IndexExtension(), &Engine().BlobExtension()}) {
      // The name is joined to the folder without a separator, so Directory() has to end in one.
      // FileExists is told whether the folder is in memory, which lets the same check serve both
      // kinds.
      const std::string file = Directory.Directory() + Name + *extension;
      if (FileExists(Engine(), file, InMemory(), false)) found.push_back(file);
    }
    return found;
  }

  // Every entry of the test folder but the lock file.
  std::vector<std::string> FolderEntries() const {
    // Reads the real folder on disk, so it says nothing about tables held in memory.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path()))
      if (entry.path().filename() != "arca.lck") entries.push_back(entry.path().filename());
    return entries;
  }

  std::optional<EArcaEngineError> FLastError;
};

// The parameter is the in-memory flag; the suffix names the folder kind in the test output.
INSTANTIATE_TEST_SUITE_P(Folders, TableCreateTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

// Change is applied to a fresh valid set, and Code is the error that creating the changed set must
// raise.
struct TInvalidCase {
  const char* Name;
  std::function<void(TTableDefinitionSet&)> Change;
  uint16_t Code;
};

std::vector<TInvalidCase> InvalidCases() {
  // Replaces all fields by count fields of one type, numbered from 1, and drops the indexes, which
  // would otherwise refer to fields that are gone and could fail first. The cases capture this
  // lambda by value because they are returned and run after this function has ended.
  auto fields = [](TTableDefinitionSet& set, size_t count, uint8_t type, uint16_t length) {
    set.Fields.clear();
    set.NumberOfIndexes = 0;
    set.Indexes = TIndexDefinitions{};
    for (size_t i = 0; i < count; ++i)
      set.Fields.push_back(MakeField(static_cast<int16_t>(i + 1), "F" + std::to_string(i + 1), type,
                                     type == dtBlob ? stMemo : 0, length));
  };
  return {
      {"blank password",
       [](auto& s) {
         s.Params.Encrypted = true;
         // Blanks alone do not count as a password, so an encrypted table is refused just as with
         // none.
         s.Params.Password = "   ";
       },
       ARCA_INVALIDPASSWORD},
      {"password of 129 characters",
       [](auto& s) {
         // Static, so the text outlives this call even if Params only refers to it.
         static const std::string password(129, 'p');
         s.Params.Encrypted = true;
         s.Params.Password = password;
       },
       ARCA_INVALIDPASSWORD},
      {"locale without tables", [](auto& s) { s.Params.LocaleID = 0x7FFF; }, ARCA_CANNOTLOADLDDRV},
      {"no fields", [fields](auto& s) { fields(s, 0, dtInteger, 0); }, ARCA_FLDLIMIT},
      {"1025 fields", [fields](auto& s) { fields(s, 1025, dtInteger, 0); }, ARCA_FLDLIMIT},
      {"page size 1000", [](auto& s) { s.Params.IndexPageSize = 1000; }, ARCA_INDEXLIMIT},
      {"page size 16385", [](auto& s) { s.Params.IndexPageSize = 16385; }, ARCA_INDEXLIMIT},
      {"31 secondary indexes", [](auto& s) { s.NumberOfIndexes = 31; }, ARCA_INDEXLIMIT},
      {"BLOB block size 56", [](auto& s) { s.Params.BlobBlockSize = 56; }, ARCA_BLOBLIMIT},
      {"BLOB block size 65537", [](auto& s) { s.Params.BlobBlockSize = 65537; }, ARCA_BLOBLIMIT},
      {"empty field name", [](auto& s) { s.Fields[1].FieldName = "  "; }, ARCA_INVALIDFIELDNAME},
      {"field named recordid", [](auto& s) { s.Fields[1].FieldName = "recordid"; },
       ARCA_INVALIDFIELDNAME},
      {"field named RecordHash in blanks", [](auto& s) { s.Fields[1].FieldName = " RecordHash "; },
       ARCA_INVALIDFIELDNAME},
      {"field name starting with a digit", [](auto& s) { s.Fields[1].FieldName = "1NAME"; },
       ARCA_INVALIDFIELDNAME},
      {"field names equal but for case", [](auto& s) { s.Fields[2].FieldName = " name"; },
       ARCA_INVALIDFIELDNAME},
      {"field number twice", [](auto& s) { s.Fields[2].FieldNum = 2; }, ARCA_INVALIDFLDTYPE},
      {"data type 0", [](auto& s) { s.Fields[0].DataType = 0; }, ARCA_INVALIDFLDTYPE},
      {"data type 13", [](auto& s) { s.Fields[0].DataType = 13; }, ARCA_INVALIDFLDTYPE},
      {"string of length 0", [](auto& s) { s.Fields[1].Length = 0; }, ARCA_INVALIDFLDTYPE},
      {"string of length 513", [](auto& s) { s.Fields[1].Length = 513; }, ARCA_INVALIDFLDTYPE},
      {"wide string of length 257",
       [](auto& s) {
         s.Fields[1].SubType = stWideChar;
         // A narrow string may have up to 512 characters, so 257 is refused only because the field
         // is wide.
         s.Fields[1].Length = 257;
       },
       ARCA_INVALIDFLDTYPE},
      {"bytes of length 0", [](auto& s) { s.Fields.push_back(MakeField(4, "RAW", dtBytes, 0, 0)); },
       ARCA_INVALIDFLDTYPE},
      {"integer default that is no number", [](auto& s) { s.Fields[0].Default = "abc"; },
       ARCA_INVALIDVCHKSTRUCT},
      {"impossible date minimum",
       [](auto& s) {
         // The small set has three fields, so the new one is number 4 at position 3. February 30
         // has the form of a date but is not one.
         s.Fields.push_back(MakeField(4, "DAY", dtDate));
         s.Fields[3].Minimum = "2019-02-30";
       },
       ARCA_INVALIDVCHKSTRUCT},
      {"BLOB default", [](auto& s) { s.Fields[2].Default = "x"; }, ARCA_INVALIDVCHKSTRUCT},
      {"default of 101 characters", [](auto& s) { s.Fields[1].Default = std::string(101, 'd'); },
       ARCA_INVALIDVCHKSTRUCT},
      {"BLOB compression 10", [](auto& s) { s.Fields[2].Compression = 10; }, ARCA_INVALIDFLDTYPE},
      {"compression of an integer", [](auto& s) { s.Fields[0].Compression = 1; },
       ARCA_INVALIDFLDTYPE},
      {"computed field", [](auto& s) { s.Fields[0].ExpressionField = true; }, ARCA_INVALIDFLDTYPE},
      {"record above 65534 bytes", [fields](auto& s) { fields(s, 128, dtString, 512); },
       ARCA_RECTOOBIG},
      {"257 BLOB fields", [fields](auto& s) { fields(s, 257, dtBlob, 0); }, ARCA_BLOBLIMIT},
      {"empty secondary index name", [](auto& s) { s.Indexes[1].IndexName = " "; },
       ARCA_INVALIDINDEXNAME},
      {"index name starting with a digit", [](auto& s) { s.Indexes[1].IndexName = "9Name"; },
       ARCA_INVALIDINDEXNAME},
      {"index names equal but for case",
       [](auto& s) {
         // The count has to go up as well, or position 2 would not belong to the set. The trailing
         // blank in "byname " does not make the name differ from "ByName".
         s.NumberOfIndexes = 2;
         s.Indexes[2] = MakeIndex("byname ", {1});
       },
       ARCA_INDEXEXISTS},
      {"gap in the key fields",
       [](auto& s) {
         // Field number 0 stands between two real ones, so the key fields do not follow each other
         // without a break.
         s.Indexes[1] = MakeIndex("ByName", {2, 0, 1});
       },
       ARCA_INVALIDIDXDESC},
      {"unknown key field", [](auto& s) { s.Indexes[kPrimaryIndexPos] = MakeIndex("", {9}); },
       ARCA_INVALIDIDXDESC},
      {"BLOB key field", [](auto& s) { s.Indexes[1] = MakeIndex("ByNotes", {3}); },
       ARCA_SEARCHCOLREQD},
      {"secondary index without key fields", [](auto& s) { s.Indexes[1] = MakeIndex("X", {}); },
       ARCA_INVALIDKEY},
      {"key longer than a third of the page",
       [](auto& s) {
         // The key takes 400 characters, a terminator and a presence byte, 402 bytes, and being
         // unique adds no record ID. That is more than a third of any page below 1206 bytes.
         s.Fields[1].Length = 400;
         s.Indexes[1].KeyUnique = true;
       },
       ARCA_INVALIDKEY},
      {"integer in the full-text index",
       [](auto& s) {
         // Field 3, a BLOB, may be in the full-text index; the integer field 1 after it causes the
         // refusal, so fields past the first are checked too.
         s.Indexes[kTextIndexPos] = MakeIndex("", {3, 1});
       },
       ARCA_SEARCHCOLREQD},
      {"RecordID in the full-text index",
       [](auto& s) { s.Indexes[kTextIndexPos] = MakeIndex("", {kRecordIDKeyField}); },
       ARCA_SEARCHCOLREQD},
      {"unknown field in the full-text index",
       [](auto& s) {
         // A field number that does not exist gets another code than an existing field of an
         // unsuitable type.
         s.Indexes[kTextIndexPos] = MakeIndex("", {3, 8});
       },
       ARCA_INVALIDIDXDESC},
  };
}

TEST_P(TableCreateTest, InvalidDefinitionsRaiseTheirCodesAndLeaveNoFiles) {
  // The case of the missing locale means something only if this locale really has no tables.
  ASSERT_FALSE(IsLocaleInstalled(0x7FFF));
  TDataDirectory& directory = Folder();
  for (const TInvalidCase& invalid : InvalidCases()) {
    SCOPED_TRACE(invalid.Name);
    // Each case starts from a new set, so no change carries over into the next one.
    TTableDefinitionSet set = SmallTableDefinitions();
    invalid.Change(set);
    EXPECT_EQ(CreateCode(directory, "Refused", set), invalid.Code);
    // The table must be absent both as files and in the folder's own view of its tables, asked for
    // below.
    EXPECT_TRUE(TableFiles(directory, "Refused").empty());
    EXPECT_FALSE(directory.DataTableExists("Refused", true, false));
    if (!InMemory()) {
      EXPECT_TRUE(FolderEntries().empty());
    }
  }
  // The unchanged definitions pass, so each case failed for its own change.
  TTableDefinitionSet set = SmallTableDefinitions();
  EXPECT_EQ(CreateCode(directory, "Refused", set), 0);
}

TEST_P(TableCreateTest, ErrorsNameTheTableTheFieldAndTheIndex) {
  TDataDirectory& directory = Folder();
  TTableDefinitionSet set = SmallTableDefinitions();
  set.Indexes[kPrimaryIndexPos] = MakeIndex("", {1, 0, 2});
  // ASSERT is needed here: had the creation succeeded, FLastError could be empty and reading it
  // would be undefined.
  ASSERT_EQ(CreateCode(directory, "Named", set), ARCA_INVALIDIDXDESC);
  EXPECT_EQ(FLastError->ErrorTableName(), "Named");
  EXPECT_EQ(FLastError->ErrorDatabaseName(), directory.ProperDataDirectoryName());
  // No field has number 0, so the error carries the number itself in place of a name. The index
  // was given no name either and is reported as "Primary".
  EXPECT_EQ(FLastError->ErrorFieldName(), "0");
  EXPECT_EQ(FLastError->ErrorIndexName(), "Primary");

  set = SmallTableDefinitions();
  set.Indexes[kTextIndexPos] = MakeIndex("", {1});
  ASSERT_EQ(CreateCode(directory, "Named", set), ARCA_SEARCHCOLREQD);
  EXPECT_EQ(FLastError->ErrorFieldName(), "ID");
  EXPECT_EQ(FLastError->ErrorIndexName(), "Sys Text");

  set = SmallTableDefinitions();
  // Blanks around a name and its case are ignored, so "  Id " collides with "ID".
  set.Fields[1].FieldName = "  Id ";
  ASSERT_EQ(CreateCode(directory, "Named", set), ARCA_INVALIDFIELDNAME);
  // The first field of the pair is the one refused.
  EXPECT_EQ(FLastError->ErrorFieldName(), "ID");
}

TEST_P(TableCreateTest, ExistingTableIsKeptUnlessOverwritten) {
  TDataDirectory& directory = Folder();
  TTableDefinitionSet first = SmallTableDefinitions();
  ASSERT_EQ(CreateCode(directory, "Twice", first), 0);

  TTableDefinitionSet second = SmallTableDefinitions();
  // One field fewer makes the two definitions easy to tell apart: three fields mean the old table
  // is still there, two mean it was replaced. The full-text index is cleared with the field, since
  // naming a missing field would be an error of its own.
  second.Fields.pop_back();
  second.Indexes[kTextIndexPos] = TIndexDefinition{};
  // The name differs from the existing one only in case and still counts as the same table, on
  // disk as well as in memory.
  EXPECT_EQ(CreateCode(directory, "twice", second), ARCA_TABLEEXISTS);
  TDataTable* table = Open(directory, "Twice");
  EXPECT_EQ(table->FieldCount(), 3);

  // In use by another open: the folder refuses to replace it.
  second = SmallTableDefinitions();
  second.Fields.pop_back();
  second.Indexes[kTextIndexPos] = TIndexDefinition{};
  // Overwrite is allowed here, but the table opened above is still in use. It has to be closed
  // before the same call succeeds.
  EXPECT_EQ(CreateCode(directory, "Twice", second, true), ARCA_OSEACCES);
  Close(directory, table);

  EXPECT_EQ(CreateCode(directory, "Twice", second, true), 0);
  table = Open(directory, "Twice");
  EXPECT_EQ(table->FieldCount(), 2);
  Close(directory, table);
}

using TableCreateFiles = DataDirectoryTest;

TEST_F(TableCreateFiles, FailedFileCreationRemovesTheFilesAlreadyMade) {
  TDataDirectory& directory = OpenFolder(*FSession);
  // A folder in the way of the index file: the data file is made first, then removed again.
  std::filesystem::create_directory(FilePath("Blocked.idx"));
  TTableDefinitionSet set = SmallTableDefinitions();
  TNewTableTarget target;
  target.TableName = "Blocked";
  target.ErrorTableName = "Blocked";
  EXPECT_THROW(CreateTableFiles(directory, target, set.Params, false, set.Fields,
                                set.NumberOfIndexes, set.Indexes),
               EArcaEngineError);
  // Neither the data file made before the failure nor a BLOB file may remain.
  EXPECT_FALSE(std::filesystem::exists(FilePath("Blocked.dat")));
  EXPECT_FALSE(std::filesystem::exists(FilePath("Blocked.blb")));
  EXPECT_FALSE(directory.DataTableExists("Blocked", true, false));
}

TEST_P(TableCreateTest, EveryKindOfFieldAndIndexReadsBackAsDefined) {
  TDataDirectory& directory = Folder();
  TTableDefinitionSet set = EveryKindDefinitions();
  ASSERT_EQ(CreateCode(directory, "Everything", set), 0);
  // The set has BLOB fields, so there is a BLOB file beside the data and index files.
  ASSERT_EQ(TableFiles(directory, "Everything").size(), 3u);

  // Opened again with the header checks.
  TDataTable* table =
      directory.OpenDataTable("Everything", "", false, false, false, false, false, true);
  TDataHeader header;
  table->GetDataHeader(header);
  EXPECT_EQ(header.LocaleID, 0x0410);
  EXPECT_EQ(header.UserMajorVersion, 3);
  EXPECT_EQ(header.UserMinorVersion, 7);
  EXPECT_EQ(header.Description, "every kind");
  EXPECT_EQ(header.IndexPageSize, 4096);
  EXPECT_EQ(header.BlobBlockSize, 1024);
  EXPECT_EQ(header.LastAutoIncID, 41);
  EXPECT_EQ(header.FieldCount, 20);
  EXPECT_EQ(header.BlobFieldCount, 2);
  EXPECT_FALSE(header.Encrypted);

  // Value sizes, in field order, and offsets from 25.
  const std::vector<uint16_t> sizes = {31, 11, 41, 39, 4,  8, 8, 2, 2,  4,
                                       4,  8,  8,  34, 16, 4, 8, 2, 50, 8};
  uint16_t offset = 25;
  for (uint16_t position = 1; position <= 20; ++position) {
    SCOPED_TRACE(position);
    const TFieldDefinition* stored = table->GetFieldDefinitionByPos(static_cast<int16_t>(position));
    const TFieldDefinition& given = set.Fields[position - 1];
    EXPECT_EQ(stored->FieldNum, given.FieldNum);
    EXPECT_EQ(stored->FieldName, given.FieldName);
    EXPECT_EQ(stored->DataType, given.DataType);
    EXPECT_EQ(stored->SubType, given.SubType);
    EXPECT_EQ(stored->Length, given.Length);
    EXPECT_EQ(stored->DataSize, sizes[position - 1]);
    // The set passed in holds the same computed size as the stored definition once the table has
    // been created.
    EXPECT_EQ(given.DataSize, sizes[position - 1]);
    EXPECT_EQ(stored->Offset, offset);
    EXPECT_EQ(stored->Default, given.Default);
    EXPECT_EQ(stored->Minimum, given.Minimum);
    EXPECT_EQ(stored->Maximum, given.Maximum);
    EXPECT_EQ(stored->Compression, given.Compression);
    // Each field takes its value plus a presence byte: the first starts at 25, the second at 25 +
    // 31 + 1 = 57 and the third at 57 + 11 + 1 = 69.
    offset = static_cast<uint16_t>(offset + sizes[position - 1] + 1);
  }
  // The record is rounded up to a multiple of 8. The 20 values take 292 bytes and their presence
  // bytes 20, so the fields end at 25 + 312 = 337 and the record length is 344.
  EXPECT_EQ(header.RecordLength, (offset + 7) / 8 * 8);
  EXPECT_EQ(table->GetFieldDefinitionByPos(10)->Length, 0);
  EXPECT_EQ(table->GetFieldDefinitionByPos(10)->Decimals, 0);
  EXPECT_EQ(table->GetFieldDefinitionByPos(14)->DataDecimals, 2);

  EXPECT_EQ(table->IndexCount(), 6);
  EXPECT_FALSE(table->AutoPrimaryIndex());
  // Secondary indexes start at position 1, so the six that IndexCount reports fill 1 to 6.
  // Positions 0 and 31 lie outside that count and are compared as well.
  for (uint8_t position : {0, 1, 2, 3, 4, 5, 6, 31}) {
    SCOPED_TRACE(static_cast<int>(position));
    EXPECT_EQ(table->GetIndexDefinition(position), set.Indexes[position]);
  }
  // Key sizes: a presence byte per key field, 8 for a decimal, 4 more when not unique.
  EXPECT_EQ(table->GetIndexDefinition(0).KeySize, 5 + 32);
  EXPECT_TRUE(table->GetIndexDefinition(0).KeyUnique);
  EXPECT_EQ(table->GetIndexDefinition(1).KeySize, 32 + 4);
  EXPECT_TRUE(table->GetIndexDefinition(1).KeyCaseInsensitive);
  EXPECT_EQ(table->GetIndexDefinition(2).KeySize, 5 + 5 + 4);
  EXPECT_TRUE(table->GetIndexDefinition(2).KeyDescending);
  EXPECT_EQ(table->GetIndexDefinition(3).KeySize, 9 + 3 + 17 + 4);
  EXPECT_EQ(table->GetIndexDefinition(3).KeyFieldCount, 3);
  EXPECT_TRUE(table->GetIndexDefinition(3).KeyDescendingFields[1]);
  EXPECT_EQ(table->GetIndexDefinition(3).KeyCompressionType, icDuplicateByte);
  EXPECT_EQ(table->GetIndexDefinition(4).KeyCompressionType, icTrailingByte);
  EXPECT_EQ(table->GetIndexDefinition(5).KeyCompressionType, icFull);
  EXPECT_EQ(table->GetIndexDefinition(6).KeySize, 40);
  const TIndexDefinition& text = table->GetIndexDefinition(kTextIndexPos);
  EXPECT_EQ(text.IndexName, "Sys Text");
  EXPECT_EQ(text.KeySize, 68);
  EXPECT_EQ(text.KeyFieldCount, 2);
  EXPECT_EQ(text.KeyCompressionType, icFull);
  EXPECT_TRUE(text.NoKeyStatistics);

  TBlobHeader blobHeader;
  table->GetBlobHeader(blobHeader);
  EXPECT_EQ(blobHeader.NextFreeBlock, 0);
  EXPECT_EQ(table->RecordCount(), 0);
  Close(directory, table);
}

TEST_P(TableCreateTest, TablesAtTheLimitsOpenWithTheirHeadersChecked) {
  TDataDirectory& directory = Folder();
  // The text is 130 characters long with its outer blanks, yet it is accepted, while 129 letters
  // are refused. The blanks around a password therefore do not count towards the limit of 128.
  const std::string password = " " + std::string(128, 'k') + " ";
  TTableDefinitionSet rounded = SmallTableDefinitions();
  // Neither size is refused; both are rounded up and read back below as 1024 and 64. The invalid
  // cases show that 1000 and 56 are too small even so.
  rounded.Params.IndexPageSize = 1020;
  rounded.Params.BlobBlockSize = 60;
  rounded.Params.Encrypted = true;
  rounded.Params.Password = password;
  ASSERT_EQ(CreateCode(directory, "Rounded", rounded), 0);

  TTableDefinitionSet widest = SmallTableDefinitions();
  // The largest page size allowed, as 16385 is refused. The key below needs it, since a key may
  // take no more than a third of a page, here 5461 bytes.
  widest.Params.IndexPageSize = 16384;
  widest.Fields[1].Length = 512;
  widest.Fields.push_back(MakeField(4, "REST", dtString, 0, 506));
  // The same field may appear in a key more than once. Seven times 512 + 2 bytes and once 506 + 2
  // make 3598 + 508 = 4106 bytes of key fields, which is why the last field has that odd length.
  widest.Indexes[1] = MakeIndex("Widest", {2, 2, 2, 2, 2, 2, 2, 4});
  ASSERT_EQ(CreateCode(directory, "Widest", widest), 0);

  TDataTable* table =
      directory.OpenDataTable("Rounded", "", false, false, false, false, false, true);
  EXPECT_EQ(table->IndexPageSize(), 1024);
  EXPECT_EQ(table->BlobBlockSize(), 64);
  EXPECT_TRUE(table->Encrypted());
  EXPECT_EQ(table->GetIndexDefinition(1).KeySize, 21 + 1 + 4);
  Close(directory, table);

  table = directory.OpenDataTable("Widest", "", false, false, false, false, false, true);
  EXPECT_EQ(table->GetIndexDefinition(1).KeySize, kMaxKeySize);
  Close(directory, table);
}

TEST_P(TableCreateTest, TableWithoutBlobFieldsHasNoBlobFile) {
  TDataDirectory& directory = Folder();
  TTableDefinitionSet set = SmallTableDefinitions();
  // The last field is the only BLOB field of the small set, so without it just the data and index
  // files are made.
  set.Fields.pop_back();
  set.Indexes[kTextIndexPos] = TIndexDefinition{};
  ASSERT_EQ(CreateCode(directory, "Plain", set), 0);
  EXPECT_EQ(TableFiles(directory, "Plain").size(), 2u);
}

TEST(NewTableTextIndexParams, DefaultsAndReplacements) {
  const TCharSet empty{};
  TLocaleStringList stopWords;
  // A word already in the list has to disappear, because the call replaces the contents instead of
  // adding to them. The same list serves all three calls below, so leftovers would show in the
  // counts.
  stopWords.Add("stale");
  TCharSet space;
  TCharSet include;
  // A null list asks for the default stop words of the locale, and an empty character set asks for
  // the default set.
  NewTableTextIndexParams(0x0410, nullptr, empty, empty, stopWords, space, include);
  EXPECT_EQ(stopWords.GetLocaleID(), 0x0410);
  EXPECT_EQ(stopWords.Count(), 22);
  EXPECT_EQ(space, GetDefaultTextIndexSpaceChars());
  EXPECT_EQ(include, GetDefaultTextIndexIncludeChars());

  platform::TStringList given;
  given.Add("ZETA");
  given.Add("ALPHA");
  const TCharSet onlyBlank = StrToCharSet(" ");
  NewTableTextIndexParams(0, &given, onlyBlank, empty, stopWords, space, include);
  ASSERT_EQ(stopWords.Count(), 2);
  // The words were given as ZETA, ALPHA, so finding ALPHA first shows that the resulting list is
  // sorted.
  EXPECT_EQ(stopWords.Strings(0), "ALPHA");
  EXPECT_EQ(space, onlyBlank);
  EXPECT_EQ(include, GetDefaultTextIndexIncludeChars());

  // An empty list given: no stop words at all.
  platform::TStringList none;
  // The two character sets change places compared with the call before, which shows that each one
  // falls back to its default independently of the other.
  NewTableTextIndexParams(0, &none, empty, onlyBlank, stopWords, space, include);
  EXPECT_EQ(stopWords.Count(), 0);
  EXPECT_EQ(space, GetDefaultTextIndexSpaceChars());
  EXPECT_EQ(include, onlyBlank);
}

}  // namespace
}  // namespace arca::test_support

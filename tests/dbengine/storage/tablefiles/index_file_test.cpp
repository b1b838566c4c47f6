#include "dbengine/storage/tablefiles/index_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tests/dbengine/support/test_index_table.h"

namespace arca {
namespace {

using test_support::ErrorCodeOf;
using test_support::MakeIndexDefinition;
using test_support::ReadDiskFile;
using test_support::WriteDiskFile;
using Bytes = std::vector<uint8_t>;

// The text slot has a fixed name and no key statistics, and the header check treats a deviation in
// either as corruption. The key field list is empty because no field is indexed yet.
TIndexDefinition TextIndexDefinition() {
  TIndexDefinition definition = MakeIndexDefinition("Sys Text", 68, {}, false, icFull);
  definition.NoKeyStatistics = true;
  return definition;
}

// The index file is built on the table and the table on the engine. TearDown therefore releases
// them in the reverse order, before the base class ends the engine.
class IndexFileTest : public test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    // A fatal failure here keeps the test body from running. TearDown still runs, and resetting
    // the empty pointers does no harm.
    ASSERT_TRUE(FFolder.Valid());
    FTable = std::make_unique<test_support::TTestIndexTable>(Engine());
    FTable->AddField("Name", dtString);
    FTable->AddField("Photo", dtBlob);
    FTable->AddField("Code", dtInteger);
    FTable->AddField("Notes", dtBlob);
    FName = FFolder / "keys.idx";
  }
  void TearDown() override {
    FFile.reset();
    FTable.reset();
    ArcaEngineTest::TearDown();
  }

  // Replaces the file held by the fixture, so references returned by earlier calls are dead
  // afterwards. The name is read from FName at each call, which lets a test switch files by
  // assigning it.
  TIndexFile& NewFile() {
    FFile = std::make_unique<TIndexFile>(*FTable);
    FFile->SetFileName(FName);
    return *FFile;
  }
  // A new file with the automatic primary index, two secondary indexes and the text slot, its
  // header and definitions on disk.
  TIndexFile& CreateFile() {
    TIndexFile& file = NewFile();
    file.CreateFile();
    file.AddPrimaryIndex(AutoPrimaryIndexDefinition());
    file.AddSecondaryIndex(MakeIndexDefinition("ByName", 30, {1}, false, icFull));
    file.AddSecondaryIndex(MakeIndexDefinition("ByCode", 9, {3}));
    file.SetIndexDefinition(kTextIndexPos, TextIndexDefinition());
    // Both writes are forced. They leave the header clean with an update stamp of 1, which later
    // tests rely on when they count header writes or expect no pending change.
    file.WriteHeader(true);
    file.WriteIndexDefinitions(true);
    file.InitializeBuffers();
    return file;
  }
  TIndexFile& OpenFile() {
    TIndexFile& file = NewFile();
    file.OpenFile();
    return file;
  }
  // Pages go out first, then the header and the definitions if they have changed, all while the
  // file is still open. It acts on the file the fixture holds now, not on one a test created
  // itself.
  void CloseFile() {
    FFile->FlushBuffers();
    FFile->WriteHeader(false);
    FFile->WriteIndexDefinitions(false);
    FFile->CloseFile();
  }

  // The caller has to hand the page back with PutBuffer. A failed request is recorded without
  // ending the test, so the result may then be null.
  TPage* GetPage(TIndexFile& file, uint8_t indexPos, int32_t number) {
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(file.GetBuffer(nullptr, indexPos, number, false, kDirectionNone, buffer));
    return static_cast<TPage*>(buffer);
  }

  TFileTestFolder FFolder;
  std::unique_ptr<test_support::TTestIndexTable> FTable;
  std::unique_ptr<TIndexFile> FFile;
  std::string FName;
};

TEST_F(IndexFileTest, HeaderAndDefinitionsSitAtTheirOffsetsAndReadBack) {
  TIndexFile& file = CreateFile();
  // Three changes before the close cost one header write, which brings the stamp from 1 to the 2
  // expected below.
  file.SetRootPageNumber(2, 77);
  file.SetDataRootPageNumber(kTextIndexPos, 5);
  file.SetNextFreePageNumber(3);
  CloseFile();

  const Bytes disk = ReadDiskFile(FName);
  ASSERT_EQ(disk.size(), size_t(kIndexFileHeaderSize));
  EXPECT_EQ(LoadFieldValue<int32_t>(&disk[0]), 2);  // two header writes
  EXPECT_EQ(disk[8], 6);
  uint8_t signature[16];
  MD5DigestToBytes(Engine().SignatureDigest(), signature);
  EXPECT_EQ(std::memcmp(&disk[9], signature, 16), 0);
  EXPECT_EQ(LoadFieldValue<int32_t>(&disk[25]), 3);
  EXPECT_EQ(LoadFieldValue<int32_t>(&disk[29]), 1);
  EXPECT_EQ(disk[33], 2);
  // The page numbers are four bytes each, so the root of slot 2 sits at 34 + 8 = 42 and the data
  // root of slot 31 at 162 + 124 = 286.
  EXPECT_EQ(LoadFieldValue<int32_t>(&disk[34 + 4 * 2]), 77);
  EXPECT_EQ(LoadFieldValue<int32_t>(&disk[162 + 4 * 31]), 5);
  // Slots: 0 the RecordID key, 1 "ByName", 3 to 30 zero, 31 "Sys Text".
  EXPECT_EQ(LoadFieldValue<uint16_t>(&disk[512 + 259]), kRecordIDKeyField);
  EXPECT_EQ(disk[512 + 128], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&disk[512 + 768 + 1]), disk[512 + 768]),
            "ByName");
  EXPECT_EQ(disk[512 + 768 + 129], icFull);
  // Covers bytes 2816 up to 24320. The fatal assertion stops at the first wrong byte instead of
  // reporting thousands.
  for (size_t i = 512 + 3 * 768; i < 512 + 31 * 768; ++i) ASSERT_EQ(disk[i], 0) << i;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&disk[512 + 31 * 768 + 1]), 8), "Sys Text");

  // From here on `file` refers to a destroyed object. The values have to come from disk, and
  // reading them must not mark anything as changed.
  TIndexFile& reopened = OpenFile();
  EXPECT_EQ(reopened.IndexCount(), 2);
  EXPECT_TRUE(reopened.AutoPrimaryIndex());
  EXPECT_EQ(reopened.GetIndexDefinition(1).IndexName, "ByName");
  EXPECT_EQ(reopened.GetIndexDefinition(2).KeyFields[0], 3);
  EXPECT_EQ(reopened.GetIndexDefinition(kTextIndexPos), TextIndexDefinition());
  EXPECT_EQ(reopened.GetRootPageNumber(2), 77);
  EXPECT_EQ(reopened.GetDataRootPageNumber(kTextIndexPos), 5);
  EXPECT_EQ(reopened.GetNextFreePageNumber(), 3);
  EXPECT_EQ(reopened.LastUpdateStamp(), 2);
  EXPECT_FALSE(reopened.HeaderIsDirty());
  EXPECT_FALSE(reopened.IndexesAreDirty());
}

TEST_F(IndexFileTest, PagesGoThroughTheCacheAndSitAfterTheDefinitions) {
  TIndexFile& file = CreateFile();
  // The stored free page number is still 0. With no free page to reuse, the getter answers with
  // the number just past the last page, which is 1 in an empty file.
  EXPECT_EQ(file.GetNextFreePageNumber(), 1);
  TPage* page = GetPage(file, 2, 1);
  EXPECT_EQ(page->KeySize(), 9);
  page->SetPageType(ptRootLeaf);
  int32_t slot = 0;
  for (int i = 1; i <= 3; ++i) {
    uint8_t key[9] = {1, 0, 0, 0, uint8_t(i), 0, 0, 0, uint8_t(i)};
    // InsertKey hands back the position of the new key in `slot`, counted from 1, and the record
    // number is then stored at that position.
    page->InsertKey(key, slot);
    page->SetRecordNumber(slot, i * 10);
  }
  file.PutBuffer(page);
  file.SetRootPageNumber(2, 1);
  // The new page counts towards the size already, before the close has flushed the cache.
  EXPECT_EQ(file.IOBlocksUsed(), 1);
  EXPECT_EQ(file.FileSize(), kIndexFileHeaderSize + 1024);
  CloseFile();

  const Bytes disk = ReadDiskFile(FName);
  ASSERT_EQ(disk.size(), size_t(kIndexFileHeaderSize + 1024));
  EXPECT_EQ(disk[kIndexFileHeaderSize], ptRootLeaf);
  EXPECT_EQ(LoadFieldValue<uint16_t>(&disk[kIndexFileHeaderSize + 1]), 3);
  // An entry takes 9 key bytes and 4 for the record number, 13 in all, after a page header of 13.
  // The second entry thus starts at 26, its varying byte is at 30 and its record number, 20, at
  // 35.
  EXPECT_EQ(disk[kIndexFileHeaderSize + 13 + 13 + 4], 2);  // key 2, byte 4
  EXPECT_EQ(LoadFieldValue<int32_t>(&disk[kIndexFileHeaderSize + 13 + 13 + 9]), 20);

  TIndexFile& reopened = OpenFile();
  page = GetPage(reopened, 2, 1);
  ASSERT_EQ(page->NumberOfKeys(), 3);
  EXPECT_EQ(page->GetRecordNumber(3), 30);
  EXPECT_EQ(page->GetKey(3)[8], 3);
  reopened.PutBuffer(page);
  TBuffer* none = nullptr;
  // ValidPageNumber accepts 0 as "no page", but such a page cannot be fetched, so a request for it
  // counts as corruption.
  EXPECT_EQ(ErrorCodeOf([&] { reopened.GetBuffer(nullptr, 2, 0, false, 0, none); }),
            ARCA_INDEXCORRUPT);
}

TEST_F(IndexFileTest, ACorruptPageOnDiskIsRefusedEveryTime) {
  TIndexFile& file = CreateFile();
  TPage* page = GetPage(file, 1, 1);
  page->SetPageType(ptRootLeaf);
  int32_t slot = 0;
  uint8_t key[30] = {1, 'A'};
  page->InsertKey(key, slot);
  // "ByName" compresses its keys, so its page needs this step after the insertion. The page of the
  // uncompressed "ByCode" above does without it.
  page->AdjustKeyCompression(slot, true, false);
  file.PutBuffer(page);
  CloseFile();

  Bytes disk = ReadDiskFile(FName);
  // This is the low byte of the two-byte key count, which turns 1 into 255.
  disk[kIndexFileHeaderSize + 1] = 0xFF;  // 255 keys
  WriteDiskFile(FName, disk);
  TIndexFile& reopened = OpenFile();
  // The second attempt shows that a refused page does not stay in the cache, where it would be
  // handed out without being checked again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    TBuffer* buffer = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] { reopened.GetBuffer(nullptr, 1, 1, false, 0, buffer); }),
              ARCA_INDEXCORRUPT);
  }
}

TEST_F(IndexFileTest, OpenRefusesForeignOrDamagedHeaders) {
  CreateFile();
  CloseFile();
  const Bytes good = ReadDiskFile(FName);
  struct TDamage {
    const char* Name;
    size_t Offset;
    uint8_t Mask;  // XORed into the byte
    TEngineErrorCode Error;
  };
  // A mask written as old ^ new turns the old value into the new one. For the index count, 2 ^ 31
  // is 29, and 2 XOR 29 gives 31, one more than the 30 allowed. For the page count, 1 XOR 1 gives
  // 0.
  const TDamage damages[] = {
      {"older version (5)", 8, 6 ^ 5, ARCA_OLDVERSION},
      {"unknown version (7)", 8, 6 ^ 7, ARCA_BADSIGNATURE},
      {"foreign signature", 9, 0xFF, ARCA_BADSIGNATURE},
      {"31 secondary indexes", 33, 2 ^ 31, ARCA_HEADERCORRUPT},
      {"no page count", 29, 1, ARCA_HEADERCORRUPT},
  };
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    // Starting from the good bytes each time keeps the damages apart, so the error can be traced
    // to one byte.
    Bytes bad = good;
    bad[damage.Offset] ^= damage.Mask;
    WriteDiskFile(FName, bad);
    TIndexFile& file = NewFile();
    EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(); }), damage.Error);
    EXPECT_FALSE(file.IsOpen());
  }
  WriteDiskFile(FName, good);
  // The file is sound again and the table is at fault: 13 bytes hold the page header and no keys.
  // The size is restored before the next case so that only the missing file can cause its error.
  FTable->PageSize = 13;
  EXPECT_EQ(ErrorCodeOf([&] { NewFile().OpenFile(); }), ARCA_HEADERCORRUPT);
  FTable->PageSize = 1024;
  FName = FFolder / "missing.idx";
  EXPECT_EQ(ErrorCodeOf([&] { NewFile().OpenFile(); }), ARCA_OSENOENT);
}

TEST_F(IndexFileTest, TheBuiltInSignatureOpensUnderAnyEngineSignature) {
  CreateFile();  // stamped with the built-in signature
  CloseFile();
  // The engine's signature now differs from the stamp in the file, and the open succeeds only
  // because that stamp is the built-in one.
  Engine().SetSignature("OtherSign1");
  EXPECT_NO_THROW(OpenFile());
  FFile->CloseFile();
  FName = FFolder / "other.idx";
  CreateFile();  // stamped with "OtherSign1"
  CloseFile();
  // The exception does not work the other way round: a file with another stamp is refused by an
  // engine that uses the built-in signature.
  Engine().SetSignature(kDefaultEngineSignature);
  EXPECT_EQ(ErrorCodeOf([&] { NewFile().OpenFile(); }), ARCA_BADSIGNATURE);
}

TEST_F(IndexFileTest, AnEncryptedTableEnciphersHeaderDefinitionsAndPages) {
  // The password has to be set before the file is created, since the fixture writes the header and
  // definitions straight away.
  FTable->UsePassword("secret");
  TIndexFile& file = CreateFile();
  TPage* page = GetPage(file, 1, 1);
  page->SetPageType(ptRootLeaf);
  int32_t slot = 0;
  uint8_t key[30] = {1, 'S', 'e', 'c', 'r', 'e', 't'};
  page->InsertKey(key, slot);
  page->AdjustKeyCompression(slot, true, false);
  file.PutBuffer(page);
  CloseFile();

  const Bytes disk = ReadDiskFile(FName);
  Bytes plainHeader(kIndexHeaderSize);
  TIndexHeader header;
  // The closed object still holds its header, but only until OpenFile below replaces it. Its plain
  // form is what the disk would contain without encryption.
  file.GetHeader(header);
  WriteIndexHeader(header, plainHeader.data());
  EXPECT_NE(std::memcmp(disk.data(), plainHeader.data(), 64), 0);
  EXPECT_EQ(std::string(disk.begin(), disk.end()).find("ByName"), std::string::npos);
  EXPECT_EQ(std::string(disk.begin(), disk.end()).find("Secret"), std::string::npos);

  TIndexFile& reopened = OpenFile();
  EXPECT_EQ(reopened.GetIndexDefinition(1).IndexName, "ByName");
  page = GetPage(reopened, 1, 1);
  EXPECT_EQ(std::memcmp(page->GetKey(1), key, 30), 0);
  reopened.PutBuffer(page);
  reopened.CloseFile();

  // Without the password the header makes no sense.
  FFile.reset();
  FTable = std::make_unique<test_support::TTestIndexTable>(Engine());
  // Which check fails first depends on what the enciphered bytes happen to look like, so any error
  // is accepted.
  EXPECT_NE(ErrorCodeOf([&] { NewFile().OpenFile(); }), 0);
}

TEST_F(IndexFileTest, AddingIndexesChecksEverythingFirst) {
  TIndexFile& file = NewFile();
  file.CreateFile();
  file.AddPrimaryIndex(AutoPrimaryIndexDefinition());
  // The trailing blank is stored with the name. The duplicate check ignores it, while IndexExists
  // does not, as the end of this test shows.
  file.AddSecondaryIndex(MakeIndexDefinition("ByName ", 30, {1}));
  // Both writes clear the dirty flags, so a flag found set after a refused definition must come
  // from that attempt.
  file.WriteIndexDefinitions(true);
  file.WriteHeader(true);

  TIndexDefinition tooMany = MakeIndexDefinition("Wide", 10, {1});
  // A definition has room for 128 key fields, so this is one too many. The count is set by hand
  // because the list given above has a single field.
  tooMany.KeyFieldCount = 129;
  struct TCase {
    const char* Name;
    bool Primary;
    TIndexDefinition Definition;
    TEngineErrorCode Error;
    const char* IndexName;
    const char* FieldName;
  };
  // The primary index is reported as "Primary" whatever its definition says. In its BLOB case both
  // field 2, Photo, and field 4, Notes, are unsuitable, and the error names the later one.
  const TCase cases[] = {
      {"primary: too many key fields", true, tooMany, ARCA_INDEXLIMIT, "Primary", ""},
      {"primary: a BLOB key field", true, MakeIndexDefinition("", 9, {2, 3, 4, 1}),
       ARCA_SEARCHCOLREQD, "Primary", "Notes"},
      {"secondary: too many key fields", false, tooMany, ARCA_INDEXLIMIT, "Wide", ""},
      {"secondary: no name", false, MakeIndexDefinition("", 10, {1}), ARCA_INDEXNAMEREQUIRED, "",
       ""},
      {"secondary: bad first character", false, MakeIndexDefinition("1st", 10, {1}),
       ARCA_INVALIDINDEXNAME, "1st", ""},
      {"secondary: a blank first", false, MakeIndexDefinition(" x", 10, {1}), ARCA_INVALIDINDEXNAME,
       " x", ""},
      {"secondary: name in use", false, MakeIndexDefinition("byname  ", 10, {3}), ARCA_INDEXEXISTS,
       "byname  ", ""},
      {"secondary: a BLOB key field", false, MakeIndexDefinition("ByPhoto", 10, {1, 2}),
       ARCA_SEARCHCOLREQD, "ByPhoto", "Photo"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The exception is caught here because its index, field, table and database names are compared
    // as well as its code.
    try {
      if (c.Primary) {
        file.AddPrimaryIndex(c.Definition);
      } else {
        file.AddSecondaryIndex(c.Definition);
      }
      ADD_FAILURE() << "no error";
    } catch (const EArcaEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Error);
      EXPECT_EQ(e.ErrorIndexName(), c.IndexName);
      EXPECT_EQ(e.ErrorFieldName(), c.FieldName);
      EXPECT_EQ(e.ErrorTableName(), "Keys");
      EXPECT_EQ(e.ErrorDatabaseName(), "TestDB");
    }
    // A refused definition must leave no trace: the count, the automatic primary index and both
    // dirty flags are as before.
    EXPECT_EQ(file.IndexCount(), 1);
    EXPECT_TRUE(file.AutoPrimaryIndex());
    EXPECT_FALSE(file.HeaderIsDirty());
    EXPECT_FALSE(file.IndexesAreDirty());
  }

  // A primary index replaces the automatic one, but not another.
  TIndexDefinition primary = MakeIndexDefinition("Ignored", 9, {3});
  // A root page is set first to show that the new primary index does not inherit the tree of the
  // old one. The given name is dropped too, and the key is made unique although the definition did
  // not ask for it.
  file.SetRootPageNumber(kPrimaryIndexPos, 4);
  file.AddPrimaryIndex(primary);
  EXPECT_EQ(file.GetIndexDefinition(0).IndexName, "");
  EXPECT_TRUE(file.GetIndexDefinition(0).KeyUnique);
  EXPECT_EQ(file.GetRootPageNumber(kPrimaryIndexPos), 0);
  EXPECT_FALSE(file.AutoPrimaryIndex());
  EXPECT_EQ(ErrorCodeOf([&] { file.AddPrimaryIndex(primary); }), ARCA_PRIMARYKEYREDEFINE);

  // 30 secondary indexes at most.
  for (int i = 2; i <= kMaxSecondaryIndexes; ++i) {
    // Starting at 2 allows for "ByName" in slot 1: 29 more indexes make 30, and the next one is
    // refused.
    file.AddSecondaryIndex(MakeIndexDefinition("Index" + std::to_string(i), 10, {3}));
  }
  EXPECT_EQ(file.IndexCount(), 30);
  EXPECT_EQ(ErrorCodeOf([&] { file.AddSecondaryIndex(MakeIndexDefinition("One", 10, {3})); }),
            ARCA_INDEXLIMIT);
  EXPECT_TRUE(file.IndexExists("INDEX30"));
  EXPECT_TRUE(file.IndexExists("byname "));
  EXPECT_FALSE(file.IndexExists("ByName"));  // not trimmed
}

TEST_F(IndexFileTest, DeleteIndexMovesLaterSlotsWithTheirPages) {
  TIndexFile& file = CreateFile();
  for (int i = 3; i <= kMaxSecondaryIndexes; ++i) {
    file.AddSecondaryIndex(MakeIndexDefinition("Index" + std::to_string(i), 10, {3}));
  }
  for (uint8_t slot = 0; slot < kMaxIndexDefinitions; ++slot) {
    // Every slot gets numbers of its own, 100 and 200 plus its position, so that a value can be
    // traced to the slot it came from after the move.
    file.SetRootPageNumber(slot, 100 + slot);
    file.SetDataRootPageNumber(slot, 200 + slot);
  }
  // Slots 4 to 30 move down by one. Slot 3, for example, ends up with "Index4", root page 104 and
  // data root page 204, slot 30 is emptied, and the text index stays in slot 31.
  file.DeleteIndex(3, true);
  EXPECT_EQ(file.IndexCount(), 29);
  for (uint8_t slot = 3; slot < kMaxSecondaryIndexes; ++slot) {
    EXPECT_EQ(file.GetIndexDefinition(slot).IndexName, "Index" + std::to_string(slot + 1));
    EXPECT_EQ(file.GetRootPageNumber(slot), 100 + slot + 1);
    EXPECT_EQ(file.GetDataRootPageNumber(slot), 200 + slot + 1);
  }
  EXPECT_EQ(file.GetIndexDefinition(30), TIndexDefinition());
  EXPECT_EQ(file.GetRootPageNumber(30), 0);
  EXPECT_EQ(file.GetDataRootPageNumber(30), 0);
  EXPECT_EQ(file.GetRootPageNumber(kTextIndexPos), 131);
  EXPECT_EQ(file.GetIndexDefinition(2).IndexName, "ByCode");

  // Without adjusting: only the tree goes; a primary index becomes the automatic one.
  file.DeleteIndex(5, false);
  EXPECT_EQ(file.GetRootPageNumber(5), 0);
  // The data root page is left alone in this mode. The 206 came from slot 6 in the move above.
  EXPECT_EQ(file.GetDataRootPageNumber(5), 206);
  EXPECT_EQ(file.GetIndexDefinition(5).IndexName, "Index6");
  // The automatic index is replaced first, because deleting a real primary index and deleting the
  // automatic one have different effects on the root page.
  file.AddPrimaryIndex(MakeIndexDefinition("", 9, {3}));
  file.SetRootPageNumber(0, 9);
  file.DeleteIndex(0, false);
  EXPECT_TRUE(file.AutoPrimaryIndex());
  EXPECT_EQ(file.GetIndexDefinition(0), AutoPrimaryIndexDefinition());
  EXPECT_EQ(file.GetRootPageNumber(0), 0);
  file.SetRootPageNumber(0, 9);
  file.DeleteIndex(0, false);  // the automatic primary index keeps its tree
  EXPECT_EQ(file.GetRootPageNumber(0), 9);
  EXPECT_TRUE(file.IndexesAreDirty());
}

TEST_F(IndexFileTest, OnlyTheSlotsInUseAreWrittenAndRead) {
  TIndexFile& file = CreateFile();
  // Slot 7 lies beyond the two indexes in use. Setting a definition there does not raise the index
  // count.
  file.SetIndexDefinition(7, MakeIndexDefinition("Stray", 10, {3}));
  file.WriteIndexDefinitions(false);
  const Bytes disk = ReadDiskFile(FName);
  for (size_t i = 512 + 7 * 768; i < 512 + 8 * 768; ++i) ASSERT_EQ(disk[i], 0) << i;
  EXPECT_EQ(file.GetIndexDefinition(7).IndexName, "Stray");  // in memory it stays
  // Reading skips the slot as well. Otherwise the zeros on disk would have wiped the definition in
  // memory.
  file.ReadIndexDefinitions();
  EXPECT_EQ(file.GetIndexDefinition(7).IndexName, "Stray");
  // Nothing has changed since the last write, so an unforced write does nothing and returns false,
  // while a forced one goes ahead.
  EXPECT_FALSE(file.WriteIndexDefinitions(false));
  EXPECT_TRUE(file.WriteIndexDefinitions(true));
}

TEST_F(IndexFileTest, ClearHeaderCutsThePagesAndKeepsTheDefinitions) {
  TIndexFile& file = CreateFile();
  // The pages are requested in ascending order, as each request extends the file by one page.
  for (int32_t number = 1; number <= 3; ++number) {
    TPage* page = GetPage(file, 1, number);
    page->SetPageType(ptLeaf);
    file.PutBuffer(page);
  }
  file.SetRootPageNumber(1, 2);
  file.SetDataRootPageNumber(kTextIndexPos, 3);
  file.SetNextFreePageNumber(3);
  CloseFile();
  TIndexFile& reopened = OpenFile();
  ASSERT_EQ(ReadDiskFile(FName).size(), size_t(kIndexFileHeaderSize + 3 * 1024));
  // The flag is lowered so that finding it raised at the end proves that ClearHeader marked the
  // table as written to.
  FTable->SetWrittenTo(false);
  TIndexHeader before;
  reopened.GetHeader(before);
  reopened.ClearHeader();
  // The file is cut at once, while the new header is still waiting in memory, as its dirty flag
  // shows below. A caller has to write it afterwards.
  EXPECT_EQ(ReadDiskFile(FName).size(), size_t(kIndexFileHeaderSize));
  TIndexHeader header;
  reopened.GetHeader(header);
  EXPECT_GE(header.UpdateStamp, before.UpdateStamp);  // never back to a stamp others have seen
  EXPECT_EQ(header.NextEndingPage, 1);
  EXPECT_EQ(header.NextFreePage, 0);
  EXPECT_EQ(header.RootPages[1], 0);
  EXPECT_EQ(header.DataRootPages[kTextIndexPos], 0);
  EXPECT_TRUE(header.IsDirty);
  EXPECT_EQ(reopened.IndexCount(), 2);
  EXPECT_EQ(reopened.GetIndexDefinition(1).IndexName, "ByName");
  EXPECT_TRUE(FTable->WrittenTo());
}

TEST_F(IndexFileTest, AnotherWriterIsNoticedThroughTheUpdateStamp) {
  CreateFile();
  CloseFile();
  TIndexFile& first = OpenFile();
  // Two table objects over one file stand for two users. The table is declared before its file so
  // that the file is destroyed first.
  test_support::TTestIndexTable otherTable(Engine());
  TIndexFile second(otherTable);
  second.SetFileName(FName);
  second.OpenFile();
  EXPECT_FALSE(first.CheckForChanges());
  second.SetRootPageNumber(1, 8);
  EXPECT_TRUE(second.HeaderIsDirty());
  // The write raises the stamp on disk above the one the first file has read. The second call
  // finds nothing changed and leaves it alone.
  EXPECT_TRUE(second.WriteHeader(false));
  EXPECT_FALSE(second.WriteHeader(false));
  // The stamps differ, so the first file reads the header again and sees the new root page. It
  // then holds the current stamp, and the next check reports no change.
  EXPECT_TRUE(first.CheckForChanges());
  EXPECT_EQ(first.GetRootPageNumber(1), 8);
  EXPECT_FALSE(first.CheckForChanges());
  second.CloseFile();
}

TEST_F(IndexFileTest, SettersMarkTheHeaderOnlyOnChange) {
  TIndexFile& file = CreateFile();
  EXPECT_FALSE(file.HeaderIsDirty());
  // These values equal the current ones: an unused slot has root pages of 0, no free page is
  // recorded, and the file has two secondary indexes.
  file.SetRootPageNumber(3, 0);
  file.SetDataRootPageNumber(3, 0);
  file.SetNextFreePageNumber(0);
  file.SetIndexCount(2);
  EXPECT_FALSE(file.HeaderIsDirty());
  file.SetIndexCount(1);
  EXPECT_TRUE(file.HeaderIsDirty());
  // Values outside the range raise a standard exception rather than an engine error: 31 exceeds
  // the 30 secondary indexes, and slot 32 lies past the last slot, 31.
  EXPECT_THROW(file.SetIndexCount(31), std::out_of_range);
  EXPECT_THROW(file.GetRootPageNumber(32), std::out_of_range);
}

}  // namespace
}  // namespace arca

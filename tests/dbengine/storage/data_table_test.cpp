/*
 * Runs data tables through creating, opening, flushing, emptying, renaming and index backup, and
 * checks the table objects as well as the files they leave in the folder. FSession and
 * FOtherSession open the same folder separately, so what one does reaches the other through locks
 * and file headers. The stamps in those headers tie the sharing tests together: a flush that
 * writes records raises the data stamp, and a reader that sees a new stamp drops what it has
 * cached.
 */
#include "dbengine/storage/data_table.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/data_password.h"
#include "tests/dbengine/support/data_directory_fixture.h"

namespace arca::test_support {
namespace {

// Reads the whole file without translating line ends. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<uint8_t> FileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using DataTableTest = DataDirectoryTest;

TEST_F(DataTableTest, CreatedTableHoldsItsFilesAndAnExclusiveCloseFlushesIt) {
  TDataDirectory& folder = OpenFolder(*FSession);
  TDataTable* table = Create(folder, "Customer", true);
  EXPECT_TRUE(table->IsOpen());
  EXPECT_TRUE(table->Exclusive());
  EXPECT_EQ(table->UseCount(), 1);
  EXPECT_EQ(table->BlobFieldCount(), 1);
  EXPECT_TRUE(table->AutoPrimaryIndex());
  EXPECT_EQ(table->GetIndexDefinition(kTextIndexPos).IndexName, "Sys Text");
  // Read now because the file size is checked after the close, when the table pointer is no longer
  // valid.
  const int32_t recordLength = table->RecordSize();
  AppendRecord(*table, 41);
  AppendRecord(*table, 42);
  // Nothing was flushed by hand before this point, so the two records can only reach the disk
  // through the close.
  Close(folder, table);
  EXPECT_FALSE(folder.HasOpenTables());

  for (const char* name : {"Customer.dat", "Customer.idx", "Customer.blb"})
    EXPECT_TRUE(std::filesystem::exists(FilePath(name))) << name;
  // A 512-byte header, 768 bytes for each of the three fields and then the records: 2816 bytes
  // plus two record lengths.
  EXPECT_EQ(std::filesystem::file_size(FilePath("Customer.dat")),
            static_cast<uintmax_t>(512 + 3 * 768 + 2 * recordLength));

  // Opened in lower case on purpose: table names are matched without regard to case.
  TDataTable* reopened = Open(folder, "customer");
  EXPECT_EQ(reopened->RecordCount(), 2);
  EXPECT_EQ(RecordId(*reopened, 2), 42);
  EXPECT_EQ(reopened->Description(), "test table");
  EXPECT_FALSE(reopened->MissingIndex());
  Close(folder, reopened);
}

TEST_F(DataTableTest, TableWithoutBlobFieldsHasNoBlobFile) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Plain");
  EXPECT_FALSE(std::filesystem::exists(FilePath("Plain.blb")));
  TDataTable* table = Open(folder, "Plain");
  // With no blob file to ask, the blob figures are 0 instead of an error.
  EXPECT_EQ(table->BlobFileSize(), 0);
  EXPECT_EQ(table->LastBlobUpdateStamp(), 0);
  EXPECT_EQ(table->PhysicalBlocksUsed(), 0);
  Close(folder, table);
}

TEST_F(DataTableTest, FailedCreateLeavesNoFilesAndKeepsAnotherTablesFiles) {
  TDataDirectory& folder = OpenFolder(*FSession);
  std::vector<TFieldDefinition> fields = TestFields(false);
  fields[1].Offset = 60000;  // outside the record
  // Any error code will do here; what matters is that the create fails and leaves nothing behind.
  EXPECT_NE(ErrorCodeOf([&] {
              folder.CreateDataTable("Broken", 0, 1, 0, false, "", "", 1024, 512, -1,
                                     static_cast<uint16_t>(fields.size()), fields.data(), 0,
                                     TestIndexes(), false, false, false);
            }),
            0);
  EXPECT_FALSE(folder.HasOpenTables());
  for (const char* name : {"Broken.dat", "Broken.idx", "Broken.blb"})
    EXPECT_FALSE(std::filesystem::exists(FilePath(name))) << name;

  // A create that cannot even make the data file (it is open in another session) deletes none of
  // the files of the table that is there.
  CreateClosed(folder, "Kept");
  TDataDirectory& other = OpenFolder(*FOtherSession);
  TDataTable* held = Open(other, "Kept");
  // The other session holds the table open, so the create is refused with an access error.
  EXPECT_EQ(ErrorCodeOf([&] { Create(folder, "Kept"); }), ARCA_OSEACCES);
  EXPECT_TRUE(std::filesystem::exists(FilePath("Kept.idx")));
  EXPECT_TRUE(std::filesystem::exists(FilePath("Kept.dat")));
  Close(other, held);
}

TEST_F(DataTableTest, MissingIndexFileIsRecreatedWithTheDefaultDefinitions) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Customer");
  // Removed while the table is closed, so the next open is the one that has to notice and rebuild
  // it.
  std::filesystem::remove(FilePath("Customer.idx"));

  TDataTable* table = Open(folder, "Customer");
  EXPECT_TRUE(table->MissingIndex());
  EXPECT_TRUE(std::filesystem::exists(FilePath("Customer.idx")));
  EXPECT_TRUE(table->AutoPrimaryIndex());
  // The count leaves out the primary and text index, which still have definitions at their own
  // positions.
  EXPECT_EQ(table->IndexCount(), 0);
  const TIndexDefinition& primary = table->GetIndexDefinition(kPrimaryIndexPos);
  // With no file to read the old definitions from, the primary index falls back to a unique key on
  // the record ID.
  EXPECT_TRUE(primary.KeyUnique);
  EXPECT_EQ(primary.KeySize, 5);
  EXPECT_EQ(primary.KeyFields[0], kRecordIDKeyField);
  const TIndexDefinition& text = table->GetIndexDefinition(kTextIndexPos);
  EXPECT_EQ(text.IndexName, "Sys Text");
  EXPECT_EQ(text.KeySize, 68);
  EXPECT_EQ(text.KeyCompressionType, icFull);
  EXPECT_TRUE(text.NoKeyStatistics);
  EXPECT_FALSE(text.KeyUnique);
  EXPECT_EQ(text.KeyFieldCount, 0);
  // The new index file is shared as the table is.
  TDataDirectory& other = OpenFolder(*FOtherSession);
  TDataTable* shared = Open(other, "Customer");
  // The flag belongs to the open that had to make the file. This session finds the new file in
  // place, and so does the later open below.
  EXPECT_FALSE(shared->MissingIndex());
  Close(other, shared);
  Close(folder, table);

  table = Open(folder, "Customer");
  EXPECT_FALSE(table->MissingIndex());
  Close(folder, table);
}

TEST_F(DataTableTest, UnreadableIndexFileIsReportedAndLeftAlone) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Customer");
  const std::string index = FilePath("Customer.idx");
  // Cut short and not removed: a damaged index must be reported, whereas a missing one is
  // replaced. The bytes are compared afterwards to show that the failed open wrote nothing.
  std::filesystem::resize_file(index, 100);
  const std::vector<uint8_t> before = FileBytes(index);

  EXPECT_EQ(ErrorCodeOf([&] { Open(folder, "Customer"); }), ARCA_INDEXCORRUPT);
  EXPECT_EQ(FileBytes(index), before);
  // The table does not count as existing with these arguments, although its data file is still in
  // the folder.
  EXPECT_FALSE(folder.DataTableExists("Customer", true, false));
  // Nothing of the failed open stays open: the files can be deleted.
  folder.DeleteDataTable("Customer");
  EXPECT_FALSE(std::filesystem::exists(index));
}

TEST_F(DataTableTest, EncryptedTableOpensOnlyWithTheRightSessionPassword) {
  TDataDirectory& folder = OpenFolder(*FSession);
  TDataTable* table = Create(folder, "Secret", true, true, "s3cret");
  EXPECT_TRUE(table->Encrypted());
  EXPECT_EQ(table->Password(), "s3cret");
  // Creating the encrypted table also put its password into the creating session, so that session
  // can open it again without being asked.
  EXPECT_TRUE(FSession->CheckForPassword("s3cret"));
  AppendRecord(*table, 1234567);
  Close(folder, table);

  // The record does not stand in the file as it is in memory.
  const std::vector<uint8_t> bytes = FileBytes(FilePath("Secret.dat"));
  const int64_t headerSize = 512 + 3 * 768;
  // The first record starts at byte 2816 and its ID takes the four bytes from offset 26, so at
  // least 30 bytes must follow the headers before the next line may read them.
  ASSERT_GT(bytes.size(), static_cast<size_t>(headerSize + 30));
  EXPECT_NE(LoadFieldValue<int32_t>(bytes.data() + headerSize + 26), 1234567);

  TDataDirectory& other = OpenFolder(*FOtherSession);
  // This session has no password and no hook to ask, so the open is refused at once.
  EXPECT_EQ(ErrorCodeOf([&] { Open(other, "Secret"); }), ARCA_NOTSUFFTABLERIGHTS);
  // Passwords are case-sensitive, unlike table names: this one is kept by the session but does not
  // open the table.
  FOtherSession->AddPassword("S3CRET");
  EXPECT_EQ(ErrorCodeOf([&] { Open(other, "Secret"); }), ARCA_NOTSUFFTABLERIGHTS);
  EXPECT_FALSE(other.HasOpenTables());

  FOtherSession->AddPassword("s3cret");
  // The wrong password is still in the session and does no harm; the open picks the one that fits.
  TDataTable* opened = Open(other, "Secret");
  EXPECT_EQ(opened->Password(), "s3cret");
  EXPECT_EQ(RecordId(*opened, 1), 1234567);
  // Field definitions have to be readable too, not just the records.
  EXPECT_EQ(opened->GetFieldDefinitionByPos(2)->FieldName, "NAME");
  Close(other, opened);
}

TEST_F(DataTableTest, PasswordCallbackIsAskedUntilItGivesUp) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Secret", false, true, "pw");

  // Shared with the hook through its client pointer: it counts the questions and decides whether a
  // password is given.
  struct Answers {
    TDataSession* Session;
    int Asked = 0;
    bool Give = false;
  } answers{FOtherSession};
  FOtherSession->SetPasswordCallback(&answers, [](void* client) {
    auto* a = static_cast<Answers*>(client);
    ++a->Asked;
    if (!a->Give) return false;
    // Wrong at the first question and right from the second on, so the open has to try, fail and
    // ask again.
    a->Session->AddPassword(a->Asked == 1 ? "wrong" : "pw");
    return true;
  });
  TDataDirectory& other = OpenFolder(*FOtherSession);
  EXPECT_EQ(ErrorCodeOf([&] { Open(other, "Secret"); }), ARCA_NOTSUFFTABLERIGHTS);
  // One refusal is final: the open fails without asking a second time.
  EXPECT_EQ(answers.Asked, 1);

  // Assigned in place, so the address given to SetPasswordCallback stays valid while the counter
  // starts again at 0.
  answers = Answers{FOtherSession, 0, true};
  TDataTable* table = Open(other, "Secret");
  EXPECT_EQ(answers.Asked, 2);
  Close(other, table);
}

TEST_F(DataTableTest, FlushWritesWhatIsDirtyAndNothingElse) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Customer");
  TDataTable* table = Open(folder, "Customer", true);
  // Both stamps are noted before any change, as the checks below are made relative to them.
  const int32_t stamp = table->LastDataUpdateStamp();
  const int32_t indexStamp = table->LastIndexUpdateStamp();

  AppendRecord(*table, 1);
  AppendRecord(*table, 2);
  // The two new records lie next to each other, so one write covers both, and one flush raises the
  // data stamp once however many records it holds.
  Flush(*table);
  EXPECT_EQ(table->DataWrites(), 1);  // one run of two records
  EXPECT_EQ(table->LastDataUpdateStamp(), stamp + 1);
  EXPECT_EQ(table->LastIndexUpdateStamp(), indexStamp);
  EXPECT_EQ(std::filesystem::file_size(FilePath("Customer.dat")),
            static_cast<uintmax_t>(kTestDataHeaderSize + 2 * kTestRecordLength));

  // Nothing is dirty any more, so neither the write count nor the stamp moves.
  Flush(*table);
  EXPECT_EQ(table->DataWrites(), 1);
  EXPECT_EQ(table->LastDataUpdateStamp(), stamp + 1);

  // A change of the index header alone still rewrites the data header, the table's signal.
  table->SetRootPageNumber(kPrimaryIndexPos, 0);
  Flush(*table);
  EXPECT_EQ(table->LastDataUpdateStamp(), stamp + 1);
  table->SetNextFreePageNumber(1);
  table->SetDataRootPageNumber(3, 0);
  // Raises a stamp without any record having changed, after which the flush has headers to write.
  table->UpdateHeaderStamps(false, true, false);
  Flush(*table);
  // Counted from the start of the test: the index stamp has risen by two. So has the data stamp,
  // one step of that from the flush of the records.
  EXPECT_EQ(table->LastIndexUpdateStamp(), indexStamp + 2);
  EXPECT_EQ(table->LastDataUpdateStamp(), stamp + 2);
  Close(folder, table);
}

TEST_F(DataTableTest, TemporaryTableClosedWithFreeIfTemporaryWritesNothingBack) {
  TDataDirectory& folder = OpenFolder(*FSession);
  TDataTable* table = Create(folder, "Work", false, false, "", true);
  EXPECT_TRUE(table->Temporary());
  AppendRecord(*table, 7);
  // Closes the table itself while the folder still lists it, so table can be read afterwards. The
  // appended record is given up: the write count stays 0.
  table->CloseTable(true, false);
  EXPECT_FALSE(table->IsOpen());
  EXPECT_EQ(table->DataWrites(), 0);
  // Temporary files go with their last close.
  EXPECT_FALSE(std::filesystem::exists(FilePath("Work.dat")));
  // The table is already closed; this call takes it out of the folder's list, after which the
  // pointer is invalid.
  folder.CloseDataTable(table, true, false, false, false);
  EXPECT_FALSE(folder.HasOpenTables());
}

TEST_F(DataTableTest, TwoSessionsSeeEachOthersChangesThroughTheHeaderStamp) {
  // The same steps run for files on disk and for tables in memory, since both have to signal
  // changes in the same way.
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "on disk");
    TDataDirectory& first = OpenFolder(*FSession, inMemory);
    TDataDirectory& second = OpenFolder(*FOtherSession, inMemory);
    CreateClosed(first, "Shared");
    TDataTable* writer = Open(first, "Shared");
    TDataTable* reader = Open(second, "SHARED");
    // Each session has its own table object with its own buffers, which is why changes have to be
    // detected at all.
    EXPECT_NE(writer, reader);
    EXPECT_FALSE(reader->PerformChangeDetection());

    // Written as a cursor writes: under the table's write lock, flushed before the unlock.
    writer->WriteLockTable();
    AppendRecord(*writer, 10);
    Flush(*writer);
    writer->WriteUnlockTable();
    // Taking the read lock also looks for changes: true means the stamp had moved and the reader
    // has refreshed itself. Each lock is paired with an unlock, whichever answer it gave.
    EXPECT_TRUE(reader->ReadLockTable());
    EXPECT_EQ(reader->RecordCount(), 1);
    EXPECT_EQ(RecordId(*reader, 1), 10);
    reader->ReadUnlockTable();
    // No write happened since the last lock, so the answer is false and the cache is kept.
    EXPECT_FALSE(reader->ReadLockTable());
    reader->ReadUnlockTable();

    // The reader's cached record is dropped when the writer changes it.
    TRecord* record = nullptr;
    ASSERT_TRUE(writer->GetRecord(nullptr, 1, false, kDirectionNone, record));
    // Offset 26 holds the record's ID. Writing to the buffer alone is not enough: the record is
    // marked dirty and put back before the flush.
    StoreFieldValue<int32_t>(record->Buffer() + 26, 11);
    record->SetIsDirty(true);
    writer->PutRecord(record);
    Flush(*writer);
    EXPECT_TRUE(reader->PerformChangeDetection());
    // The reader cached this record with ID 10 further up. Had the cache survived the change, 10
    // would come back here.
    EXPECT_EQ(RecordId(*reader, 1), 11);

    // Both sessions have to let go of the table before its files can be deleted for the next
    // round.
    Close(second, reader);
    Close(first, writer);
    first.DeleteDataTable("Shared");
  }
}

TEST_F(DataTableTest, EmptyingATableKeepsItsStampRisingForOtherSessions) {
  TDataDirectory& first = OpenFolder(*FSession);
  TDataDirectory& second = OpenFolder(*FOtherSession);
  CreateClosed(first, "Shared");
  TDataTable* writer = Open(first, "Shared");
  TDataTable* reader = Open(second, "Shared");
  AppendRecord(*writer, 1);
  Flush(*writer);
  // The reader takes over the current stamp here, so later changes are measured against it.
  ASSERT_TRUE(reader->PerformChangeDetection());
  const int32_t seen = reader->LastDataUpdateStamp();

  // Emptying never brings the stamp back to one another session has seen.
  writer->EmptyTable();
  Flush(*writer);
  ASSERT_GT(writer->LastDataUpdateStamp(), seen);

  EXPECT_TRUE(reader->PerformChangeDetection());
  EXPECT_EQ(reader->RecordCount(), 0);
  EXPECT_EQ(reader->PhysicalRecordsUsed(), 0);
  Close(second, reader);
  Close(first, writer);
}

TEST_F(DataTableTest, MarkedReadOnlyTableOpensReadOnlyWithoutLockEntry) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Archive");
  // Replaces the permissions with read-only for everyone, so the open cannot get write access to
  // the data file.
  std::filesystem::permissions(FilePath("Archive.dat"), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::group_read |
                                                            std::filesystem::perms::others_read);
  TDataTable* table = Open(folder, "Archive");
  EXPECT_TRUE(table->MarkedReadOnly());
  EXPECT_TRUE(table->ReadOnly());
  // A table that cannot be written needs no locks between sessions, so there is no entry, and the
  // search for its name gives -1.
  EXPECT_EQ(table->DataTableLocks(), nullptr);
  EXPECT_EQ(folder.Locks().FindDataTable("Archive"), -1);
  // Nothing is written for a read-only table.
  table->SetRootPageNumber(kPrimaryIndexPos, 0);
  // Asks for a flush after a header change; the stamp staying at 1 shows that it was ignored.
  table->FlushBuffers(false, true, true, true, false);
  EXPECT_EQ(table->LastDataUpdateStamp(), 1);
  Close(folder, table);
}

TEST_F(DataTableTest, SharedOpenTakesALockEntryThatOrdersTheTables) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "First");
  CreateClosed(folder, "Second");
  TDataTable* second = Open(folder, "Second");
  TDataTable* first = Open(folder, "First");
  TDataTable* exclusive = nullptr;
  CreateClosed(folder, "Third");
  // An exclusive table is shared with nobody and so has no lock entry and no table ID to compare.
  exclusive = Open(folder, "Third", true);
  ASSERT_NE(first->DataTableLocks(), nullptr);
  ASSERT_NE(second->DataTableLocks(), nullptr);
  EXPECT_EQ(exclusive->DataTableLocks(), nullptr);
  // Tables without a lock entry come before those with one, and a table equals itself. A fixed
  // order like this lets several tables be locked in the same sequence everywhere.
  EXPECT_EQ(CompareDataTableIDs(*exclusive, *first), -1);
  EXPECT_EQ(CompareDataTableIDs(*first, *exclusive), 1);
  EXPECT_EQ(CompareDataTableIDs(*exclusive, *exclusive), 0);
  // Which of the two shared tables has the lower ID is not fixed, so the expected sign is worked
  // out from the IDs themselves.
  const int expected =
      first->DataTableLocks()->TableID() < second->DataTableLocks()->TableID() ? -1 : 1;
  EXPECT_EQ(CompareDataTableIDs(*first, *second), expected);
  EXPECT_EQ(CompareDataTableIDs(*second, *first), -expected);
  Close(folder, exclusive);
  Close(folder, first);
  Close(folder, second);
}

TEST_F(DataTableTest, RenameWithBackupExtensionsReplacesAnOldBackup) {
  TDataDirectory& folder = OpenFolder(*FSession);
  // Made with a blob field so that all three files exist and the blob backup can be checked too.
  CreateClosed(folder, "Customer", true);
  { std::ofstream(FilePath("Customer.dbk")) << "old backup"; }
  // Folder and name stay the same; the last argument changes the extensions, from .dat to .dbk,
  // .idx to .ibk and .blb to .bbk.
  folder.RenameDataTable("Customer", folder, "Customer", true);
  for (const char* name : {"Customer.dbk", "Customer.ibk", "Customer.bbk"})
    EXPECT_TRUE(std::filesystem::exists(FilePath(name))) << name;
  EXPECT_FALSE(std::filesystem::exists(FilePath("Customer.dat")));
  // The old backup held ten bytes, so a size above 512 shows that the real data file took its
  // place.
  EXPECT_GT(std::filesystem::file_size(FilePath("Customer.dbk")), 512u);
}

TEST_F(DataTableTest, IndexBackupGoesToTheWorkFolderAndBack) {
  TDataDirectory& folder = OpenFolder(*FSession);
  TFileTestFolder workFolder;
  TDataDirectory& work =
      *OpenDataDirectory(*FSession, "Work", workFolder.Path() + "/", false, false, false);
  CreateClosed(folder, "Customer");
  TDataTable* table = Open(folder, "Customer", true);
  const std::vector<uint8_t> index = FileBytes(FilePath("Customer.idx"));
  // Copies the index file unchanged into the other folder, with the extension .ibk.
  table->InternalBackupIndex(work);
  EXPECT_EQ(FileBytes(workFolder / "Customer.ibk"), index);

  // Changes the index so that the restore has something to undo; the check after the flush makes
  // sure the file really differs.
  table->EmptyIndex();
  table->SetNextFreePageNumber(5);
  Flush(*table);
  EXPECT_NE(FileBytes(FilePath("Customer.idx")), index);

  table->InternalRestoreIndex(work, false, false);
  EXPECT_EQ(FileBytes(FilePath("Customer.idx")), index);
  // Kept: moved into the table's folder.
  EXPECT_FALSE(std::filesystem::exists(workFolder / "Customer.ibk"));
  EXPECT_EQ(FileBytes(FilePath("Customer.ibk")), index);
  // The backup now lies in the table's own folder, so that is the source this time. With these
  // arguments it is used up and deleted.
  table->InternalRestoreIndex(folder, true, true);
  EXPECT_FALSE(std::filesystem::exists(FilePath("Customer.ibk")));
  // The index file was replaced beneath the open table, so its buffers are dropped before the
  // close and not carried into it.
  table->FreeBuffers(true, true, true);
  Close(folder, table);
  // The work folder was opened separately from the table's folder and needs its own close.
  FSession->CloseDataDirectory(&work, false);
}

}  // namespace
}  // namespace arca::test_support

/*
 * Checks a table's data file against its stored bytes, once on disk and once in memory. A typical
 * test creates a file with CreateTable, writes and closes it through FlushAndClose, then reads or
 * alters the raw bytes through a separate engine file and opens it again with OpenTable to see
 * what TDataFile makes of them. The files of one test share a single name, so several objects can
 * stand for several sessions on the same table. The test table supplies the session and the
 * cipher, and every file depends on its table, and every table on the running engine, until
 * teardown.
 */
#include "dbengine/storage/tablefiles/data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/data_password.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/tablefiles/buffer_cursor.h"
#include "dbengine/storage/tablefiles/table_file_owner.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/rtl/date_time.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tests/dbengine/support/test_table_owner.h"

namespace arca {
namespace {

using Bytes = std::vector<uint8_t>;

using test_support::ErrorCodeOf;
using test_support::TestFieldDefinitions;
using test_support::TTestFieldShape;

// Lays the value out low byte first, as the header stores its numbers: LE(88, 2) gives {88, 0} and
// LE(0x0410, 4) gives {0x10, 0x04, 0, 0}. Size must not exceed 8, the width of the shifted value.
Bytes LE(uint64_t Value, int Size) {
  Bytes result;
  for (int i = 0; i < Size; ++i) result.push_back(static_cast<uint8_t>(Value >> (8 * i)));
  return result;
}

// Does no range check, so Offset + Size must lie within Data. Callers that slice a raw read rely
// on that read having returned its full length.
Bytes Slice(const Bytes& Data, size_t Offset, size_t Size) {
  return Bytes(Data.begin() + Offset, Data.begin() + Offset + Size);
}

// The owning table: a session holds the table password; an encrypted table enciphers with its
// cipher context and finds it again by the digest stored in the header.
class TestTable : public test_support::TTestTableOwner<> {
 public:
  // "People" and "TestDB" are the names that a raised error is later expected to carry.
  explicit TestTable(TDataEngine& Engine) : TTestTableOwner(Engine, "people", "People", "TestDB") {
    // The session has to exist before any password call, since those go through FSession.
    Engine.StartDataSession(FSession);
  }
  // Calls the engine, so a table must be destroyed while the engine is still running; TearDown and
  // the engine restart in the append test both keep to this.
  ~TestTable() { DataEngine().CloseDataSession(FSession); }

  // The session learns the password; the table uses it.
  void UsePassword(const std::string& Password) {
    // The password is added first because the next line asks the session for the entry belonging
    // to it.
    FSession->AddPassword(Password);
    FPassword = FSession->GetDataPassword(Password);
  }
  // The session learns the password without the table using it yet.
  void KnowPassword(const std::string& Password) { FSession->AddPassword(Password); }
  // The digest an encrypted header stores: the password's digest in its own cipher.
  TMD5Digest StoredDigest() {
    // Needs UsePassword first, because FPassword is dereferenced without a check. The 16 digest
    // bytes are enciphered in place with the password's own cipher data and then packed back into
    // a digest.
    uint8_t bytes[16];
    MD5DigestToBytes(FPassword->Digest(), bytes);
    DataEngine().Encrypt(FPassword->Data(), bytes, 16);
    return MD5DigestFromBytes(bytes);
  }

  // Holding a password is what makes the table count as encrypted; there is no separate flag. A
  // table that only knows a password stays unencrypted until VerifyDigest finds it.
  bool Encrypted() const override { return FPassword != nullptr; }
  // Works in place on the caller's buffer, and like Decrypt needs FPassword to be set.
  void Encrypt(void* Buffer, int32_t Size) override {
    DataEngine().Encrypt(FPassword->Data(), Buffer, Size);
  }
  void Decrypt(void* Buffer, int32_t Size) override {
    DataEngine().Decrypt(FPassword->Data(), Buffer, Size);
  }
  // Looks the stored digest up among the session's passwords. A match sets FPassword, which the
  // later Decrypt calls use; without one it is left null and the error is raised.
  void VerifyDigest(const TMD5Digest& Digest) override {
    // Counted before the lookup, so a refused attempt is counted too.
    ++VerifyCalls;
    FPassword = FSession->FindPassword(Digest);
    if (FPassword == nullptr) DataEngine().RaiseError(ARCA_NOTSUFFTABLERIGHTS);
  }

  // Lets tests tell that a plain file asks for no digest check (0) and an encrypted one asks once
  // per open (1).
  int VerifyCalls = 0;

 private:
  TDataSession* FSession = nullptr;
  // Obtained from the session and not deleted here; null until a password is in use.
  TDataPassword* FPassword = nullptr;
};

// Bytes fields of the given data sizes.
std::vector<TFieldDefinition> BytesFields(const std::vector<uint16_t>& Sizes) {
  std::vector<TFieldDefinition> fields;
  // The first field starts right after the slot header. With sizes {512, 351} the offsets are 25
  // and 25 + 513 = 538.
  int32_t offset = kRecordHeaderSize;
  for (uint16_t size : Sizes) {
    TFieldDefinition d;
    // The size before the push gives the one-based number: the first field gets 1 and the name F1.
    d.FieldNum = static_cast<int16_t>(fields.size() + 1);
    d.FieldName = "F" + std::to_string(fields.size() + 1);
    d.DataType = dtBytes;
    d.Length = size;
    d.DataSize = size;
    d.Offset = static_cast<uint16_t>(offset);
    // Each field takes one byte more than its data, the leading byte that tells whether it has a
    // value.
    offset += size + 1;
    fields.push_back(d);
  }
  return fields;
}

// Three shapes that give a 40-character string 41 data bytes, an integer 4 and a BLOB field 8.
// With the value byte before each, the fields start at 25, 67 and 72 and end at 81, which is why
// tests write the name's text from byte 26.
const std::vector<TTestFieldShape> kPeople = {
    {"NOMINATIVO", dtString, 40}, {"IDUNICO", dtInteger, 0}, {"NOTE", dtBlob, 0}};

// The parameter picks the storage: false for a file in the test folder, true for one in memory.
// Tables and files are owned here, so the references the helpers return stay good until they are
// cleared.
class DataFileTest : public test_support::ArcaEngineTest,
                     public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // The base fixture comes first because the table constructor below needs a working engine.
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
    FTable = std::make_unique<TestTable>(Engine());
    FName = InMemory() ? "/memory/people.dat" : FFolder / "people.dat";
  }
  // The order matters: files refer to their tables, and tables close their sessions through the
  // engine, so files go first, then tables, then the engine.
  void TearDown() override {
    FFiles.clear();
    FExtraTables.clear();
    FTable.reset();
    ArcaEngineTest::TearDown();
  }

  bool InMemory() const { return GetParam(); }

  // Another table object on the same file (another session), living as long as the test.
  TestTable& ExtraTable() {
    // Held by pointer so that references returned earlier stay valid when the vector grows.
    FExtraTables.push_back(std::make_unique<TestTable>(Engine()));
    return *FExtraTables.back();
  }

  // Prepares a file object without creating or opening anything; a null Table means the fixture's
  // own. The name and the storage kind are set here, ahead of any CreateFile or OpenFile call.
  TDataFile& NewFile(TestTable* Table = nullptr) {
    FFiles.push_back(std::make_unique<TDataFile>(Table != nullptr ? *Table : *FTable));
    TDataFile& file = *FFiles.back();
    file.SetFileName(FName);
    file.SetInMemory(InMemory());
    return file;
  }

  // Creates the file the way a table does: header fields, definitions, header and definitions
  // written, cache sized. Stays open, exclusively as a new table is.
  TDataFile& CreateTable(const std::vector<TFieldDefinition>& Fields, bool Encrypted = false) {
    TDataFile& file = NewFile();
    file.CreateFile();
    TMD5Digest digest{};
    // Only read for encrypted tables, since StoredDigest needs a password in use; a plain table
    // keeps the zeroed digest, which the header test expects to find stored.
    if (Encrypted) digest = FTable->StoredDigest();
    file.UpdateHeader(0x0410, 3, 7, Encrypted, digest, "Soggetti", 4096, 512, 0);
    file.SetFieldDefinitions(static_cast<uint16_t>(Fields.size()), Fields.data());
    // The forced write gives the file its first update stamp, 1, which later stamp expectations
    // count from.
    file.WriteHeader(true);
    file.WriteFieldDefinitions();
    file.InitializeBuffers();
    return file;
  }

  // Lets an open error escape to the caller. Tests that expect one use NewFile and call OpenFile
  // themselves, so they still hold the object to examine afterwards.
  TDataFile& OpenTable(TestTable* Table = nullptr) {
    TDataFile& file = NewFile(Table);
    file.OpenFile();
    return file;
  }

  // Writes queued records and the header, then closes.
  void FlushAndClose(TDataFile& File) {
    File.FlushBuffers();
    // False means write only if dirty. A file flushed straight after creation has a clean header
    // and keeps stamp 1, while one with changed counters goes to 2.
    File.WriteHeader(false);
    File.WriteFieldDefinitions();
    File.CloseFile();
  }

  // Raw file access through an engine file of its own.
  Bytes RawBytes(int64_t Offset, int32_t Count) {
    // Bypasses TDataFile, so the bytes come back as stored, still enciphered in an encrypted
    // table. The data file must be closed or opened shared, because a newly created one is held
    // exclusively.
    TEngineFile raw(Engine());
    raw.SetFileName(FName);
    raw.SetInMemory(InMemory());
    raw.OpenFile();
    Bytes bytes(static_cast<size_t>(Count));
    raw.Seek(Offset, 0);
    int32_t got = raw.Read(bytes.data(), Count, true);
    // A short read shrinks the result, so reading past the end shows up as a size mismatch instead
    // of trailing zeros.
    bytes.resize(static_cast<size_t>(got));
    raw.CloseFile();
    return bytes;
  }
  // Overwrites bytes in place without going through the header logic: no stamp is raised and no
  // check runs until the next open.
  void Poke(int64_t Offset, const Bytes& Data) {
    TEngineFile raw(Engine());
    raw.SetFileName(FName);
    raw.SetInMemory(InMemory());
    raw.OpenFile();
    raw.Seek(Offset, 0);
    raw.Write(Data.data(), static_cast<int32_t>(Data.size()));
    raw.CloseFile();
  }
  int64_t RawSize() {
    TEngineFile raw(Engine());
    raw.SetFileName(FName);
    raw.SetInMemory(InMemory());
    raw.OpenFile();
    int64_t size = raw.GetSize();
    raw.CloseFile();
    return size;
  }
  void Truncate(int64_t Size) {
    TEngineFile raw(Engine());
    raw.SetFileName(FName);
    raw.SetInMemory(InMemory());
    raw.OpenFile();
    raw.Seek(Size, 0);
    // A write of zero bytes ends the file at the current position, so the seek before it chooses
    // the new size.
    raw.Write(nullptr, 0);
    raw.CloseFile();
  }

  // Fetches one slot without a cursor; a number one past the last slot adds a new one. The caller
  // must hand the record back with PutBuffer. The check is not fatal, so after a failure the
  // result can be null.
  TRecord* GetRecord(TDataFile& File, int32_t Number) {
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(File.GetBuffer(nullptr, 0, Number, false, kDirectionNone, buffer));
    return static_cast<TRecord*>(buffer);
  }

  TFileTestFolder FFolder;
  std::unique_ptr<TestTable> FTable;
  std::vector<std::unique_ptr<TestTable>> FExtraTables;
  // One name for every file object of a test, which is what makes a reopened file see the bytes
  // written before.
  std::string FName;
  std::vector<std::unique_ptr<TDataFile>> FFiles;
};

INSTANTIATE_TEST_SUITE_P(Files, DataFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Becomes the suffix of each test name, so a failure shows which
                           // storage it came from.
                           return info.param ? "InMemory" : "Physical";
                         });

TEST_P(DataFileTest, CreatedFileHasHeaderAndDefinitionsAtTheirOffsets) {
  const std::vector<TFieldDefinition> fields = TestFieldDefinitions(kPeople);
  // The times taken before and after creation bracket the stored time, whose exact value can't be
  // known.
  const double before = platform::Now();
  TDataFile& file = CreateTable(fields);
  const double after = platform::Now();
  EXPECT_TRUE(FTable->Written);
  EXPECT_FALSE(file.HeaderIsDirty());
  EXPECT_FALSE(file.FieldsAreDirty());

  // 25 + 41 + 1 + 4 + 1 + 8 + 1 = 81, rounded up to 88.
  EXPECT_EQ(file.RecordLength(), 88);
  // 512 bytes of header and 768 for each of three definitions: 2816.
  EXPECT_EQ(file.HeaderSize(), 512 + 3 * 768);
  const double lastUpdated = file.LastUpdated();
  // Closed before any raw access, because a new table is held exclusively.
  file.CloseFile();
  EXPECT_EQ(RawSize(), 512 + 3 * 768);

  const Bytes header = RawBytes(0, 512);
  ASSERT_EQ(header.size(), 512u);
  Bytes signature(16);
  MD5DigestToBytes(Engine().SignatureDigest(), signature.data());
  struct Expected {
    const char* Name;
    size_t Offset;
    Bytes Value;
  };
  // The offsets are spelled out so that a change in the file layout shows here. LastUpdated, the 8
  // bytes from 63 to 70, is left out because it varies and is checked below. NextEndingRecord is 1
  // in an empty table as it holds one more than the slots in use, and the byte at 197 is stored as
  // 1 although HeaderIsDirty() is false after the write.
  const Expected cases[] = {
      {"UpdateStamp", 0, LE(1, 4)},
      {"EmptySpace1", 4, Bytes(4, 0)},
      {"VersionNum", 8, {6}},
      {"FileSignature", 9, signature},
      {"NextFreeRecord", 25, LE(0, 4)},
      {"NextEndingRecord", 29, LE(1, 4)},
      {"LastRecordID", 33, LE(0, 4)},
      {"LastAutoIncID", 37, LE(0, 4)},
      {"RecordCount", 41, LE(0, 4)},
      {"RecordLength", 45, LE(88, 2)},
      {"FieldCount", 47, LE(3, 2)},
      {"BlobFieldCount", 49, LE(1, 2)},
      {"BlobBlockSize", 51, LE(512, 4)},
      {"LastBlobSignature", 55, LE(0, 4)},
      {"IndexPageSize", 59, LE(4096, 4)},
      {"Description", 71, {8, 'S', 'o', 'g', 'g', 'e', 't', 't', 'i'}},
      {"Encrypted", 172, {0}},
      {"Digest", 173, Bytes(16, 0)},
      {"LocaleID", 189, LE(0x0410, 4)},
      {"UserMajorVersion", 193, LE(3, 2)},
      {"UserMinorVersion", 195, LE(7, 2)},
      {"IsDirty", 197, {1}},
      {"EmptySpace2", 198, Bytes(314, 0)},
  };
  // The expected value's length sets how many bytes are compared, so each row also fixes the width
  // of its field.
  for (const Expected& c : cases)
    EXPECT_EQ(Slice(header, c.Offset, c.Value.size()), c.Value) << c.Name;

  // LastUpdated: the local time of the write less 693594 days; the property adds them back.
  double stored;
  // Copied byte by byte because offset 63 is not aligned for a double.
  std::memcpy(&stored, header.data() + 63, 8);
  // Times are in days, so 1e-8 allows a little under a millisecond of rounding.
  EXPECT_GE(stored + platform::DateDelta, before - 1e-8);
  EXPECT_LE(stored + platform::DateDelta, after + 1e-8);
  EXPECT_DOUBLE_EQ(lastUpdated, stored + platform::DateDelta);

  for (size_t i = 0; i < fields.size(); ++i) {
    // Definition i starts at 512 + 768 * i, so the third one is at 2048.
    const Bytes entry = RawBytes(512 + 768 * static_cast<int64_t>(i), 768);
    Bytes expected(768);
    WriteFieldDefinition(fields[i], expected.data());
    EXPECT_EQ(entry, expected) << "definition " << i + 1;
    // The comparison above builds its expected bytes with WriteFieldDefinition. These literal
    // offsets, 0 for the number and 172 for the record offset, hold even if that function changes.
    EXPECT_EQ(Slice(entry, 0, 2), LE(i + 1, 2));
    EXPECT_EQ(Slice(entry, 172, 2), LE(fields[i].Offset, 2));
  }
}

TEST_P(DataFileTest, ReopenedFileGivesBackHeaderAndDefinitions) {
  const std::vector<TFieldDefinition> fields = TestFieldDefinitions(kPeople);
  TDataFile& created = CreateTable(fields);
  created.SetLastAutoIncID(41);
  // Raises the last record ID from 0 to 1, which is the value expected after reopening.
  created.GetNextRecordID();
  created.SetLastBlobSignature(9);
  FlushAndClose(created);

  TDataFile& file = OpenTable();
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.VersionNum(), 6);
  EXPECT_EQ(file.FieldCount(), 3);
  EXPECT_EQ(file.BlobFieldCount(), 1);
  EXPECT_EQ(file.RecordLength(), 88);
  // One slot is one I/O block and one buffer, so all three lengths agree.
  EXPECT_EQ(file.IOBlockSize(), 88);
  EXPECT_EQ(file.BufferSize(), 88);
  EXPECT_EQ(file.IOBlocksUsed(), 0);
  EXPECT_EQ(file.Description(), "Soggetti");
  EXPECT_EQ(file.LocaleID(), 0x0410);
  EXPECT_EQ(file.UserMajorVersion(), 3);
  EXPECT_EQ(file.UserMinorVersion(), 7);
  EXPECT_EQ(file.IndexPageSize(), 4096);
  EXPECT_EQ(file.BlobBlockSize(), 512);
  EXPECT_EQ(file.GetLastAutoIncID(), 41);
  EXPECT_EQ(file.GetLastRecordID(), 1);
  EXPECT_EQ(file.GetLastBlobSignature(), 9);
  // Creation wrote stamp 1, and the changed counters made FlushAndClose write the header again.
  EXPECT_EQ(file.LastUpdateStamp(), 2);
  EXPECT_FALSE(file.Encrypted());
  EXPECT_FALSE(file.HeaderIsDirty());
  EXPECT_FALSE(file.FieldsAreDirty());
  EXPECT_EQ(FTable->VerifyCalls, 0);
  for (int16_t i = 1; i <= 3; ++i) {
    const TFieldDefinition* d = file.GetFieldDefinitionByPos(i);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->FieldName, fields[i - 1].FieldName);
    EXPECT_EQ(d->DataType, fields[i - 1].DataType);
    EXPECT_EQ(d->DataSize, fields[i - 1].DataSize);
    EXPECT_EQ(d->Offset, fields[i - 1].Offset);
  }
  // Closing frees the definitions.
  file.CloseFile();
  EXPECT_EQ(file.GetFieldDefinitionByPos(1), nullptr);
}

TEST_P(DataFileTest, RecordLengthAtTheLimitAndOneByteOver) {
  // 127 fields of 512 bytes and one of 351: 127 x 513 + 352 = 65503 bytes of fields, so
  // 25 + 65503 = 65528 bytes per record.
  std::vector<uint16_t> sizes(127, 512);
  sizes.push_back(351);
  std::vector<TFieldDefinition> fields = BytesFields(sizes);
  TDataFile& file = CreateTable(fields);
  EXPECT_EQ(file.RecordLength(), 65528);
  TRecord* record = GetRecord(file, 1);
  // The last byte of the record, which is also the last byte of the last field: that field starts
  // at 25 + 127 x 513 = 65176 and takes 352 bytes, leaving no padding.
  record->Buffer()[65527] = 0xAB;
  record->SetID(1);
  file.PutBuffer(record);
  FlushAndClose(file);
  TDataFile& reopened = OpenTable();
  record = GetRecord(reopened, 1);
  EXPECT_EQ(record->Buffer()[65527], 0xAB);
  reopened.PutBuffer(record);
  reopened.CloseFile();

  // The header stores the record length in two bytes, so 65535 is the most it can hold and the
  // rounded length no longer fits.
  sizes.back() = 352;  // 65529 rounds up to 65536
  fields = BytesFields(sizes);
  TDataFile& tooBig = NewFile();
  tooBig.CreateFile();
  // The refusal comes as soon as the definitions are set, before anything of them is written.
  EXPECT_EQ(ErrorCodeOf([&] { tooBig.SetFieldDefinitions(128, fields.data()); }), ARCA_RECTOOBIG);
}

TEST_P(DataFileTest, FieldDefinitionLimits) {
  TDataFile& file = NewFile();
  file.CreateFile();

  // Computed fields take no bytes in the record.
  std::vector<TFieldDefinition> fields =
      TestFieldDefinitions({{"A", dtInteger, 0}, {"B", dtInteger, 0}});
  // Were both fields stored, the record would need 25 + 5 + 5 = 35 bytes and round up to 40, so a
  // length of 32 shows that the computed one was left out.
  fields[1].ExpressionField = true;
  fields[1].Offset = 0;
  file.SetFieldDefinitions(2, fields.data());
  EXPECT_EQ(file.RecordLength(), 32);  // 25 + 5

  // 256 BLOB fields are allowed, a 257th is not.
  std::vector<TTestFieldShape> blobs(256, {"B", dtBlob, 0});
  fields = TestFieldDefinitions(blobs);
  file.SetFieldDefinitions(256, fields.data());
  EXPECT_EQ(file.BlobFieldCount(), 256);
  blobs.push_back({"B", dtBlob, 0});
  fields = TestFieldDefinitions(blobs);
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDefinitions(257, fields.data()); }), ARCA_BLOBLIMIT);

  // Over 1024 fields, or a field outside the record, are refused.
  fields = TestFieldDefinitions(std::vector<TTestFieldShape>(1025, {"I", dtSmallInt, 0}));
  // 1025 small integers take only 25 + 1025 x 3 = 3100 bytes, so it is the field count that is
  // refused and not the record length.
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDefinitions(1025, fields.data()); }), ARCA_FLDLIMIT);
  fields = TestFieldDefinitions({{"A", dtInteger, 0}});
  // The field needs 5 bytes, its value byte and 4 of data, so it would end at 33 in a record of 25
  // + 5 = 30 bytes rounded up to 32.
  fields[0].Offset = 28;  // 28 + 5 > 32
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDefinitions(1, fields.data()); }), ARCA_INVALIDFLDTYPE);
}

TEST_P(DataFileTest, TableOf1024FieldsOpens) {
  std::vector<TFieldDefinition> fields =
      TestFieldDefinitions(std::vector<TTestFieldShape>(1024, {"S", dtSmallInt, 0}));
  FlushAndClose(CreateTable(fields));
  TDataFile& file = OpenTable();
  EXPECT_EQ(file.FieldCount(), 1024);
  // 786944 bytes lie ahead of the first slot. The last definition is looked up below to show that
  // the whole run was read.
  EXPECT_EQ(file.HeaderSize(), 512 + 1024 * 768);
  EXPECT_EQ(file.GetFieldDefinitionByPos(1024)->Offset, fields[1023].Offset);
}

// Follows slots through their life: filled at the end of the file, deleted into a chain, then
// taken from the chain again. The file is closed and reopened between the stages, so each one
// starts from what was stored.
TEST_P(DataFileTest, RecordSlotsAreWrittenReadAndChainedWhenDeleted) {
  TDataFile& file = CreateTable(TestFieldDefinitions(kPeople));
  const int32_t length = file.RecordLength();

  // Three new records at the end of the file.
  for (int32_t n = 1; n <= 3; ++n) {
    // With no deleted slots the next free number is the one after the last slot, so it grows with
    // each record added.
    ASSERT_EQ(file.GetNextFreeRecordNumber(), n);
    TRecord* record = GetRecord(file, n);
    record->SetStatus(kRecordLive);
    record->SetOriginalNumber(n);
    record->SetID(file.GetNextRecordID());
    TMD5Digest hash;
    MD5DigestOfString("record " + std::to_string(n), hash);
    record->SetHash(hash);
    record->Buffer()[25] = 1;  // NOMINATIVO has a value
    record->Buffer()[26] = static_cast<uint8_t>('A' + n - 1);
    file.PutBuffer(record);
    file.IncRecordCount();
  }
  EXPECT_EQ(file.IOBlocksUsed(), 3);
  // The new slots already count in the size, though FlushBuffers has not been called yet.
  EXPECT_EQ(file.FileSize(), file.HeaderSize() + 3 * length);
  FlushAndClose(file);

  TDataFile& shared = OpenTable();
  // Slot n starts at HeaderSize + (n - 1) * length, so slot 2 is at 2816 + 88 = 2904.
  const int64_t slot2 = shared.HeaderSize() + length;
  Bytes raw = RawBytes(slot2, length);
  TMD5Digest hash2;
  MD5DigestOfString("record 2", hash2);
  Bytes hashBytes(16);
  MD5DigestToBytes(hash2, hashBytes.data());
  // A live slot holds its status in byte 0, the original number in 1 to 4, the ID in 5 to 8 and
  // the hash in 9 to 24; fields follow from 25.
  EXPECT_EQ(raw[0], kRecordLive);
  EXPECT_EQ(Slice(raw, 1, 4), LE(2, 4));
  EXPECT_EQ(Slice(raw, 5, 4), LE(2, 4));
  EXPECT_EQ(Slice(raw, 9, 16), hashBytes);
  EXPECT_EQ(raw[25], 1);
  EXPECT_EQ(raw[26], 'B');
  EXPECT_EQ(Slice(raw, 81, 7), Bytes(7, 0));  // padding

  // Delete slot 2, then slot 3: each becomes the head, pointing to the old one (0 for none).
  for (int32_t n : {2, 3}) {
    TRecord* record = GetRecord(shared, n);
    // Read before the head is replaced below, as it has to go into the deleted slot.
    const int32_t head = shared.GetNextFreeRecordNumber();
    record->SetStatus(kRecordDeleted);
    // For slot 2 the head is 4, one past the 3 slots in use, meaning an empty chain, so 0 is
    // stored. For slot 3 the head is 2, so 2 is stored and the chain runs 3, 2, end.
    record->SetNextFreeNumber(head == shared.IOBlocksUsed() + 1 ? 0 : head);
    shared.SetNextFreeRecordNumber(n);
    shared.PutBuffer(record);
    shared.DecRecordCount();
  }
  EXPECT_EQ(shared.GetNextFreeRecordNumber(), 3);
  EXPECT_EQ(shared.RecordCount(), 1);
  FlushAndClose(shared);
  EXPECT_EQ(RawBytes(25, 4), LE(3, 4));  // NextFreeRecord
  EXPECT_EQ(RawBytes(41, 4), LE(1, 4));  // RecordCount
  raw = RawBytes(slot2 + length, 5);
  // The next-free number sits in bytes 1 to 4, the place where a live slot keeps its original
  // number.
  EXPECT_EQ(raw, (Bytes{kRecordDeleted, 2, 0, 0, 0}));

  // New records take the head of the chain, whose next-free number becomes the head.
  TDataFile& reopened = OpenTable();
  TRecord* record = GetRecord(reopened, reopened.GetNextFreeRecordNumber());
  EXPECT_EQ(record->Number(), 3);
  EXPECT_EQ(record->NextFreeNumber(), 2);
  // The chain has to move on before the status changes, because a live slot reports 0 as its
  // next-free number and the rest of the chain would be lost.
  reopened.SetNextFreeRecordNumber(record->NextFreeNumber());
  record->SetStatus(kRecordLive);
  EXPECT_EQ(record->NextFreeNumber(), 0);  // only a deleted slot has one
  reopened.PutBuffer(record);
  record = GetRecord(reopened, reopened.GetNextFreeRecordNumber());
  EXPECT_EQ(record->Number(), 2);
  EXPECT_EQ(record->NextFreeNumber(), 0);
  // Passing on the stored 0 empties the chain, after which free numbers come from the end of the
  // file again.
  reopened.SetNextFreeRecordNumber(record->NextFreeNumber());
  reopened.PutBuffer(record);
  EXPECT_EQ(reopened.GetNextFreeRecordNumber(), 4);  // the chain is empty: a new slot at the end

  // The first record reads back as written.
  record = GetRecord(reopened, 1);
  EXPECT_EQ(record->Status(), kRecordLive);
  EXPECT_EQ(record->OriginalNumber(), 1);
  EXPECT_EQ(record->ID(), 1);
  EXPECT_EQ(record->Buffer()[26], 'A');
  // Reading a record does not mark it for writing.
  EXPECT_FALSE(record->IsDirty());
  reopened.PutBuffer(record);
}

TEST_P(DataFileTest, SettingOriginalNumberLeavesARecordClean) {
  TDataFile& file = CreateTable(TestFieldDefinitions(kPeople));
  TRecord* record = GetRecord(file, 1);
  record->SetID(5);
  file.PutBuffer(record);
  // The flush writes the pending ID change, so the record fetched next starts clean and any dirty
  // mark comes from the calls below.
  file.FlushBuffers();
  record = GetRecord(file, 1);
  ASSERT_FALSE(record->IsDirty());
  record->SetOriginalNumber(1);
  EXPECT_FALSE(record->IsDirty());
  EXPECT_EQ(record->OriginalNumber(), 1);
  // Setting the hash does mark the record, which shows that the original number is the exception.
  record->SetHash(TMD5Digest{});
  EXPECT_TRUE(record->IsDirty());
  file.PutBuffer(record);
}

// A valid file with two fields and one record; each case changes its bytes.
TEST_P(DataFileTest, CorruptHeadersGiveTheirErrors) {
  struct Case {
    const char* Name;
    int64_t Offset;
    Bytes Value;
    TEngineErrorCode Expected;
  };
  // Definitions: A integer at 25 (DataSize 4), B small integer at 30; RecordLength 40.
  const int64_t defA = 512;
  // Versions below 6 are reported as old and those above it as a bad signature. Length 32 is too
  // short because B needs bytes 30 to 32 and so ends at 33. Offset 5 falls inside the 25-byte slot
  // header. The count at 29 is one more than the slots in use, so 0 is impossible, and 0xFFFFFFF0
  // reads as -16.
  const Case cases[] = {
      {"version 0", 8, {0}, ARCA_OLDVERSION},
      {"version 5", 8, {5}, ARCA_OLDVERSION},
      {"version 7", 8, {7}, ARCA_BADSIGNATURE},
      {"version 255", 8, {255}, ARCA_BADSIGNATURE},
      {"foreign signature", 9, Bytes(16, 0), ARCA_BADSIGNATURE},
      {"1025 fields", 47, LE(1025, 2), ARCA_HEADERCORRUPT},
      {"65535 fields", 47, LE(65535, 2), ARCA_HEADERCORRUPT},
      {"257 BLOB fields", 49, LE(257, 2), ARCA_HEADERCORRUPT},
      {"record length 0", 45, LE(0, 2), ARCA_HEADERCORRUPT},
      {"record length 8", 45, LE(8, 2), ARCA_HEADERCORRUPT},
      {"record length 65535", 45, LE(65535, 2), ARCA_HEADERCORRUPT},
      {"record too short for its fields", 45, LE(32, 2), ARCA_HEADERCORRUPT},
      {"field offset past the record", defA + 172, LE(40, 2), ARCA_HEADERCORRUPT},
      {"field offset inside the slot header", defA + 172, LE(5, 2), ARCA_HEADERCORRUPT},
      {"field data size past the record", defA + 169, LE(60000, 2), ARCA_HEADERCORRUPT},
      {"index page size 0", 59, LE(0, 4), ARCA_HEADERCORRUPT},
      {"index page size 99999", 59, LE(99999, 4), ARCA_HEADERCORRUPT},
      {"no slots counted", 29, LE(0, 4), ARCA_HEADERCORRUPT},
      {"negative slot count", 29, LE(0xFFFFFFF0, 4), ARCA_HEADERCORRUPT},
  };
  const std::vector<TFieldDefinition> fields =
      TestFieldDefinitions({{"A", dtInteger, 0}, {"B", dtSmallInt, 0}});
  // Each case builds the file anew under the same name, so the bytes changed by one case don't
  // carry over to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDataFile& created = CreateTable(fields);
    ASSERT_EQ(created.RecordLength(), 40);
    created.PutBuffer(GetRecord(created, 1));
    FlushAndClose(created);
    Poke(c.Offset, c.Value);
    TDataFile& file = NewFile();
    EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(); }), c.Expected);
    // A failed open must leave the object closed and without definitions, even where the bad bytes
    // are only found after the header was read.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetFieldDefinitionByPos(1), nullptr);
  }
}

// The file is given two defects at once, and the error code tells which of them was met first.
TEST_P(DataFileTest, FieldCountIsCheckedBeforeAnyDefinitionIsRead) {
  FlushAndClose(CreateTable(TestFieldDefinitions({{"A", dtInteger, 0}})));
  Poke(47, LE(1025, 2));
  Truncate(512);  // no definitions to read: reading them would fail with ARCA_READERR
  EXPECT_EQ(ErrorCodeOf([&] { NewFile().OpenFile(); }), ARCA_HEADERCORRUPT);
}

TEST_P(DataFileTest, ShortFilesGiveReadErrors) {
  const std::vector<TFieldDefinition> fields = TestFieldDefinitions(kPeople);
  // The first three sizes cut the header short; the last, 2815, lacks only the final byte of the
  // third definition.
  for (int64_t size : {0, 100, 511, 512 + 768 * 3 - 1}) {
    SCOPED_TRACE(size);
    FlushAndClose(CreateTable(fields));
    Truncate(size);
    TDataFile& file = NewFile();
    EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(); }), ARCA_READERR);
    EXPECT_FALSE(file.IsOpen());
  }
}

TEST_P(DataFileTest, ErrorsNameTheTableAndTheDatabase) {
  FlushAndClose(CreateTable(TestFieldDefinitions(kPeople)));
  Poke(8, {5});
  // Caught by hand because the names are read from the exception itself, while ErrorCodeOf gives
  // back only the code.
  try {
    NewFile().OpenFile();
    FAIL() << "no error";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_OLDVERSION);
    EXPECT_EQ(e.ErrorTableName(), "People");
    EXPECT_EQ(e.ErrorDatabaseName(), "TestDB");
  }
}

TEST_P(DataFileTest, DefaultSignatureOpensUnderAnotherEngineSignature) {
  FlushAndClose(CreateTable(TestFieldDefinitions(kPeople)));  // stamped with the default signature
  // The signature changes after the file was stamped, so the file and the engine now differ. That
  // is accepted only because the file carries the default one.
  Engine().SetSignature("OtherSign1");
  EXPECT_NO_THROW(OpenTable().CloseFile());

  FlushAndClose(CreateTable(TestFieldDefinitions(kPeople)));  // stamped with "OtherSign1"
  Engine().SetSignature("OtherSign2");
  EXPECT_EQ(ErrorCodeOf([&] { NewFile().OpenFile(); }), ARCA_BADSIGNATURE);
  // Going back to the stamping signature opens the same file again, so the refusal above depended
  // on the engine's setting alone.
  Engine().SetSignature("OtherSign1");
  EXPECT_NO_THROW(OpenTable().CloseFile());
}

TEST_P(DataFileTest, EncryptedTableEnciphersDefinitionsAndRecordsButNotTheHeader) {
  // Must come before CreateTable, which takes the stored digest from the password in use.
  FTable->UsePassword("segreto");
  const std::vector<TFieldDefinition> fields = TestFieldDefinitions(kPeople);
  TDataFile& file = CreateTable(fields, true);
  TRecord* record = GetRecord(file, 1);
  record->SetID(77);
  std::memcpy(record->Buffer() + 26, "ROSSI MARIO", 11);
  file.PutBuffer(record);
  FlushAndClose(file);

  // The header is plain, the definitions and records are not.
  EXPECT_EQ(RawBytes(172, 1), Bytes{1});
  // Record length 88 and field count 3, two bytes each, readable without any password.
  EXPECT_EQ(RawBytes(45, 4), (Bytes{88, 0, 3, 0}));
  EXPECT_EQ(RawBytes(71, 9), (Bytes{8, 'S', 'o', 'g', 'g', 'e', 't', 't', 'i'}));
  Bytes plainDefinition(768);
  WriteFieldDefinition(fields[0], plainDefinition.data());
  EXPECT_NE(RawBytes(512, 768), plainDefinition);
  const Bytes slot = RawBytes(512 + 3 * 768, 88);
  const char kName[] = "ROSSI";
  // The search runs over kName + 5, leaving out the terminating zero, so plain text anywhere in
  // the slot would be found.
  EXPECT_EQ(std::search(slot.begin(), slot.end(), kName, kName + 5), slot.end());

  // A session that knows the password opens it; one that does not is refused.
  TestTable& knowing = ExtraTable();
  // The password is known but not yet in use, so the table can decipher only after VerifyDigest
  // has matched the digest in the header.
  knowing.KnowPassword("segreto");
  TDataFile& reopened = OpenTable(&knowing);
  EXPECT_EQ(knowing.VerifyCalls, 1);
  EXPECT_TRUE(reopened.Encrypted());
  EXPECT_EQ(reopened.GetFieldDefinitionByPos(1)->FieldName, "NOMINATIVO");
  record = GetRecord(reopened, 1);
  EXPECT_EQ(record->ID(), 77);
  EXPECT_EQ(std::memcmp(record->Buffer() + 26, "ROSSI MARIO", 11), 0);
  reopened.PutBuffer(record);
  reopened.CloseFile();

  // This table's session was given no password, so the digest lookup finds nothing and the open
  // stops there.
  TDataFile& refused = NewFile(&ExtraTable());
  EXPECT_EQ(ErrorCodeOf([&] { refused.OpenFile(); }), ARCA_NOTSUFFTABLERIGHTS);
  EXPECT_FALSE(refused.IsOpen());
}

// A cursor that reads a fixed number of records ahead.
class ReadAheadCursor : public TBufferCursor {
 public:
  explicit ReadAheadCursor(int32_t Count) : FCount(Count) {}
  bool ReadLockTableIfShared() override { return false; }
  int32_t GetReadAheadCount(int32_t, uint8_t) override { return FCount; }
  // Returns the requested count unchanged, so the run is not shortened.
  int32_t LimitReadAheadBlocks(int32_t ReadAheadBuffers) override { return ReadAheadBuffers; }

 private:
  int32_t FCount;
};

TEST_P(DataFileTest, ReadAheadRunDeciphersEachSlot) {
  FTable->UsePassword("segreto");
  TDataFile& file = CreateTable(TestFieldDefinitions(kPeople), true);
  // Every slot gets its own ID, 101 to 105, and its own digit, so a slot deciphered wrongly or
  // swapped with a neighbour is noticed.
  for (int32_t n = 1; n <= 5; ++n) {
    TRecord* record = GetRecord(file, n);
    record->SetID(100 + n);
    record->Buffer()[26] = static_cast<uint8_t>('0' + n);
    file.PutBuffer(record);
  }
  FlushAndClose(file);

  TestTable& knowing = ExtraTable();
  knowing.KnowPassword("segreto");
  TDataFile& reopened = OpenTable(&knowing);
  ReadAheadCursor cursor(5);
  for (int32_t n = 1; n <= 5; ++n) {
    TBuffer* buffer = nullptr;
    // The first call misses the cache and reads five slots in one go; the other four find theirs
    // already there. The counters start fresh because the file object is new.
    ASSERT_TRUE(reopened.GetBuffer(&cursor, 0, n, true, kDirectionForward, buffer));
    TRecord* record = static_cast<TRecord*>(buffer);
    EXPECT_EQ(record->ID(), 100 + n);
    EXPECT_EQ(record->Buffer()[26], '0' + n);
    reopened.PutBuffer(record);
  }
  EXPECT_EQ(reopened.Reads(), 1);  // one run brought all five
  EXPECT_EQ(reopened.CacheMisses(), 1);
}

TEST_P(DataFileTest, FieldLookups) {
  TDataFile& file = CreateTable(TestFieldDefinitions(kPeople));
  // Position 3 now carries number 7, so a lookup that confused the two would be caught below.
  file.GetFieldDefinitionByPos(3)->FieldNum = 7;  // numbers need not follow positions

  // The record ID and the hash are reachable as fields with negative numbers. Their offsets, 5 and
  // 9, point into the slot header, not into the table's own fields.
  const TFieldDefinition* id = file.GetFieldDefinitionByPos(kRecordIDFieldNum);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->FieldNum, -1);
  EXPECT_EQ(id->DataType, dtInteger);
  EXPECT_EQ(id->DataSize, 4);
  EXPECT_EQ(id->Offset, 5);
  EXPECT_TRUE(id->FieldName.empty());
  const TFieldDefinition* hash = file.GetFieldDefinitionByPos(kRecordHashFieldNum);
  ASSERT_NE(hash, nullptr);
  EXPECT_EQ(hash->FieldNum, -2);
  EXPECT_EQ(hash->DataType, dtBytes);
  EXPECT_EQ(hash->SubType, 100);
  EXPECT_EQ(hash->Length, 16);
  EXPECT_EQ(hash->DataSize, 16);
  EXPECT_EQ(hash->Offset, 9);
  // Pointers are compared, so lookups by position, number and name must lead to the same object.
  EXPECT_EQ(file.GetFieldDefinitionByNumber(-1), id);
  EXPECT_EQ(file.GetFieldDefinitionByNumber(-2), hash);
  EXPECT_EQ(file.GetFieldDefinitionByName("recordid"), id);
  EXPECT_EQ(file.GetFieldDefinitionByName("RECORDHASH"), hash);
  EXPECT_EQ(file.GetFieldNumber("RecordId"), -1);
  EXPECT_EQ(file.GetFieldNumber("recordHash"), -2);

  EXPECT_EQ(file.GetFieldDefinitionByPos(0), nullptr);
  EXPECT_EQ(file.GetFieldDefinitionByPos(4), nullptr);
  // Only -1 and -2 exist below zero; 0 and 4 lie on either side of the three real positions.
  EXPECT_EQ(file.GetFieldDefinitionByPos(-3), nullptr);

  TFieldDefinition* note = file.GetFieldDefinitionByNumber(7);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->FieldName, "NOTE");
  EXPECT_EQ(note->FieldPos, 3);
  EXPECT_EQ(file.GetFieldDefinitionByNumber(3), nullptr);

  TFieldDefinition* name = file.GetFieldDefinitionByName("nominativo");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->FieldPos, 1);
  EXPECT_EQ(file.GetFieldNumber("IdUnico"), 2);
  // 0 is the answer for a name that isn't found. Case is ignored, but a leading blank or a missing
  // last letter is enough to prevent a match.
  EXPECT_EQ(file.GetFieldNumber(" IDUNICO"), 0);  // not trimmed
  EXPECT_EQ(file.GetFieldNumber("IDUNIC"), 0);
  EXPECT_EQ(file.GetFieldDefinitionByName("MISSING"), nullptr);
}

TEST_P(DataFileTest, UpdateFieldDefinitionKeepsTheRecordLayout) {
  TDataFile& file = CreateTable(TestFieldDefinitions(kPeople));
  ASSERT_FALSE(file.FieldsAreDirty());
  TFieldDefinition changed;
  changed.FieldNum = 9;
  changed.FieldName = "COGNOME";
  changed.SubType = 31;
  changed.Description = "Cognome";
  changed.Required = true;
  changed.Minimum = "A";
  changed.Maximum = "Z";
  changed.Default = "X";
  changed.DataType = dtInteger;  // layout members are not taken
  changed.DataSize = 4;
  changed.Offset = 99;
  EXPECT_TRUE(file.UpdateFieldDefinitionByPos(1, changed));
  EXPECT_FALSE(file.UpdateFieldDefinitionByPos(4, changed));
  // The built-in record ID field can be looked up at -1 but not changed.
  EXPECT_FALSE(file.UpdateFieldDefinitionByPos(-1, changed));
  EXPECT_TRUE(file.FieldsAreDirty());
  FlushAndClose(file);

  TDataFile& reopened = OpenTable();
  const TFieldDefinition* d = reopened.GetFieldDefinitionByPos(1);
  EXPECT_EQ(d->FieldNum, 9);
  EXPECT_EQ(d->FieldName, "COGNOME");
  EXPECT_EQ(d->SubType, 31);
  EXPECT_EQ(d->Description, "Cognome");
  EXPECT_TRUE(d->Required);
  EXPECT_EQ(d->Minimum, "A");
  EXPECT_EQ(d->Maximum, "Z");
  EXPECT_EQ(d->Default, "X");
  // The layout is still that of the original string field, 41 bytes at offset 25, so records
  // already stored keep their meaning.
  EXPECT_EQ(d->DataType, dtString);
  EXPECT_EQ(d->DataSize, 41);
  EXPECT_EQ(d->Offset, 25);
}

// Puts each counter through the same steps: setting the present value leaves the header clean, a
// new value dirties it, and the write cleans it once.
TEST_P(DataFileTest, CountersMarkTheHeaderOnlyWhenTheyChange) {
  TDataFile& file = CreateTable(TestFieldDefinitions(kPeople));
  struct Setter {
    const char* Name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*Set)(TDataFile&, int32_t);
  };
  const Setter setters[] = {
      {"RecordCount", [](TDataFile& f, int32_t v) { f.SetRecordCount(v); }},
      {"LastRecordID", [](TDataFile& f, int32_t v) { f.SetLastRecordID(v); }},
      {"LastAutoIncID", [](TDataFile& f, int32_t v) { f.SetLastAutoIncID(v); }},
      {"LastBlobSignature", [](TDataFile& f, int32_t v) { f.SetLastBlobSignature(v); }},
      {"NextFreeRecord", [](TDataFile& f, int32_t v) { f.SetNextFreeRecordNumber(v); }},
  };
  for (const Setter& s : setters) {
    SCOPED_TRACE(s.Name);
    // Relies on each counter starting at 0 and on the header being clean, which the last two lines
    // of the loop restore for the next setter.
    s.Set(file, 0);
    EXPECT_FALSE(file.HeaderIsDirty());
    s.Set(file, 5);
    EXPECT_TRUE(file.HeaderIsDirty());
    EXPECT_TRUE(file.WriteHeader(false));
    // The return value tells whether anything was written, so a second call on a clean header
    // gives false.
    EXPECT_FALSE(file.WriteHeader(false));
    s.Set(file, 0);
    file.WriteHeader(false);
  }
  file.IncRecordCount();
  EXPECT_TRUE(file.HeaderIsDirty());
  file.WriteHeader(false);
  file.DecRecordCount();
  EXPECT_TRUE(file.HeaderIsDirty());
  EXPECT_EQ(file.RecordCount(), 0);

  file.SetLastRecordID(2147483646);
  EXPECT_EQ(file.GetNextRecordID(), 2147483647);
  // After the largest 32-bit value the ID starts again at 1, so neither 0 nor a negative number is
  // handed out. The BLOB signature wraps the same way below.
  EXPECT_EQ(file.GetNextRecordID(), 1);
  file.SetLastBlobSignature(2147483647);
  EXPECT_EQ(file.GetNextBlobSignature(), 1);
  EXPECT_EQ(file.GetLastBlobSignature(), 1);
}

TEST_P(DataFileTest, StampsAndChangeDetection) {
  FlushAndClose(CreateTable(TestFieldDefinitions(kPeople)));
  TDataFile& writer = OpenTable();
  TDataFile& reader = OpenTable(&ExtraTable());
  EXPECT_FALSE(reader.CheckForChanges());

  // Cleared so that the check after the call shows that UpdateHeaderStamp itself sets it.
  FTable->Written = false;
  writer.UpdateHeaderStamp();  // inside a transaction: stamp raised, header kept in memory
  EXPECT_TRUE(FTable->Written);
  EXPECT_TRUE(writer.HeaderIsDirty());
  EXPECT_EQ(writer.LastUpdateStamp(), 2);
  // The stored stamp is still 1, since 2 exists only in the writer's memory.
  EXPECT_FALSE(reader.CheckForChanges());

  EXPECT_TRUE(writer.WriteHeader(false));
  // Writing raises the stamp again, so the reader goes from 1 straight to 3.
  EXPECT_EQ(writer.LastUpdateStamp(), 3);
  EXPECT_TRUE(reader.CheckForChanges());
  EXPECT_EQ(reader.LastUpdateStamp(), 3);
  // The check above took over the new stamp, so the same change isn't reported twice.
  EXPECT_FALSE(reader.CheckForChanges());
  EXPECT_TRUE(writer.WriteHeader(true));  // forced, though clean
  EXPECT_TRUE(reader.CheckForChanges());
}

TEST_P(DataFileTest, ClearHeaderKeepsDefinitionsAndBlobSignature) {
  TDataFile& file = CreateTable(TestFieldDefinitions(kPeople));
  for (int32_t n = 1; n <= 2; ++n) {
    TRecord* record = GetRecord(file, n);
    record->SetID(file.GetNextRecordID());
    file.PutBuffer(record);
    file.IncRecordCount();
  }
  file.SetLastAutoIncID(12);
  file.SetLastBlobSignature(33);
  // Only a value other than the default is wanted here, so that clearing it can be seen; record 2
  // is not actually deleted.
  file.SetNextFreeRecordNumber(2);
  FlushAndClose(file);
  ASSERT_EQ(RawSize(), 512 + 3 * 768 + 2 * 88);

  TDataFile& reopened = OpenTable();
  FTable->Written = false;
  // Buffers are freed first because ClearHeader cuts off the slots they belong to.
  reopened.FreeBuffers();
  const int32_t stampBefore = reopened.LastUpdateStamp();
  reopened.ClearHeader();
  EXPECT_TRUE(FTable->Written);
  // The slots are cut from the file at once, while the cleared header stays in memory and dirty
  // until it is written.
  EXPECT_EQ(RawSize(), 512 + 3 * 768);
  EXPECT_GE(reopened.LastUpdateStamp(), stampBefore);  // never back to a stamp others have seen
  EXPECT_EQ(reopened.IOBlocksUsed(), 0);
  EXPECT_EQ(reopened.GetNextFreeRecordNumber(), 1);
  EXPECT_EQ(reopened.GetLastRecordID(), 0);
  EXPECT_EQ(reopened.GetLastAutoIncID(), 0);
  EXPECT_EQ(reopened.RecordCount(), 0);
  EXPECT_EQ(reopened.GetLastBlobSignature(), 33);
  EXPECT_EQ(reopened.FieldCount(), 3);
  EXPECT_EQ(reopened.GetFieldDefinitionByPos(2)->FieldName, "IDUNICO");
  EXPECT_TRUE(reopened.HeaderIsDirty());
  reopened.WriteHeader(false);
  // The write goes one above the stamp read before clearing, here from 2 to 3, so other sessions
  // see a change.
  EXPECT_EQ(RawBytes(0, 4), LE(stampBefore + 1, 4));
}

TEST_P(DataFileTest, AppendingPastTheLimitsIsRefused) {
  struct Case {
    const char* Name;
    bool LargeFiles;
    uint16_t DataSize;
    int32_t SlotsInUse;
    TEngineErrorCode Expected;
  };
  // No slot is added to a file past MaximumFileSize (4,000,000,000 bytes; with records of 65528
  // bytes from 61043 slots on) or with MaximumNumRecords slots (1,000,000,000 with large files,
  // where records of 32 bytes stay far below 128,000,000,000 bytes).
  const Case cases[] = {
      {"file size within the limit", false, 65502, 61042, 0},
      {"file size past the limit", false, 65502, 61043, ARCA_TABLEFULL},
      {"record count below the limit", true, 4, 999999999, 0},
      {"record count at the limit", true, 4, 1000000000, ARCA_TABLEFULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Large file support is switched while the engine is inactive, so files and tables have to be
    // released first and the table built again after the restart.
    if (c.LargeFiles != Engine().LargeFileSupport()) {
      FFiles.clear();
      FTable.reset();
      Instance().SetActive(false);
      Engine().SetLargeFileSupport(c.LargeFiles);
      Instance().SetActive(true);
      FTable = std::make_unique<TestTable>(Engine());
    }
    std::vector<TFieldDefinition> fields = BytesFields({c.DataSize});
    FlushAndClose(CreateTable(fields));
    // Sets the slot count in the header without growing the file, which lets the limits be reached
    // without writing gigabytes. The header keeps one more than the slots in use. With 61042 slots
    // the file counts as 1280 + 61042 x 65528 = 3,999,961,456 bytes; one more slot passes
    // 4,000,000,000.
    Poke(29, LE(static_cast<uint32_t>(c.SlotsInUse + 1), 4));
    TDataFile& file = OpenTable();
    TBuffer* buffer = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] {
                // Asks for the number just past the last slot, which is a request to append.
                file.GetBuffer(nullptr, 0, c.SlotsInUse + 1, false, kDirectionNone, buffer);
              }),
              c.Expected);
    // A refused request leaves the pointer null, and PutBuffer is then called with that null.
    EXPECT_EQ(buffer != nullptr, c.Expected == 0);
    file.PutBuffer(buffer);
    file.CloseFile();
  }
  TDataFile& file = OpenTable();
  TBuffer* buffer = nullptr;
  // Slots are numbered from 1, so 0 never names a valid one.
  EXPECT_EQ(ErrorCodeOf([&] { file.GetBuffer(nullptr, 0, 0, false, kDirectionNone, buffer); }),
            ARCA_FILECORRUPT);
}

TEST_P(DataFileTest, LockBytes) {
  FlushAndClose(CreateTable(TestFieldDefinitions(kPeople)));
  TDataFile& first = OpenTable();
  TDataFile& second = OpenTable(&ExtraTable());

  EXPECT_TRUE(first.LockRecord(3));
  EXPECT_FALSE(second.LockRecord(3));
  EXPECT_TRUE(second.LockRecord(4));
  // Record 3 is held by the other file at this point, and record 4 by this one.
  EXPECT_FALSE(second.LockTable());  // the table range covers the record bytes
  EXPECT_TRUE(first.UnlockRecord(3));
  // Releasing a lock that is no longer held reports false.
  EXPECT_FALSE(first.UnlockRecord(3));
  EXPECT_TRUE(second.UnlockRecord(4));
  EXPECT_TRUE(second.LockTable());
  // A table lock held by one file keeps the other from locking any single record.
  EXPECT_FALSE(first.LockRecord(1));
  EXPECT_TRUE(second.UnlockTable());

  // Semaphores lie below the record range.
  EXPECT_TRUE(first.LockSemaphore(1));
  EXPECT_FALSE(second.LockSemaphore(1));
  // The semaphore held by the other file does not stand in the way of a table lock.
  EXPECT_TRUE(second.LockTable());
  EXPECT_TRUE(second.UnlockTable());
  EXPECT_TRUE(first.UnlockSemaphore(1));
  EXPECT_TRUE(second.LockSemaphore(1));
  EXPECT_TRUE(second.UnlockSemaphore(1));
}

TEST_P(DataFileTest, DefinitionsAreFlushedUnderForceBufferFlush) {
  FlushAndClose(CreateTable(TestFieldDefinitions(kPeople)));
  // Set before the file is opened, so the whole session runs with forced flushing.
  FTable->ForceFlush = true;
  TDataFile& file = OpenTable();
  EXPECT_FALSE(file.WriteFieldDefinitions());  // clean
  // Starts from a copy so that the name is the only thing that differs.
  TFieldDefinition changed = *file.GetFieldDefinitionByPos(2);
  changed.FieldName = "CODICE";
  file.UpdateFieldDefinitionByPos(2, changed);
  EXPECT_TRUE(file.WriteFieldDefinitions());
  // Read while the file is still open, so the definition has reached the file without a close. The
  // second definition starts at 1280, and its name follows the two-byte field number as a length
  // byte and its characters.
  EXPECT_EQ(RawBytes(512 + 768 + 2, 7), (Bytes{6, 'C', 'O', 'D', 'I', 'C', 'E'}));
}

}  // namespace
}  // namespace arca

// Upgrade of older table files and the header reads of closed tables, on tables that the legacy
// writer makes in every older version.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/date_time_values.h"
#include "tests/dbengine/support/data_cursor_fixture.h"
#include "tests/dbengine/support/legacy_table_writer.h"

namespace arca::test_support {
namespace {

std::vector<uint8_t> FileBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ClientData must be the vector of strings that was given to SetLogCallback, and that vector has
// to live as long as the cursor may log.
bool LogToList(void* ClientData, std::string_view Message) {
  static_cast<std::vector<std::string>*>(ClientData)->emplace_back(Message);
  return true;
}

// Looks for part of a line, because some log lines end in a time that the tests cannot know.
bool Contains(const std::vector<std::string>& Lines, const std::string& Text) {
  return std::any_of(Lines.begin(), Lines.end(),
                     [&](const std::string& l) { return l.find(Text) != std::string::npos; });
}

// Number, Real and Text each fill one slot of the value and put false first to mark it as not
// null. Null takes the defaults of all members, so Text("") and Null() are different values.
TLegacyValue Number(int64_t Value) {
  return {false, Value, 0, {}};
}
TLegacyValue Real(double Value) {
  return {false, 0, Value, {}};
}
TLegacyValue Text(std::string Value) {
  return {false, 0, 0, std::move(Value)};
}
TLegacyValue Null() {
  return {};
}

// ID auto-increment, NAME, PRICE decimal(2), STAMP timestamp defaulting to now, NOTE memo.
TLegacyTable SampleTable(uint8_t Version) {
  TLegacyTable table;
  table.Version = Version;
  // Before version 5 the default is spelled NOW. The version test expects CURRENT_TIMESTAMP after
  // the upgrade in either case, so the older spelling has to be translated.
  table.Fields = {{"ID", dtInteger, stAutoInc, 0, 0, ""},
                  {"NAME", dtString, 0, 20, 0, ""},
                  {"PRICE", dtBCD, 0, 0, 2, ""},
                  {"STAMP", dtTimeStamp, 0, 0, 0, Version < 5 ? "NOW" : "CURRENT_TIMESTAMP"},
                  {"NOTE", dtBlob, stMemo, 0, 0, ""}};
  const std::string longNote(150, 'x');
  // Record 2 has no STAMP and record 3 has neither PRICE nor NOTE, so nulls of three types are
  // covered. PRICE is given in the unit that BcdFieldToCurrency returns: 123400 goes in and 123400
  // is expected back.
  table.Records = {
      {1, false, {Number(1), Text("alpha"), Number(123400), Real(45000.25), Text("short note")}},
      {2, false, {Number(2), Text("beta"), Number(-5000), Null(), Text(longNote)}},
      {3, false, {Number(3), Text("gamma"), Null(), Real(40000.0), Null()}},
  };
  // Key fields are numbered from 1, so the unnamed unique key is on ID and ByName is on NAME.
  TLegacyIndexEntry primary;
  primary.KeyUnique = true;
  primary.KeyFieldCount = 1;
  primary.KeyFields[0] = 1;
  TLegacyIndexEntry byName;
  byName.IndexName = "ByName";
  byName.KeyFieldCount = 1;
  byName.KeyFields[0] = 2;
  table.Indexes = {primary, byName};
  return table;
}

// A typical test writes a table with the legacy writer, upgrades it, checks it with Verify and
// opens it to compare values. Upgrade and Verify each use a cursor of their own that is gone on
// return, so the table is free for the next exclusive use. FLog collects only what Upgrade logs;
// Verify keeps a separate list.
class CursorUpgradeTest : public DataCursorTest {
 protected:
  std::string TableFile(const std::string& Name, const std::string& Extension) const {
    return FolderPath() + Name + Extension;
  }
  void Write(const TLegacyTable& Table, const std::string& Name) {
    WriteLegacyTable(Table, FolderPath(), Name, Engine().DataExtension(), Engine().IndexExtension(),
                     Engine().BlobExtension());
  }
  // Upgrades the closed table exclusively, collecting the log.
  void Upgrade(TDataDirectory& Directory, const std::string& Name) {
    // The cursor is not opened first: UpgradeTable works from the table name. An exception passes
    // on to the caller, and the lines logged before it stay in FLog.
    TDataCursor cursor(Directory);
    cursor.SetTableName(Name);
    cursor.SetExclusive(true);
    cursor.SetLogCallback(&FLog, LogToList);
    cursor.UpgradeTable(true, true);
  }
  bool Verify(TDataDirectory& Directory, const std::string& Name) {
    TDataCursor cursor(Directory);
    cursor.SetTableName(Name);
    cursor.SetExclusive(true);
    std::vector<std::string> log;
    cursor.SetLogCallback(&log, LogToList);
    // Two log lines are the expected outcome. Another count fails the check even if RepairTable
    // returns true, and the lines are then reported as failures, so the test output shows what was
    // found.
    const bool sound = cursor.RepairTable(true, false, false, false, false, false);
    if (!sound || log.size() != 2)
      for (const std::string& line : log) ADD_FAILURE() << line;
    return sound && log.size() == 2;
  }
  // The BLOB field's value of the record buffer.
  static std::string BlobText(TDataCursor& Cursor, uint16_t Field, std::vector<uint8_t>& Buffer) {
    // OpenBlob comes first because it gives the size for the text. With size 0 nothing is read, so
    // a null and an empty value both come back as an empty string; callers cannot tell them apart
    // here.
    int32_t size = 0;
    Cursor.OpenBlob(Field, Buffer, TDataCursor::kBlobOpenRead, false, false, size);
    std::string text(size_t(size), '\0');
    int32_t read = 0;
    if (size > 0) Cursor.GetBlob(Field, Buffer, 0, text.data(), size, read, false);
    Cursor.FreeBlob(Field, Buffer, false);
    return text;
  }
  // The values of record N's BLOB fields 2 and 3.
  static std::vector<std::string> Values(TDataCursor& Cursor, int32_t N) {
    // The bytes are copied so that the record can be handed back with PutRecord before the BLOBs
    // are read; the pointer is not used after that. A failed read gives an empty list, which
    // cannot match the two values a caller expects.
    TRecord* record = nullptr;
    EXPECT_TRUE(Cursor.GetRecord(N, false, kDirectionNone, record, true));
    if (record == nullptr) return {};
    std::vector<uint8_t> buffer(record->Buffer(), record->Buffer() + record->Size());
    Cursor.PutRecord(record);
    return {BlobText(Cursor, 2, buffer), BlobText(Cursor, 3, buffer)};
  }

  std::vector<std::string> FLog;
};

// Version is the number in the file header, not the version text: number 1 reads as "1.02", and
// number 5 is still older than "4.00".
struct TVersionCase {
  uint8_t Version;
  bool Encrypted;
};

class CursorUpgradeVersionTest : public CursorUpgradeTest,
                                 public ::testing::WithParamInterface<TVersionCase> {};

TEST_P(CursorUpgradeVersionTest, UpgradedTableVerifiesAndKeepsItsValues) {
  const TVersionCase param = GetParam();
  TLegacyTable legacy = SampleTable(param.Version);
  legacy.Encrypted = param.Encrypted;
  legacy.Password = param.Encrypted ? "secret" : "";
  Write(legacy, "old");
  // The session must know the password before the upgrade starts, since an encrypted table is
  // refused without it.
  if (param.Encrypted) FSession->AddPassword("secret");
  TDataDirectory& directory = OpenFolder(*FSession);

  Upgrade(directory, "old");
  EXPECT_TRUE(Contains(FLog, "Upgrade of table old to version 4.00 started at "));
  EXPECT_TRUE(Contains(FLog, "3 records of old upgraded to latest table version 4.00"));
  EXPECT_TRUE(Contains(FLog, "Upgrade of table old to version 4.00 completed at "));
  // A completed upgrade leaves these files beside the table. The tests of a refused or aborted
  // upgrade check that no .dup appears.
  for (const char* extension : {".dup", ".iup", ".bup"})
    EXPECT_TRUE(std::filesystem::exists(TableFile("old", extension))) << extension;

  ASSERT_TRUE(Verify(directory, "old"));

  auto cursor = OpenCursor(directory, "old", true);
  EXPECT_EQ(cursor->TotalRecordCount(), 3);
  EXPECT_EQ(cursor->VersionNum(), "4.00");
  EXPECT_EQ(cursor->Encrypted(), param.Encrypted);
  EXPECT_EQ(cursor->GetFieldDefinition(4)->Default, "CURRENT_TIMESTAMP");
  // The legacy table has two index entries, but the primary one is not counted here, and neither
  // is the text index that is checked below at its own position.
  EXPECT_EQ(cursor->IndexCount(), 1);
  EXPECT_EQ(cursor->GetIndexDefinition(1).IndexName, "ByName");
  if (param.Version >= 3) {
    EXPECT_EQ(cursor->GetIndexDefinition(kTextIndexPos).IndexName, "Sys Text");
  }
  const std::string names[] = {"alpha", "beta", "gamma"};
  // The last price is a filler: record 3 has no PRICE, so it is not compared.
  const int64_t prices[] = {123400, -5000, 0};
  for (int32_t n = 1; n <= 3; ++n) {
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->GetRecord(n, false, kDirectionNone, record, true));
    std::vector<uint8_t> buffer(record->Buffer(), record->Buffer() + record->Size());
    cursor->PutRecord(record);
    // The buffer starts zeroed for each record and is then shared by its fields, so a value must
    // be checked before the next GetField. NAME, at most 20 characters, is read from it as a
    // zero-terminated string.
    uint8_t value[64] = {};
    bool blank = true;
    cursor->GetField(1, buffer, value, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(LoadFieldValue<int32_t>(value), n);
    cursor->GetField(2, buffer, value, blank);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(value)), names[n - 1]);
    cursor->GetField(3, buffer, value, blank);
    EXPECT_EQ(blank, n == 3);
    if (!blank) {
      EXPECT_EQ(BcdFieldToCurrency(value), prices[n - 1]);
    }
    cursor->GetField(4, buffer, value, blank);
    EXPECT_EQ(blank, n == 2);
    platform::TDateTime stamp = 0;
    if (!blank) {
      ASSERT_TRUE(LoadDateTimeValue(value, dtTimeStamp, stamp));
      // The fraction of 45000.25 is a time of day, a quarter of a day or 06:00, so the comparison
      // covers the time as well as the date.
      EXPECT_DOUBLE_EQ(stamp, n == 1 ? 45000.25 : 40000.0);
    }
    const std::string note = n == 1 ? "short note" : n == 2 ? std::string(150, 'x') : "";
    EXPECT_EQ(BlobText(*cursor, 5, buffer), note);
  }
  // The counter has to survive along with the records; if it restarted, new records would get IDs
  // that are already taken.
  EXPECT_EQ(cursor->LastAutoIncID(), 3);
  cursor->CloseCursor(true);
}

INSTANTIATE_TEST_SUITE_P(Versions, CursorUpgradeVersionTest,
                         ::testing::Values(TVersionCase{0, false}, TVersionCase{1, false},
                                           TVersionCase{2, true}, TVersionCase{3, false},
                                           TVersionCase{3, true}, TVersionCase{4, false},
                                           TVersionCase{4, true}, TVersionCase{5, false},
                                           TVersionCase{5, true}));

// Bytes that change from one position to the next, so a shifted or padded copy shows.
std::string Pattern(size_t Size, int Seed) {
  std::string text(Size, '\0');
  // Modulo 256, neighbouring bytes differ by 7 or 8. The factor 7 alone would repeat after 256
  // bytes; i / 251 adds one more after each 251 bytes and breaks that period. With seed 1 the text
  // starts with the bytes 13, 20, 27.
  for (size_t i = 0; i < Size; ++i) text[i] = char((i * 7 + i / 251 + size_t(Seed) * 13) % 256);
  return text;
}

// ID integer (the primary key), A memo, B graphic; old blocks of 100 bytes (82 of a value), which
// become blocks of 104 (86 of a value).
TLegacyTable OddBlockTable(uint8_t Version, const std::vector<TLegacyRecord>& Records) {
  TLegacyTable table;
  table.Version = Version;
  // Both sizes leave 18 bytes of a block for other data, 100 - 82 and 104 - 86. As the share of
  // the value grows, chains cannot be copied block for block but have to be cut anew.
  table.BlobBlockSize = 100;
  table.Fields = {{"ID", dtInteger, 0, 0, 0, ""},
                  {"A", dtBlob, stMemo, 0, 0, ""},
                  {"B", dtBlob, stGraphic, 0, 0, ""}};
  table.Records = Records;
  TLegacyIndexEntry primary;
  primary.KeyUnique = true;
  primary.KeyFieldCount = 1;
  primary.KeyFields[0] = 1;
  table.Indexes = {primary};
  return table;
}

class CursorUpgradeBlockSizeTest : public CursorUpgradeTest,
                                   public ::testing::WithParamInterface<TVersionCase> {};

TEST_P(CursorUpgradeBlockSizeTest, ChainsAreRepackedIntoTheLargerBlocks) {
  const TVersionCase param = GetParam();
  // Values of 0 and 1 bytes, exactly one old block, one byte more, exactly two new blocks, and
  // many blocks; record 4's A is null.
  const std::vector<std::vector<std::string>> values = {{"", Pattern(1, 1)},
                                                        {Pattern(82, 2), Pattern(83, 3)},
                                                        {Pattern(1000, 4), ""},
                                                        {"", Pattern(172, 5)}};
  std::vector<TLegacyRecord> records;
  for (int32_t n = 1; n <= 4; ++n) {
    const std::vector<std::string>& v = values[size_t(n - 1)];
    // Record 1 has an empty A and record 4 a null one, though both stand as "" in the list because
    // BlobText returns the same for them. They differ in the block count: the empty value takes a
    // block, the null takes none.
    records.push_back({n, false, {Number(n), n == 4 ? Null() : Text(v[0]), Text(v[1])}});
  }
  // A deleted record keeps its chain too.
  const std::string deleted = Pattern(200, 8);
  records.push_back({5, true, {Number(5), Text(deleted), Null()}});
  TLegacyTable legacy = OddBlockTable(param.Version, records);
  legacy.Encrypted = param.Encrypted;
  legacy.Password = param.Encrypted ? "secret" : "";
  Write(legacy, "odd");
  if (param.Encrypted) FSession->AddPassword("secret");
  TDataDirectory& directory = OpenFolder(*FSession);

  Upgrade(directory, "odd");
  // 25 old blocks become one new block for each value up to 86 bytes, 12 for 1000 bytes, 2 for
  // 172 bytes, 3 for 200 bytes, and none free.
  EXPECT_TRUE(Contains(FLog, "22 BLOB blocks of odd upgraded to latest table version 4.00"));
  // The header takes 512 bytes and the blocks 22 * 104 = 2288, so the file must be exactly 2800
  // bytes long. The two empty values are among the five that take one block each.
  EXPECT_EQ(std::filesystem::file_size(TableFile("odd", Engine().BlobExtension())),
            512u + 22u * 104u);
  // The check runs before the recovering repair below, which changes the table and could cover up
  // a fault left by the upgrade.
  ASSERT_TRUE(Verify(directory, "odd"));
  {
    // Brings the deleted record back with its value.
    TDataCursor recover(directory);
    recover.SetTableName("odd");
    recover.SetExclusive(true);
    recover.RepairTable(false, false, false, false, false, true);
  }

  auto cursor = OpenCursor(directory, "odd", true);
  EXPECT_EQ(cursor->BlobBlockSize(), 104);
  TBlobHeader header;
  cursor->GetBlobHeader(header);
  EXPECT_EQ(header.NextFreeBlock, 0);
  // Blocks are numbered from 1, so after 22 blocks the next one at the end of the file is 23.
  EXPECT_EQ(header.NextEndingBlock, 23);
  for (int32_t n = 1; n <= 4; ++n) {
    EXPECT_EQ(Values(*cursor, n), values[size_t(n - 1)]) << "record " << n;
  }
  EXPECT_EQ(Values(*cursor, 5), (std::vector<std::string>{deleted, ""}));

  // New values take blocks past the repacked ones and leave them alone.
  std::vector<uint8_t> record(cursor->RecordSize());
  cursor->InitRecord(record);
  uint8_t id[4];
  StoreFieldValue<int32_t>(id, 6);
  cursor->PutField(1, record, id, false, false);
  int32_t size = 0;
  cursor->OpenBlob(2, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  const std::string added = Pattern(500, 6);
  cursor->PutBlob(2, record, 0, added.data(), int32_t(added.size()), true);
  cursor->AppendRecord(record, true, true, false, false, false);
  cursor->FreeBlob(2, record, true);
  for (int32_t n = 1; n <= 4; ++n) {
    EXPECT_EQ(Values(*cursor, n), values[size_t(n - 1)]) << "record " << n;
  }
  EXPECT_EQ(Values(*cursor, 5), (std::vector<std::string>{deleted, ""}));
  EXPECT_EQ(Values(*cursor, 6), (std::vector<std::string>{added, ""}));
  cursor->CloseCursor(true);
  // The cursor is closed first because Verify asks for exclusive use. This second check covers the
  // file with repacked and newly added chains side by side.
  EXPECT_TRUE(Verify(directory, "odd"));
}

INSTANTIATE_TEST_SUITE_P(Versions, CursorUpgradeBlockSizeTest,
                         ::testing::Values(TVersionCase{2, false}, TVersionCase{3, true},
                                           TVersionCase{4, false}, TVersionCase{4, true},
                                           TVersionCase{5, false}, TVersionCase{5, true}));

TEST_F(CursorUpgradeTest, BrokenChainKeepsWhatItHoldsAndSaysSo) {
  const std::string value = Pattern(300, 7);  // four old blocks
  Write(OddBlockTable(5, {{1, false, {Number(1), Text(value), Null()}}}), "cut");
  // The second block's link leads out of the file.
  {
    // The inner scope closes the stream, so the changed link is in the file before the upgrade
    // reads it.
    std::fstream file(TableFile("cut", Engine().BlobExtension()),
                      std::ios::binary | std::ios::in | std::ios::out);
    // The header of 512 bytes and the first block of 100 come before the second block, and the
    // link is 4 bytes into that block. The bytes written are 99 in little-endian order, far past
    // the four blocks of the file.
    file.seekp(512 + 100 + 4);
    const char link[4] = {99, 0, 0, 0};
    file.write(link, 4);
  }
  TDataDirectory& directory = OpenFolder(*FSession);
  Upgrade(directory, "cut");
  EXPECT_TRUE(Contains(FLog,
                       "BLOB size mismatch in BLOB file for physical record # 1 (logical "
                       "record ID of 1), error fixed"));
  ASSERT_TRUE(Verify(directory, "cut"));
  auto cursor = OpenCursor(directory, "cut", true);
  // Only the first two blocks can still be reached, and they hold 2 * 82 = 164 bytes. The stored
  // size must match that shortened value, or the check with Verify would have complained.
  EXPECT_EQ(Values(*cursor, 1), (std::vector<std::string>{value.substr(0, 164), ""}));
  cursor->CloseCursor(true);
}

TEST_F(CursorUpgradeTest, CurrentVersionOnlyLogsTheAbort) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateTable(directory, "current", IdNameFields());
  const std::vector<uint8_t> before = FileBytes(TableFile("current", Engine().DataExtension()));
  // The abort is not an error: the call returns normally, with a single log line and an unchanged
  // data file.
  Upgrade(directory, "current");
  ASSERT_EQ(FLog.size(), 1u);
  EXPECT_EQ(FLog[0], "current is already at the highest table version of 4.00, upgrade aborted");
  EXPECT_EQ(FileBytes(TableFile("current", Engine().DataExtension())), before);
  EXPECT_FALSE(std::filesystem::exists(TableFile("current", ".dup")));
}

// A clash with a reserved name does not stop the upgrade. The field gets a leading underscore and
// the log names both the old and the new spelling.
TEST_F(CursorUpgradeTest, ReservedFieldNameIsRenamed) {
  TLegacyTable legacy;
  legacy.Version = 4;
  legacy.Fields = {{"ID", dtInteger, 0, 0, 0, ""}, {"RecordHash", dtString, 0, 10, 0, ""}};
  legacy.Records = {{1, false, {Number(7), Text("h")}}};
  Write(legacy, "reserved");
  TDataDirectory& directory = OpenFolder(*FSession);
  Upgrade(directory, "reserved");
  EXPECT_TRUE(Contains(FLog,
                       "Field name 'RecordHash' is a reserved field name and has been "
                       "changed to '_RecordHash'"));
  auto cursor = OpenCursor(directory, "reserved", true);
  EXPECT_EQ(cursor->GetFieldDefinition(2)->FieldName, "_RecordHash");
  cursor->CloseCursor(true);
}

TEST_F(CursorUpgradeTest, Version3BlobSignaturesFollowTheSlots) {
  TLegacyTable legacy;
  legacy.Version = 3;
  legacy.Fields = {{"ID", dtInteger, 0, 0, 0, ""},
                   {"A", dtBlob, 0, 0, 0, ""},
                   {"B", dtBlob, stGraphic, 0, 0, ""}};
  legacy.Records = {{1, false, {Number(1), Text("a1"), Text("b1")}},
                    {2, false, {Number(2), Text("a2"), Text("b2")}}};
  TLegacyIndexEntry primary;
  primary.KeyUnique = true;
  primary.KeyFieldCount = 1;
  primary.KeyFields[0] = 1;
  legacy.Indexes = {primary};
  // The upgrade has to carry this flag over; it comes back as AutoPrimaryIndex.
  legacy.DefaultPrimaryIndex = true;
  Write(legacy, "sigs");
  TDataDirectory& directory = OpenFolder(*FSession);
  Upgrade(directory, "sigs");
  auto cursor = OpenCursor(directory, "sigs", true);
  EXPECT_TRUE(cursor->AutoPrimaryIndex());
  // Signatures run through the records in order, and within a record through its BLOB fields:
  // record 1 gets 1 and 2, record 2 gets 3 and 4. The last one given is therefore 4.
  EXPECT_EQ(cursor->LastBlobSignature(), 4);
  for (int32_t n = 1; n <= 2; ++n) {
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->GetRecord(n, false, kDirectionNone, record, true));
    std::vector<uint8_t> buffer(record->Buffer(), record->Buffer() + record->Size());
    cursor->PutRecord(record);
    EXPECT_EQ(cursor->GetBlobSignature(2, buffer, true), 2 * n - 1);
    EXPECT_EQ(cursor->GetBlobSignature(3, buffer, true), 2 * n);
    EXPECT_EQ(BlobText(*cursor, 2, buffer), "a" + std::to_string(n));
    EXPECT_EQ(BlobText(*cursor, 3, buffer), "b" + std::to_string(n));
  }
  cursor->CloseCursor(true);
}

TEST_F(CursorUpgradeTest, FailureLeavesEveryOldFileInPlace) {
  Write(SampleTable(4), "broken");
  const std::string blob = TableFile("broken", Engine().BlobExtension());
  // With 40 bytes missing at the end, a read of the BLOB file falls short during the upgrade. The
  // copies in before are taken after this cut, so they show the files as the upgrade finds them.
  std::filesystem::resize_file(blob, std::filesystem::file_size(blob) - 40);
  std::vector<std::vector<uint8_t>> before;
  for (const std::string& extension :
       {Engine().DataExtension(), Engine().IndexExtension(), Engine().BlobExtension()})
    before.push_back(FileBytes(TableFile("broken", extension)));
  const auto entries = [&] {
    return std::distance(std::filesystem::directory_iterator(FolderPath()),
                         std::filesystem::directory_iterator());
  };
  // Temporary files go beside the table, so the count shows that none is left behind.
  FSession->SetPrivateDirectory(FolderPath());
  TDataDirectory& directory = OpenFolder(*FSession);
  // Counted after OpenFolder and just before the upgrade, so files that exist by then do not
  // disturb the comparison.
  const auto count = entries();
  EXPECT_EQ(CursorErrorCode([&] { Upgrade(directory, "broken"); }), ARCA_READERR);
  size_t i = 0;
  // The extensions must be in the same order as in the loop that filled before, because i pairs
  // the files by position.
  for (const std::string& extension :
       {Engine().DataExtension(), Engine().IndexExtension(), Engine().BlobExtension()})
    EXPECT_EQ(FileBytes(TableFile("broken", extension)), before[i++]) << extension;
  EXPECT_EQ(entries(), count);
}

TEST_F(CursorUpgradeTest, EncryptedTableNeedsItsPassword) {
  TLegacyTable legacy = SampleTable(2);
  legacy.Encrypted = true;
  legacy.Password = "secret";
  Write(legacy, "locked");
  const std::vector<uint8_t> before = FileBytes(TableFile("locked", Engine().DataExtension()));
  TDataDirectory& directory = OpenFolder(*FSession);
  // The session has no password yet. The refusal has to come before the table is touched, so the
  // data file keeps its bytes and no .dup is made.
  EXPECT_EQ(CursorErrorCode([&] { Upgrade(directory, "locked"); }), ARCA_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(FileBytes(TableFile("locked", Engine().DataExtension())), before);
  EXPECT_FALSE(std::filesystem::exists(TableFile("locked", ".dup")));

  // The header read of the closed older table asks for the same password.
  TDataCursor cursor(directory);
  cursor.SetTableName("locked");
  TDataHeader header;
  std::string password;
  EXPECT_EQ(CursorErrorCode([&] { cursor.GetDataHeader(header, password); }),
            ARCA_NOTSUFFTABLERIGHTS);
  // The same cursor is asked again once the session knows the password, so the refusal before must
  // not leave it unusable.
  FSession->AddPassword("secret");
  cursor.GetDataHeader(header, password);
  EXPECT_EQ(password, "secret");
  // Reading the header does not upgrade it: VersionNum is still the older number 2, while the
  // other values are available as usual.
  EXPECT_EQ(header.VersionNum, 2);
  EXPECT_EQ(header.Description, "legacy table");
  EXPECT_EQ(header.FieldCount, 5);
  EXPECT_EQ(header.LastAutoIncID, 3);
}

TEST_F(CursorUpgradeTest, ClosedCursorPropertiesComeFromTheOlderHeader) {
  TLegacyTable legacy = SampleTable(1);
  legacy.LanguageID = 0x10;
  legacy.SortID = 0x2;
  Write(legacy, "props");
  // The cursor gets a table name but is not opened, so the properties below have to be read from
  // the file header.
  TDataCursor cursor(OpenFolder(*FSession));
  cursor.SetTableName("props");
  EXPECT_EQ(cursor.VersionNum(), "1.02");
  EXPECT_EQ(cursor.Description(), "legacy table");
  // The sort ID forms the upper 16 bits and the language ID the lower ones: 0x2 << 16 | 0x10 =
  // 0x20010.
  EXPECT_EQ(cursor.LocaleID(), 0x20010);
  EXPECT_EQ(cursor.UserMajorVersion(), 3);
  EXPECT_EQ(cursor.IndexPageSize(), 4096);
  EXPECT_DOUBLE_EQ(cursor.LastUpdated(), 45000.5);
  EXPECT_FALSE(cursor.Encrypted());
}

TEST_F(CursorUpgradeTest, HeaderReadRefusesNewerVersions) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateTable(directory, "future", IdNameFields());
  {
    std::fstream file(TableFile("future", Engine().DataExtension()),
                      std::ios::binary | std::ios::in | std::ios::out);
    // Byte 8 of the data file holds the version number. The value 7 lies above 5, the highest
    // number that the tests give to the legacy writer.
    file.seekp(8);
    file.put(char(7));
  }
  TDataCursor cursor(directory);
  cursor.SetTableName("future");
  TDataHeader header;
  std::string password;
  EXPECT_EQ(CursorErrorCode([&] { cursor.GetDataHeader(header, password); }), ARCA_BADSIGNATURE);
}

TEST_F(CursorUpgradeTest, ConstraintTextsTakeTheEngineForms) {
  TDataDirectory& directory = OpenFolder(*FSession);
  TDataCursor cursor(directory);
  // The keyword decides the result, not the type: "date" on a timestamp becomes CURRENT_DATE.
  // Letter case does not matter. The string, float and integer cases keep their text, so "NOW"
  // stays a plain string there, and an empty text stays empty even for a date.
  struct TCase {
    const char* Text;
    uint8_t DataType;
    const char* Expected;
  } cases[] = {{"NOW", dtTimeStamp, "CURRENT_TIMESTAMP"},
               {"date", dtTimeStamp, "CURRENT_DATE"},
               {"Time", dtTime, "CURRENT_TIME"},
               {"DATE", dtDate, "CURRENT_DATE"},
               {"NOW", dtString, "NOW"},
               {"abc", dtFloat, "abc"},
               {"12", dtInteger, "12"},
               {"", dtDate, ""}};
  for (const TCase& c : cases)
    EXPECT_EQ(cursor.UpgradeConstraintText(c.Text, c.DataType), c.Expected) << c.Text;
}

}  // namespace
}  // namespace arca::test_support

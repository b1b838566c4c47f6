// Import and export of delimited text: a table of every text-convertible type through export and
// import unchanged, quoting, the delimiter inside values, LF-only files, lines longer than the read
// buffer, the format errors, and an export that never replaces a table file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/cursor/data_cursor.h"
#include "tests/dbengine/support/table_rows_fixture.h"

namespace arca::test_support {
namespace {

constexpr std::string_view kDateFormat = "yyyy-mm-dd";
constexpr std::string_view kTimeFormat = "hh:mm:ss";

// A field of each type that has a text form, and a memo.
TTableDefinitionSet EveryTypeDefinitions() {
  TTableDefinitionSet set;
  set.Params.IndexPageSize = 4096;
  set.Params.BlobBlockSize = 512;
  set.Fields = {MakeField(1, "TEXT", dtString, 0, 40), MakeField(2, "DAY", dtDate),
                MakeField(3, "CLOCK", dtTime),         MakeField(4, "STAMP", dtTimeStamp),
                MakeField(5, "FLAG", dtBoolean),       MakeField(6, "SMALL", dtSmallInt),
                MakeField(7, "COUNT", dtInteger),      MakeField(8, "UNSIGNED", dtWord),
                MakeField(9, "BIG", dtLargeInt),       MakeField(10, "RATIO", dtFloat),
                MakeField(11, "AMOUNT", dtBCD),        MakeField(12, "PRICE", dtFloat, stMoney),
                MakeField(13, "MEMO", dtBlob, stMemo)};
  // Index 10 is the eleventh field, AMOUNT, because Fields counts from 0 while the field numbers
  // start at 1. A field inserted before it would take the two decimals instead.
  set.Fields[10].Decimals = 2;
  return set;
}

void WriteFile(const std::string& Path, const std::string& Text) {
  // Binary mode keeps the line ends as the tests spell them, and the temporary stream closes the
  // file at the end of the statement, so the import that follows finds it complete.
  std::ofstream(Path, std::ios::binary) << Text;
}
std::string ReadFile(const std::string& Path) {
  const std::vector<uint8_t> bytes = FileBytes(Path);
  return std::string(bytes.begin(), bytes.end());
}

// Each test starts with two tables of the same structure. "all" is open in FCursor, while "again"
// stays unopened by the fixture, so it can take a second import or serve as a table file to
// protect.
class CursorTextTransferTest : public TableRowsTest {
 protected:
  void SetUp() override {
    TableRowsTest::SetUp();
    Create(EveryTypeDefinitions(), "all");
    Create(EveryTypeDefinitions(), "again");
    FCursor = NewCursor("all");
    FCursor->OpenCursor(false, false);
  }
  void TearDown() override {
    FCursor.reset();
    TableRowsTest::TearDown();
  }

  // The cursor's field definitions, all of them or the first Count.
  static std::vector<const TFieldDefinition*> Fields(TDataCursor& Cursor, uint16_t Count = 0) {
    std::vector<const TFieldDefinition*> fields;
    for (uint16_t p = 1; p <= (Count == 0 ? Cursor.FieldCount() : Count); ++p)
      fields.push_back(Cursor.GetFieldDefinitionByPos(p));
    return fields;
  }
  // Returns the number of records imported. Columns maps the file's columns to fields from left to
  // right: a null entry skips its column, and an empty list is for files whose header line names
  // the fields.
  int32_t Import(TDataCursor& Cursor, const std::string& File, char Delimiter, char Decimal,
                 bool Headers, std::vector<const TFieldDefinition*> Columns) {
    return Cursor.ImportTable(File, Delimiter, std::move(Columns), kDateFormat, kTimeFormat,
                              Decimal, Headers, false);
  }
  int32_t Export(TDataCursor& Cursor, const std::string& File, char Delimiter, char Decimal,
                 bool Headers) {
    const auto fields = Fields(Cursor);
    return Cursor.ExportTable(File, Delimiter, fields, kDateFormat, kTimeFormat, Decimal, Headers,
                              false);
  }
  // Every record's field bytes (null flag and value) in physical order.
  static std::vector<std::vector<uint8_t>> FieldBytes(TDataCursor& Cursor) {
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> record(Cursor.RecordSize());
    // Physical order lets the rows of two tables be compared position by position, whatever index
    // was active.
    Cursor.SetIndexPos(kPhysicalIndexPos);
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record) == 0) {
      std::vector<uint8_t> row;
      for (uint16_t p = 1; p <= Cursor.FieldCount(); ++p) {
        const TFieldDefinition& field = *Cursor.GetFieldDefinitionByPos(p);
        if (field.DataType == dtBlob) continue;
        std::vector<uint8_t> value(field.DataSize, 0);
        bool blank = true;
        Cursor.GetField(p, record, value, blank);
        row.push_back(blank ? 0 : 1);
        if (!blank) row.insert(row.end(), value.begin(), value.end());
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::unique_ptr<TDataCursor> FCursor;
};

TEST_F(CursorTextTransferTest, EveryTypeSurvivesExportAndImport) {
  const std::string source = FilePath("source.txt");
  // The values include a leap day, the largest 16-bit word, a number beyond 32 bits, and decimals
  // in quotes because the comma also separates columns. The second record has only its text; the
  // third has zeros, which must not turn into NULL.
  WriteFile(source,
            "TEXT,DAY,CLOCK,STAMP,FLAG,SMALL,COUNT,UNSIGNED,BIG,RATIO,AMOUNT,PRICE,MEMO\r\n"
            "\"plain\",2024-02-29,13:45:10,1999-12-31 23:59:58,True,-12,123456,65535,"
            "-9000000000000,\"3,25\",\"-1234,5\",\"19,99\",\"ignored memo\"\r\n"
            "\"quote \"\" and it's, comma\",,,,,,,,,,,,\r\n"
            "\"  blanks kept  \",1900-01-01,00:00:00,2000-01-01 00:00:01,False,0,0,0,0,0,0,0,\r\n"
            ",,,,,,,,,,,,");  // a last line without its line break, all NULL
  // The header line supplies the columns, so the list is empty. The fourth record counts although
  // all its values are NULL.
  EXPECT_EQ(Import(*FCursor, source, ',', ',', true, {}), 4);
  const auto original = FieldBytes(*FCursor);
  ASSERT_EQ(original.size(), 4u);

  // Exported with the comma as both delimiter and decimal separator, and imported again.
  const std::string exported = FilePath("exported.txt");
  EXPECT_EQ(Export(*FCursor, exported, ',', ',', true), 4);
  const std::string text = ReadFile(exported);
  // With a decimal comma, 3,25 would read back as two columns if it lost its quotes.
  EXPECT_NE(text.find("\"3,25\""), std::string::npos);
  EXPECT_NE(text.find("\"quote \"\" and it's, comma\""), std::string::npos);
  // Thirteen empty columns give twelve commas, which with CR and LF make the last 14 characters.
  EXPECT_EQ(text.substr(text.size() - 14), ",,,,,,,,,,,,\r\n");

  auto again = NewCursor("again");
  again->OpenCursor(false, false);
  EXPECT_EQ(Import(*again, exported, ',', ',', true, {}), 4);
  EXPECT_EQ(FieldBytes(*again), original);

  // The same through a semicolon, LF-only line ends and no header line.
  std::string lfOnly;
  const std::string semicolons = FilePath("semicolons.txt");
  EXPECT_EQ(Export(*FCursor, semicolons, ';', '.', false), 4);
  // None of the values holds a carriage return, so dropping them changes only the line ends.
  for (const char c : ReadFile(semicolons))
    if (c != '\r') lfOnly += c;
  WriteFile(semicolons, lfOnly);
  // Otherwise the second import would add its four records to those of the first, and the
  // comparison would see eight.
  again->EmptyTable();
  EXPECT_EQ(Import(*again, semicolons, ';', '.', false, Fields(*again)), 4);
  EXPECT_EQ(FieldBytes(*again), original);
  again->CloseCursor(true);
}

TEST_F(CursorTextTransferTest, LinesLongerThanTheReadBufferImport) {
  // Each line has a skipped column of 70000 characters between the text and the count.
  std::string text;
  for (int i = 1; i <= 3; ++i)
    text += "\"row" + std::to_string(i) + "\"," + std::string(70000, 'x') + "," +
            std::to_string(i * 10) + "\r\n";
  WriteFile(FilePath("long.txt"), text);
  std::vector<const TFieldDefinition*> columns = {FCursor->GetFieldDefinitionByPos(1), nullptr,
                                                  FCursor->GetFieldDefinitionByPos(7)};
  EXPECT_EQ(Import(*FCursor, FilePath("long.txt"), ',', '.', false, columns), 3);
  FCursor->CloseCursor(true);
  const auto rows = Rows("all");
  ASSERT_EQ(rows.size(), 3u);
  // The rows are keyed from 1, but the values inside a row count from 0, so [6] is COUNT, the
  // seventh field: 3 * 10 = 30.
  EXPECT_EQ(rows.at(3)[0], "row3");
  EXPECT_EQ(rows.at(3)[6], "30");
}

TEST_F(CursorTextTransferTest, FormatErrorsNameTheirLineAndKeepTheRowsBefore) {
  // Line is the expected error line, or 0 where none is checked. Kept is the number of records
  // left in the table after the failed import.
  struct TCase {
    const char* Text;
    bool Headers;
    TEngineErrorCode Code;
    const char* Message;
    int32_t Line;
    size_t Kept;
  };
  const TCase cases[] = {
      {"TEXT,NOSUCH\r\n\"a\",1\r\n", true, ARCA_OUTOFRANGE, "NOSUCH", 0, 0},
      {"\r\n\"a\"\r\n", true, ARCA_IMPORTERROR, "No fields specified", 1, 0},
      {"\"a\",1\r\n\"b\",2,3\r\n", false, ARCA_IMPORTERROR, "Invalid number of fields", 2, 1},
      {"\"a\",1\r\n\"b\",x1\r\n", false, ARCA_IMPORTERROR, "Invalid expression x1", 2, 1},
      {"\"a\",1\r\"b\"", false, ARCA_IMPORTERROR, "Expected", 1, 0},
      {"\"a,1\r\n", false, ARCA_IMPORTERROR, "Expected \"", 1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    FCursor->EmptyTable();
    WriteFile(FilePath("bad.txt"), c.Text);
    const auto columns =
        c.Headers ? std::vector<const TFieldDefinition*>{}
                  : std::vector<const TFieldDefinition*>{FCursor->GetFieldDefinitionByPos(1),
                                                         FCursor->GetFieldDefinitionByPos(7)};
    try {
      Import(*FCursor, FilePath("bad.txt"), ',', '.', c.Headers, columns);
      ADD_FAILURE() << "no error";
    } catch (const EArcaEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code);
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
      if (c.Line > 0) {
        EXPECT_EQ(e.ErrorLine(), c.Line);
      }
    }
    EXPECT_EQ(FCursor->TotalRecordCount(), int32_t(c.Kept));
  }
  EXPECT_EQ(CursorErrorCode([&] { Import(*FCursor, FilePath("none.txt"), ',', '.', true, {}); }),
            ARCA_OSENOENT);
  // With neither a header line nor a column list, the values have no fields to go to. The file
  // still exists from the last case, so this is not the missing-file error above.
  EXPECT_EQ(CursorErrorCode([&] { Import(*FCursor, FilePath("bad.txt"), ',', '.', false, {}); }),
            ARCA_IMPORTERROR);
}

TEST_F(CursorTextTransferTest, ExportWritesHeadersOfAnEmptyTableAndNeverATableFile) {
  EXPECT_EQ(Export(*FCursor, FilePath("empty.txt"), ',', '.', true), 0);
  EXPECT_EQ(ReadFile(FilePath("empty.txt")),
            "TEXT,DAY,CLOCK,STAMP,FLAG,SMALL,COUNT,UNSIGNED,BIG,RATIO,AMOUNT,PRICE,MEMO\r\n");
  // An existing file is replaced once the export is complete; a table file never.
  WriteFile(FilePath("empty.txt"), "old contents that are longer than the new ones\r\n");
  EXPECT_EQ(Export(*FCursor, FilePath("empty.txt"), ',', '.', false), 0);
  // Without headers and records the new file is empty, so not even the tail of the longer old
  // contents may remain.
  EXPECT_EQ(ReadFile(FilePath("empty.txt")), "");
  const auto before = FileBytes(FilePath("again.dat"));
  EXPECT_EQ(CursorErrorCode([&] { Export(*FCursor, FilePath("again.dat"), ',', '.', true); }),
            ARCA_EXPORTERROR);
  EXPECT_EQ(FileBytes(FilePath("again.dat")), before);
  // ExportTable is called directly because the Export helper passes all fields, and here the list
  // must be empty.
  EXPECT_EQ(CursorErrorCode([&] {
              FCursor->ExportTable(FilePath("x.txt"), ',', {}, kDateFormat, kTimeFormat, '.', true,
                                   false);
            }),
            ARCA_EXPORTERROR);
}

}  // namespace
}  // namespace arca::test_support

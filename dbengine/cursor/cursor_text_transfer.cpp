// Import of delimited text into a table and export of a cursor's records as delimited text.
#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/maintenance_callbacks.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/import_parser.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/os/os_files.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/formatted_values.h"
#include "dbengine/storage/values/value_convert.h"

namespace arca {

namespace {

// The file is read and written in pieces of this size; a longer line grows the read buffer.
constexpr size_t kTransferBufferSize = 65536;
// An imported value keeps its first characters up to this count, an exported one up to 4096.
constexpr size_t kImportValueLength = 512;
// Also the least size of the export's value buffer and the text length handed to
// ConvertFieldValue.
constexpr uint16_t kExportValueLength = 4096;

// These types are converted with the caller's date and time formats, in both directions.
bool IsDateTimeType(uint8_t DataType) {
  return DataType == dtDate || DataType == dtTime || DataType == dtTimeStamp;
}
// These types are converted with the caller's decimal separator; the remaining non-string types go
// through ConvertFieldValue.
bool IsDecimalType(uint8_t DataType) {
  return DataType == dtFloat || DataType == dtBCD;
}

// The logical position of a definition of the cursor (by name; the caller's copies count too).
uint16_t FieldPosition(TDataCursor& Cursor, const TFieldDefinition& Field) {
  // The loop below compares addresses, so a caller's copy is first resolved by name to the
  // cursor's own definition. Positions count from 1.
  const TFieldDefinition* own = Cursor.GetFieldDefinitionByName(Field.FieldName);
  uint16_t position = 1;
  while (Cursor.GetFieldDefinitionByPos(position) != own) ++position;
  return position;
}

// Closes an operating-system file handle when it goes.
class TFileHandle {
 public:
  explicit TFileHandle(int32_t Handle) : FHandle(Handle) {}
  ~TFileHandle() {
    // A negative handle stands for a failed open, so there is nothing to close.
    if (FHandle >= 0) OSCloseFile(FHandle);
  }
  // Copying is ruled out because two owners would close the same handle twice.
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int32_t Get() const { return FHandle; }

 private:
  int32_t FHandle;
};

}  // namespace

// Reads the file piece by piece, cuts each piece after its last line end and feeds the whole lines
// to the parser. Values collect in one record buffer, which is appended at each line end. Returns
// the number of appended records. The columns come from FieldDefinitions or, with ReadHeaders,
// from the names in the first line.
int32_t TDataCursor::ImportTable(const std::string& FileToImport, char Delimiter,
                                 std::vector<const TFieldDefinition*> FieldDefinitions,
                                 std::string_view DateFormat, std::string_view TimeFormat,
                                 char DecSeparator, bool ReadHeaders, bool /*SendProgress*/) {
  RequireOpen();
  TDataEngine& engine = DataEngine();
  const TFileHandle file(OSOpenFile(FileToImport, true, true, false, false));
  if (file.Get() < 0) engine.RaiseError(engine.OSError(), {}, {}, {}, FileToImport);
  const int64_t fileSize = OSGetFileSize(file.Get());
  if (fileSize < 0) engine.RaiseError(engine.OSError(), {}, {}, {}, FileToImport);

  TImportParser parser(this);
  parser.SetFieldDelimiter(Delimiter);
  parser.SetErrorCode(ARCA_IMPORTERROR);
  parser.SetErrorDBName(ProperDataDirectoryName());
  parser.SetErrorTableName(ProperTableName());
  parser.SetErrorContext("import data");

  std::vector<uint8_t> record(FRecordSize);
  std::vector<uint16_t> positions;
  // A null entry marks a file column to ignore. It still takes a place, with position 0, so that
  // both lists stay aligned by column.
  for (const TFieldDefinition* field : FieldDefinitions)
    positions.push_back(field != nullptr ? FieldPosition(*this, *field) : 0);
  InitRecord(record);

  std::string buffer;
  std::vector<char> value;
  int64_t bytesRead = 0;
  int32_t lines = 0;
  int32_t appended = 0;
  bool headerLine = ReadHeaders;
  bool lineHasData = false;
  size_t column = 0;
  TProgressSteps progress(ProgressPercent());
  uint16_t percent = 0;

  // Finishes a line: appends the record if the line held data, then resets the record and column
  // for the next. A blank line adds nothing, but as the header line it is an error. A header of
  // delimiters alone names no field and fails as well.
  auto endLine = [&] {
    if (lineHasData) {
      if (headerLine) {
        if (FieldDefinitions.empty()) parser.InvalidError("No fields specified");
      } else {
        AppendRecord(record, false, true, false, false, false);
        ++appended;
      }
    } else if (headerLine) {
      parser.InvalidError("No fields specified");
    }
    headerLine = false;
    InitRecord(record);
    lineHasData = false;
    column = 0;
  };
  // Takes one value token. In the header line it is a field name and extends both column lists; in
  // later lines it goes into the record at the current column.
  auto putValue = [&](const std::string& Text) {
    if (headerLine) {
      const TFieldDefinition* field = GetFieldDefinitionByName(Text);
      FieldDefinitions.push_back(field);
      positions.push_back(FieldPosition(*this, *field));
      lineHasData = true;
      return;
    }
    // Columns count from 0, so with three fields a value at column 3 is one too many.
    if (column >= FieldDefinitions.size()) parser.InvalidError("Invalid number of fields");
    lineHasData = true;
    const TFieldDefinition* field = FieldDefinitions[column];
    if (field == nullptr) return;
    const uint16_t position = positions[column];
    // Blob fields are not imported: whatever the text says, the field is put with an empty value.
    if (field->DataType == dtBlob) {
      PutField(position, record, {}, false, false);
      return;
    }
    const size_t length = std::min(Text.size(), kImportValueLength);
    // Conversion happens in place, so the buffer must hold the text as well as the converted
    // value. For 5 characters and a DataSize of 20 it gets 64 + 1 bytes, and the zero fill
    // terminates the text.
    value.assign(std::max<size_t>({field->DataSize, length, 64}) + 1u, 0);
    std::memcpy(value.data(), Text.data(), length);
    bool converted = true;
    if (IsDecimalType(field->DataType))
      converted = FormattedTextToNumericValue(value.data(), field->DataType, field->DataDecimals,
                                              DecSeparator);
    else if (IsDateTimeType(field->DataType))
      converted =
          FormattedTextToDateTimeValue(value.data(), field->DataType, DateFormat, TimeFormat);
    else if (field->DataType != dtString)
      converted = ConvertFieldValue(dtString, static_cast<uint16_t>(length + 1), 0, field->DataType,
                                    field->DataSize, field->DataDecimals, value.data());
    if (!converted) parser.InvalidExpressionError();
    // A string passes the whole zero-filled buffer, a converted value exactly its DataSize bytes.
    PutField(position, record,
             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(value.data()),
                                      field->DataType == dtString ? value.size() : field->DataSize),
             false, false);
  };

  try {
    if (FieldDefinitions.empty() && !ReadHeaders) {
      parser.SetExpression("");
      parser.InvalidError("No fields specified");
    }
    // An empty file skips the loop, so nothing is appended and the result is 0.
    bool last = fileSize == 0;
    while (!last) {
      // The next piece after what the last one left; a piece without a line end grows.
      const size_t kept = buffer.size();
      buffer.resize(kept + kTransferBufferSize);
      const int32_t count = OSReadFile(file.Get(), buffer.data() + kept,
                                       static_cast<int32_t>(kTransferBufferSize), bytesRead);
      if (count < 0) engine.RaiseError(engine.OSError(), {}, {}, {}, FileToImport);
      buffer.resize(kept + size_t(count));
      bytesRead += count;
      // A read of 0 bytes ends the import even if the file turns out shorter than the size taken
      // at the start.
      last = count == 0 || bytesRead >= fileSize;
      size_t end = buffer.size();
      if (!last) {
        const size_t lineEnd = buffer.find_last_of('\n');
        // No complete line yet: the loop reads another piece onto this one before anything is
        // parsed.
        if (lineEnd == std::string::npos) continue;
        end = lineEnd + 1;
      }
      // The parser gets a C string, so a zero placed after the last complete line keeps it out of
      // the unfinished one. The overwritten byte is the first of the next line and has to be put
      // back before the erase.
      const char saved = end < buffer.size() ? buffer[end] : '\0';
      if (end < buffer.size()) buffer[end] = '\0';
      parser.SetExpression(buffer.c_str());
      // Each piece is a new expression to the parser, so the lines finished in earlier pieces are
      // counted again to keep line numbers relative to the file.
      for (int32_t line = 1; line < lines + 1; ++line) parser.IncLine();
      for (char token = parser.NextToken(); token != kImportTokenEnd; token = parser.NextToken()) {
        // A carriage return must be followed by a line feed, and the pair counts as one line end.
        // A lone line feed is accepted too.
        if (token == '\r') {
          if (parser.NextToken() != '\n') parser.ExpectedTokenError('\n');
          token = '\n';
        }
        if (token == '\n') {
          endLine();
          parser.IncLine();
          ++lines;
        } else if (token == Delimiter) {
          // Delimiters alone make a line count as data. In "a,,b" the two commas move the column
          // from 0 to 2, and column 1 keeps what InitRecord gave it.
          lineHasData = true;
          ++column;
        } else {
          putValue(parser.TokenAsString());
        }
      }
      if (end < buffer.size()) buffer[end] = saved;
      buffer.erase(0, end);
      // The last line may lack a line end; it is finished here if it held data.
      if (last && lineHasData) endLine();
      if (progress.Advance(bytesRead, fileSize, percent)) DoProgress(percent);
    }
  } catch (...) {
    // Blobs are released and the cursor refreshed before the error goes on. Records appended by
    // earlier lines are not taken back here.
    FreeAllBlobs(true);
    ForceRefresh();
    throw;
  }
  ForceRefresh();
  if (progress.Finish(percent)) DoProgress(percent);
  return appended;
}

// Writes the cursor's records, from its beginning, to a temporary file and renames that to the
// target at the end, so a failed export leaves an existing target as it was. Returns the number of
// rows. The cursor is left where the reading ended.
int32_t TDataCursor::ExportTable(const std::string& ExportToFile, char Delimiter,
                                 std::span<const TFieldDefinition* const> FieldDefinitions,
                                 std::string_view DateFormat, std::string_view TimeFormat,
                                 char DecSeparator, bool WriteHeaders, bool /*SendProgress*/) {
  RequireOpen();
  TDataEngine& engine = DataEngine();
  if (FieldDefinitions.empty()) CheckError(ARCA_EXPORTERROR, "No fields specified for export data");
  // A table's own files are never an export's target.
  const std::string extension = std::filesystem::path(ExportToFile).extension().string();
  // The comparison ignores case, so an extension that differs from a table's only in case is
  // refused too.
  for (const std::string* table : {&engine.DataExtension(), &engine.IndexExtension(),
                                   &engine.BlobExtension(), &engine.DataBackupExtension(),
                                   &engine.IndexBackupExtension(), &engine.BlobBackupExtension()})
    if (CompareTextInsensitive(extension, *table) == 0)
      CheckError(ARCA_EXPORTERROR, "A table file cannot be the export file " + ExportToFile);

  // The rows go into a new file beside the target, which replaces the target once complete.
  const std::string partName = ExportToFile + "." + std::to_string(OSGetProcessID()) + ".part";
  int32_t rows = 0;
  // The error is held until the block ends and TFileHandle has closed the file; the deletion and
  // the rethrow come after that. A failure to create the file is raised outside the try and leaves
  // directly.
  std::exception_ptr failure;
  {
    const TFileHandle file(OSCreateFile(partName, true, false));
    if (file.Get() < 0) engine.RaiseError(engine.OSError(), {}, {}, {}, partName);
    std::string out;
    int64_t written = 0;
    auto flush = [&] {
      if (out.empty()) return;
      // A short write counts as a failure just like an error result. The offset moves on only
      // after a full write.
      if (OSWriteFile(file.Get(), out.data(), static_cast<int32_t>(out.size()), written) !=
          static_cast<int32_t>(out.size())) {
        engine.OSError();
        engine.RaiseError(ARCA_WRITEERR, {}, {}, {}, partName);
      }
      written += int64_t(out.size());
      out.clear();
    };
    // A value that holds the delimiter, a quote or a line end goes in double quotes, each quote
    // doubled; strings always do.
    auto put = [&](std::string_view Text, bool Quote, bool LastField) {
      Quote = Quote ||
              Text.find_first_of(std::string{Delimiter, '"', '\r', '\n'}) != std::string_view::npos;
      // The worst case is every character doubled, two enclosing quotes and the two-byte line end,
      // hence twice the size plus 4. Flushing beforehand keeps the buffer within its limit unless
      // a single value exceeds it.
      if (out.size() + Text.size() * 2 + 4 > kTransferBufferSize) flush();
      if (Quote) {
        out += '"';
        // With this doubling, the text 5" pipe is written as "5"" pipe".
        for (const char c : Text) {
          out += c;
          if (c == '"') out += '"';
        }
        out += '"';
      } else {
        out += Text;
      }
      out += LastField ? std::string_view("\r\n") : std::string_view(&Delimiter, 1);
    };

    try {
      const size_t count = FieldDefinitions.size();
      // Header names are quoted only if their content requires it, unlike string values.
      if (WriteHeaders)
        for (size_t i = 0; i < count; ++i)
          put(FieldDefinitions[i]->FieldName, false, i + 1 == count);
      std::vector<uint16_t> positions;
      // Positions are looked up once here, since FieldPosition searches by name and then walks the
      // fields.
      for (const TFieldDefinition* field : FieldDefinitions)
        positions.push_back(FieldPosition(*this, *field));

      std::vector<uint8_t> record(FRecordSize);
      std::vector<char> value;
      TProgressSteps progress(ProgressPercent());
      uint16_t percent = 0;
      // Serves only as the base for the progress percentage; the loop ends when GetNextRecord
      // returns something other than 0.
      const int32_t total = RecordCount();
      SetToBegin();
      while (GetNextRecord(record) == 0) {
        for (size_t i = 0; i < count; ++i) {
          const TFieldDefinition& field = *FieldDefinitions[i];
          // The in-place conversion to text needs more room than the binary value: a field of 8
          // bytes still gets 4097. The zero fill also ends a string that uses its full DataSize.
          value.assign(std::max<size_t>(field.DataSize, kExportValueLength) + 1u, 0);
          bool blank = true;
          // Blobs are not fetched, so blank stays true for them and their column comes out empty.
          if (field.DataType != dtBlob)
            GetField(positions[i], record,
                     std::span<uint8_t>(reinterpret_cast<uint8_t*>(value.data()), field.DataSize),
                     blank);
          bool converted = true;
          if (blank) {
            value[0] = '\0';
          } else if (IsDecimalType(field.DataType)) {
            converted =
                NumericFieldToText(value.data(), value.size(), field.DataType, DecSeparator);
          } else if (IsDateTimeType(field.DataType)) {
            converted = DateTimeValueToFormattedText(value.data(), value.size(), field.DataType,
                                                     DateFormat, TimeFormat);
          } else if (field.DataType != dtString) {
            converted = ConvertFieldValue(field.DataType, field.DataSize, field.DataDecimals,
                                          dtString, kExportValueLength, 0, value.data());
          }
          if (!converted) {
            const std::string message = "Error exporting data value " + field.FieldName;
            CheckError(ARCA_EXPORTERROR, message);
          }
          const std::string_view text(value.data(), strnlen(value.data(), value.size()));
          // A null string is written as nothing and an empty one as "", so the two stay distinct
          // in the file.
          put(text, field.DataType == dtString && !blank, i + 1 == count);
        }
        ++rows;
        if (progress.Advance(rows, total, percent)) DoProgress(percent);
      }
      // The remaining rows must be written and flushed to the file before the rename makes it the
      // target.
      flush();
      if (!OSFlushFile(file.Get())) engine.RaiseError(engine.OSError(), {}, {}, {}, partName);
      if (progress.Finish(percent)) DoProgress(percent);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    OSDeleteFile(partName, false);
    std::rethrow_exception(failure);
  }
  std::error_code renameFailure;
  // The error_code form does not throw, so the temporary file can be deleted before the failure is
  // reported.
  std::filesystem::rename(partName, ExportToFile, renameFailure);
  if (renameFailure) {
    OSDeleteFile(partName, false);
    CheckError(ARCA_EXPORTERROR, "The export file " + ExportToFile + " cannot be written");
  }
  return rows;
}

}  // namespace arca

/*
 * Moves a cursor's records to and from delimited text files and stream images. The text routines
 * resolve field names into a column list, convert names and formats from UTF-8 to the engine's
 * 8-bit text, and leave the file work to the cursor. The stream routines hold the whole image in
 * memory between the stream and the cursor.
 */
#include "dbengine/components/dataset_transfer.h"

#include <cstdint>
#include <vector>

#include "platform/rtl/ansi_text.h"

namespace arca {

using namespace platform;

namespace {

// The order of the result is the order of the file's columns. A null entry keeps the place of a
// column that has no field, so later columns do not shift.
std::vector<const TFieldDefinition*> TransferColumns(TDataCursor& Cursor, const TStringList* Names,
                                                     bool SkipUnknown) {
  std::vector<const TFieldDefinition*> columns;
  if (Names == nullptr) {
    // Field numbers start at 1, so the loop includes FieldCount itself.
    for (uint16_t number = 1; number <= Cursor.FieldCount(); ++number)
      columns.push_back(Cursor.GetFieldDefinition(number));
    return columns;
  }
  for (int32_t i = 0; i < Names->Count(); ++i) {
    const std::string name = Utf8ToAnsi(Names->Strings(i));
    // With names ID and X, where X is no field, skipping gives {ID, null}; without it the lookup
    // of X is left to the engine to refuse.
    columns.push_back(
        SkipUnknown && !Cursor.FieldExists(name) ? nullptr : Cursor.GetFieldDefinitionByName(name));
  }
  return columns;
}

}  // namespace

void ImportCursorTable(TDataCursor& Cursor, const std::string& FileToImport, char Delimiter,
                       bool ReadHeaders, const TStringList* FieldsToImport,
                       const std::string& DateFormat, const std::string& TimeFormat,
                       char DecSeparator, bool SendProgress) {
  // With ReadHeaders the caller's FieldsToImport is not looked at.
  auto columns = ReadHeaders ? std::vector<const TFieldDefinition*>()
                             : TransferColumns(Cursor, FieldsToImport, true);
  Cursor.ImportTable(FileToImport, Delimiter, std::move(columns), Utf8ToAnsi(DateFormat),
                     Utf8ToAnsi(TimeFormat), DecSeparator, ReadHeaders, SendProgress);
}

void ExportCursorTable(TDataCursor& Cursor, const std::string& ExportToFile, char Delimiter,
                       bool WriteHeaders, const TStringList* FieldsToExport,
                       const std::string& DateFormat, const std::string& TimeFormat,
                       char DecSeparator, bool SendProgress) {
  const auto columns = TransferColumns(Cursor, FieldsToExport, false);
  Cursor.ExportTable(ExportToFile, Delimiter, columns, Utf8ToAnsi(DateFormat),
                     Utf8ToAnsi(TimeFormat), DecSeparator, WriteHeaders, SendProgress);
}

void LoadCursorFromStream(TDataCursor& Cursor, TStream& SourceStream, bool SendProgress) {
  std::vector<uint8_t> image(size_t(SourceStream.Size()));
  SourceStream.SetPosition(0);
  if (!image.empty()) SourceStream.ReadBuffer(image.data(), int64_t(image.size()));
  Cursor.LoadFromStream(image, TDataCursor::kStreamData, SendProgress, false);
}

void SaveCursorToStream(TDataCursor& Cursor, TStream& DestStream, bool SendProgress) {
  std::vector<uint8_t> image;
  Cursor.SaveToStream(image, TDataCursor::kStreamData, SendProgress);
  // The stream is cut only once the image is complete, so a failing save leaves its old content
  // alone. Cutting it also keeps a shorter image from being followed by old bytes.
  DestStream.SetSize(0);
  DestStream.SetPosition(0);
  if (!image.empty()) DestStream.WriteBuffer(image.data(), int64_t(image.size()));
}

}  // namespace arca

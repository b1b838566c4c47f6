// The delimited-text import and export and the stream image of a dataset's cursor, shared by the
// table and the query components (each installs its own progress relay on the cursor first and
// resynchronises itself afterwards).
//
// Columns of an import: none with ReadHeaders (the file's first line names them); otherwise every
// field of the table in order, or the named fields, a name that is not a field leaving its column
// empty. Columns of an export: every field in order, or the named fields, a name that is not a
// field refused by the engine (9985). File names and formats are UTF-8.
#pragma once

#include <string>

#include "dbengine/cursor/data_cursor.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace arca {

void ImportCursorTable(TDataCursor& Cursor, const std::string& FileToImport, char Delimiter,
                       bool ReadHeaders, const platform::TStringList* FieldsToImport,
                       const std::string& DateFormat, const std::string& TimeFormat,
                       char DecSeparator, bool SendProgress);
void ExportCursorTable(TDataCursor& Cursor, const std::string& ExportToFile, char Delimiter,
                       bool WriteHeaders, const platform::TStringList* FieldsToExport,
                       const std::string& DateFormat, const std::string& TimeFormat,
                       char DecSeparator, bool SendProgress);
// Appends the records of the whole stream (read from position 0).
void LoadCursorFromStream(TDataCursor& Cursor, platform::TStream& SourceStream, bool SendProgress);
// Replaces the stream's whole content by the table's image.
void SaveCursorToStream(TDataCursor& Cursor, platform::TStream& DestStream, bool SendProgress);

}  // namespace arca

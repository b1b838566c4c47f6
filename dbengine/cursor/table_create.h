// Creation of a table's files: the checks of the definitions, the refusal of an existing table,
// and the database folder's creation of the data, index and BLOB files; and the full-text
// parameters that a new table starts with. The cursor's CreateTable (cursor_create.cpp) runs these
// and then opens or closes itself on the new table.
//
// Nothing is created before every check has passed, and a failure while the files are being made
// removes the files made so far (TDataTable::CreateTable), so a refused or failed creation leaves
// no file of the table behind.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dbengine/cursor/table_definition_checks.h"
#include "dbengine/storage/locale/char_classes.h"
#include "dbengine/storage/values/field_definition.h"

namespace platform {
class TStringList;
}

namespace arca {

class TDataDirectory;
class TDataTable;
class TLocaleStringList;

// Where and how a table is created: the bare table name, the name that errors carry (the
// cursor's ProperTableName), and the cursor's flags that the folder hands on to the table.
struct TNewTableTarget {
  std::string_view TableName;
  std::string_view ErrorTableName;
  bool Temporary = false;
  // The table's files take the temporary flag (the creating cursor stays open on it).
  bool UseTemporaryFlag = false;
  bool IsResultSet = false;
};

// Creates the table in Directory and returns the folder's new shared table, open, exclusive and
// with use count 1; the caller owns that use. In this order:
// 1. the index page size and BLOB block size of Params are rounded up to multiples of 8;
// 2. TTableDefinitionChecks::CheckTableDefinitions, normalising the definitions in place;
// 3. ARCA_TABLEEXISTS when the table is open in the folder or its data file exists, unless
//    OverwriteExisting (the folder then replaces it: ARCA_OSEACCES while it is in use);
// 4. TDataDirectory::CreateDataTable with the checked definitions (ARCA_OSEACCES in a read-only
//    folder).
TDataTable* CreateTableFiles(TDataDirectory& Directory, const TNewTableTarget& Target,
                             TNewTableParams Params, bool OverwriteExisting,
                             std::span<TFieldDefinition> FieldDefinitions, uint8_t NumberOfIndexes,
                             TIndexDefinitions& IndexDefinitions);

// The full-text parameters of a new table: the engine's default stop words, space characters and
// include characters; StopWords replaces the stop words when given (an empty list leaves none),
// and SpaceChars and IncludeChars each replace their default unless empty. StopWordsOut takes
// LocaleID and is cleared first.
void NewTableTextIndexParams(int32_t LocaleID, const platform::TStringList* StopWords,
                             const TCharSet& SpaceChars, const TCharSet& IncludeChars,
                             TLocaleStringList& StopWordsOut, TCharSet& SpaceCharsOut,
                             TCharSet& IncludeCharsOut);

}  // namespace arca

/*
 * Creates a table from a closed cursor's own settings and the caller's parameters, then uses that
 * same cursor to finish it. The checks raise before any table is created, so a refused call
 * changes nothing. After that the table files are made, the cursor is opened on them, and the text
 * index settings are stored through the open cursor. LeaveOpen decides whether the cursor stays
 * open on success.
 */
#include <exception>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/table_create.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/locale/locale_string_list.h"

namespace arca {

void TDataCursor::CheckExclusive() const {
  if (!FExclusive) RaiseError(ARCA_NEEDEXCLACCESS);
}

void TDataCursor::CheckNotReadOnly() const {
  if (FReadOnly) RaiseError(ARCA_OSEACCES);
}

void TDataCursor::CheckNotOpen() const {
  if (FIsOpen) RaiseError(ARCA_TABLEOPEN);
}

void TDataCursor::CreateTable(
    int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
    bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
    int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID,
    const platform::TStringList* NewTextIndexStopWords, const TCharSet& NewTextIndexSpaceChars,
    const TCharSet& NewTextIndexIncludeChars, bool OverwriteExisting,
    std::span<TFieldDefinition> FieldDefinitions, uint8_t NumberOfIndexes,
    std::array<TIndexDefinition, kMaxIndexDefinitions>& IndexDefinitions, bool LeaveOpen) {
  // A cursor open on a table would lose it to the new one: it must be closed first.
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();

  // The caller's arguments describe the table's contents, while the target below takes name,
  // temporary and result-set state from the cursor itself.
  TNewTableParams params;
  params.LocaleID = NewLocaleID;
  params.UserMajorVersion = NewUserMajorVersion;
  params.UserMinorVersion = NewUserMinorVersion;
  params.Encrypted = NewEncrypted;
  params.Password = NewPassword;
  params.Description = NewDescription;
  params.IndexPageSize = NewIndexPageSize;
  params.BlobBlockSize = NewBlobBlockSize;
  params.LastAutoIncID = NewLastAutoIncID;
  TNewTableTarget target;
  target.TableName = FTableName;
  target.ErrorTableName = ProperTableName();
  target.Temporary = FTemporary;
  target.UseTemporaryFlag = LeaveOpen;
  target.IsResultSet = FResultSet;
  TDataTable* table = CreateTableFiles(*FDataDirectory, target, params, OverwriteExisting,
                                       FieldDefinitions, NumberOfIndexes, IndexDefinitions);

  // From here the table exists: a failure closes the cursor, which gives the table's use back,
  // and keeps the files.
  FDataTable = table;
  // FDataTable must be set first, as the open works on the table just created.
  OpenCursor(false, true);
  try {
    TLocaleStringList stopWords;
    TCharSet spaceChars;
    TCharSet includeChars;
    NewTableTextIndexParams(NewLocaleID, NewTextIndexStopWords, NewTextIndexSpaceChars,
                            NewTextIndexIncludeChars, stopWords, spaceChars, includeChars);
    // Needs the open cursor, which is why the table is opened even when LeaveOpen is false.
    SetTextIndexParams(&stopWords, spaceChars, includeChars);
  } catch (...) {
    CloseAfterFailedOpen();
    throw;
  }
  // Reached only on success; the failure path above has already closed the cursor, whatever
  // LeaveOpen says.
  if (!LeaveOpen) CloseCursor(false);
}

}  // namespace arca

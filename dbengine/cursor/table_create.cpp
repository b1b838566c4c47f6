/*
 * Turns a set of table definitions into files and settles the full-text settings of a new table.
 * CreateTableFiles rounds the sizes, has TTableDefinitionChecks check and normalise the
 * definitions, and only then hands them to the directory, which does the creating.
 * NewTableTextIndexParams is independent of it: it loads the engine's defaults and lets the
 * caller's values replace them one by one.
 */
#include "dbengine/cursor/table_create.h"

#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/text_index_words.h"
#include "dbengine/storage/locale/locale_string_list.h"
#include "platform/rtl/string_list.h"

namespace arca {

TDataTable* CreateTableFiles(TDataDirectory& Directory, const TNewTableTarget& Target,
                             TNewTableParams Params, bool OverwriteExisting,
                             std::span<TFieldDefinition> FieldDefinitions, uint8_t NumberOfIndexes,
                             TIndexDefinitions& IndexDefinitions) {
  // Rounding comes before the checks, so an index page size of 1017 becomes 1024 and passes the
  // minimum. Params is a copy; the caller's values stay as they were.
  Params.IndexPageSize = RoundUpToMultipleOf8(Params.IndexPageSize);
  Params.BlobBlockSize = RoundUpToMultipleOf8(Params.BlobBlockSize);

  const std::string databaseName = Directory.ProperDataDirectoryName();
  TTableDefinitionChecks(Directory.DataEngine(), databaseName, Target.ErrorTableName)
      .CheckTableDefinitions(Params, FieldDefinitions, NumberOfIndexes, IndexDefinitions);

  if (!OverwriteExisting && Directory.DataTableExists(Target.TableName, false, false))
    Directory.DataEngine().RaiseError(ARCA_TABLEEXISTS, {}, {}, databaseName,
                                      Target.ErrorTableName);

  // The field count fits its cast, since the checks have refused more than 1024 fields.
  return Directory.CreateDataTable(
      Target.TableName, Params.LocaleID, Params.UserMajorVersion, Params.UserMinorVersion,
      Params.Encrypted, Params.Password, Params.Description, Params.IndexPageSize,
      Params.BlobBlockSize, Params.LastAutoIncID, static_cast<uint16_t>(FieldDefinitions.size()),
      FieldDefinitions.data(), NumberOfIndexes, IndexDefinitions, Target.Temporary,
      Target.UseTemporaryFlag, Target.IsResultSet);
}

void NewTableTextIndexParams(int32_t LocaleID, const platform::TStringList* StopWords,
                             const TCharSet& SpaceChars, const TCharSet& IncludeChars,
                             TLocaleStringList& StopWordsOut, TCharSet& SpaceCharsOut,
                             TCharSet& IncludeCharsOut) {
  StopWordsOut.Clear();
  // The locale is set while the list is empty, so default and caller's words alike are added under
  // it.
  StopWordsOut.SetLocaleID(LocaleID);
  GetDefaultTextIndexParams(StopWordsOut, SpaceCharsOut, IncludeCharsOut);
  if (StopWords != nullptr) {
    StopWordsOut.Clear();
    for (int32_t i = 0; i < StopWords->Count(); ++i) StopWordsOut.Add(StopWords->Strings(i));
  }
  // An empty set stands for "not given", so a caller cannot ask for an empty one.
  const TCharSet empty{};
  if (SpaceChars != empty) SpaceCharsOut = SpaceChars;
  if (IncludeChars != empty) IncludeCharsOut = IncludeChars;
}

}  // namespace arca

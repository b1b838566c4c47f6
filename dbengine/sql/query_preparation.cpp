/*
 * Prepares a query tree from the leaves up and creates the cursor that stands for a statement's
 * result table. The result name decides which folder is opened: the session's private one, one
 * named in the path, or the statement's own.
 */
#include <string>

#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/path_names.h"

namespace arca {

void TDataQuery::PrepareQuery() {
  // Nested queries come first, so they are already prepared when the outer statement is.
  for (auto& query : FSubQueries) query->PrepareQuery();
  for (auto& query : FMergeQueries) query->PrepareQuery();
  switch (FQueryType) {
    case skSelect:
      PrepareSelect();
      break;
    case skInsert:
      PrepareInsert();
      break;
    case skUpdate:
      PrepareUpdate();
      break;
    case skDelete:
      PrepareDelete();
      break;
    case skCreateTable:
      PrepareCreateTable();
      break;
    case skCreateIndex:
      PrepareCreateIndex();
      break;
    case skAlterTable:
      PrepareAlterTable();
      break;
    // Transaction statements work on no table, so they get no result cursor.
    case skStartTransaction:
    case skRollback:
    case skCommit:
      break;
    default:
      PrepareTableStatement();
      break;
  }
}

void TDataQuery::PrepareTableStatement() {
  CreateResultCursor();
}

void TDataQuery::CreateResultCursor() {
  std::string name = FResultTableName;
  for (char& c : name)
    if (c == '/') c = AltPathDelimiter();
  TDataDirectory& own = FQueryStatement->DataDirectory();
  TDataSession& session = own.DataSession();
  const std::string_view extension = GetDataEngine()->DataExtension();
  std::string tableName;
  // Without a result name the table is a temporary one in the session's private directory.
  if (name.empty()) {
    const std::string folder = session.PrivateDirectory();
    FResultDataDirectory = OpenDataDirectory(session, folder, folder, true, false, false);
    tableName = StripFileExt(FResultDataDirectory->GetTempDataTableName(), extension);
  } else {
    // The folder ends at the last colon or backslash: in C:\data\orders, cut is 7 and the folder
    // becomes C:\data.
    const size_t cut = name.find_last_of(":\\");
    if (cut != std::string::npos) {
      const std::string folder = StripTrailingPathDelimiters(name.substr(0, cut + 1));
      if (IsMemoryDatabaseName(folder))
        FResultDataDirectory = OpenDataDirectory(session, "Memory", {}, true, false, true);
      else
        FResultDataDirectory = OpenDataDirectory(session, folder, folder, true, false, false);
    } else {
      FResultDataDirectory =
          OpenDataDirectory(session, own.Name(), own.Directory(), true, false, true);
    }
    tableName = ExtractFileNameNoExt(name, extension);
  }
  // The directory must be open by now, because the cursor is built on it.
  FResultTable = std::make_unique<TDataCursor>(*FResultDataDirectory);
  FResultTable->SetTableName(tableName);
  // Marks the generated name as a query's result in error messages.
  if (name.empty()) FResultTable->SetErrorTableName("query (" + tableName + ")");
}

}  // namespace arca

// The routines with which every window opens and saves its tables and copies rows between them.
#pragma once

#include <string>

#include "dbengine/components/arca_query.h"
#include "dbengine/components/arca_session.h"
#include "dbengine/components/arca_table.h"
#include "platform/data/dataset.h"

namespace tessaro {

// (Re)opens the table: its filter and index name are cleared first. A component that is closed or
// names another table (exact comparison) is closed, takes the session's name when one is given,
// the database, table and exclusive flag, is upgraded from an older format with upgrade, opened,
// set to the index and its decimal fields show TestoCampoNumerico. A component already open on
// that table only changes its index; its database is not compared. Raises the engine's error.
void ApriTabellaDB(arca::TArcaTable& table, arca::TArcaSession* session,
                   const std::string& databaseName, const std::string& tableName,
                   const std::string& indexName, bool exclusive, bool upgrade);

// Points a closed query at a database before it runs: the database name, the session's name when
// a session is given, and the read-only flag.
void ImpostaQueryDB(arca::TArcaQuery& query, arca::TArcaSession* session,
                    const std::string& databaseName, bool readOnly);

// Posts the dataset when it is open and being edited or inserted.
void SalvaTabella(platform::TDataSet& dataSet);

// For every open table component the owner owns: posts it when it is being edited or inserted;
// with flush, writes the engine's buffers of the table to disk.
void SalvaTabelleForm(const platform::TComponent& owner, bool flush);

// Starts a new row of the target (append) or edits its current row; every target field with a
// field of the same name in the source takes its value (null included), auto-increment fields
// excepted; with post, posts.
void CopiaCampi(platform::TDataSet& source, platform::TDataSet& target, bool append, bool post);

// Deletes that table of the in-memory database when it exists.
void EliminaTabellaMemoria(const std::string& tableName);

}  // namespace tessaro

/*
 * Ties a dataset to a database component for as long as at least one reason needs it. SetDBFlag
 * keeps one bit per reason in FDBFlags: the first bit set opens the database and registers the
 * dataset as its client, and clearing the last one undoes both through DetachDatabase. OpenCursor
 * and CloseCursor hold the cursor reason around the inherited work. When the database itself
 * disconnects, DatabaseClosing closes the dataset with FDatabaseClosing set, so that the detach on
 * that path skips CloseDatabase.
 */
#include "dbengine/components/arca_db_dataset.h"

#include "dbengine/components/arca_database.h"
#include "dbengine/components/arca_engine.h"
#include "dbengine/components/arca_session.h"
#include "dbengine/storage/io/path_names.h"
#include "platform/data/database_error.h"

namespace arca {

using namespace platform;

TArcaDBDataSet::TArcaDBDataSet(TComponent* AOwner) : TArcaDataSet(AOwner) {}

TArcaDBDataSet::~TArcaDBDataSet() {
  SetDestroying();
  try {
    Close();
  } catch (...) {
    // The cursor goes with its database folder at the latest.
  }
  if (FDatabase != nullptr) DetachDatabase(true);
}

TDataDirectory* TArcaDBDataSet::DBHandle() const {
  return FDatabase != nullptr ? FDatabase->Handle() : nullptr;
}

TArcaSession* TArcaDBDataSet::DBSession() const {
  if (FDatabase != nullptr) return FDatabase->Session();
  TArcaSession* session = GetEngineInstance()->FindSession(FSessionName);
  return session != nullptr ? session : DefaultSession();
}

TArcaDatabase* TArcaDBDataSet::OpenDatabase() {
  return GetEngineInstance()->GetSessionByName(FSessionName)->OpenDatabase(FDatabaseName);
}

void TArcaDBDataSet::CloseDatabase(TArcaDatabase* Database) {
  if (Database != nullptr && Database->Session() != nullptr)
    Database->Session()->CloseDatabase(Database);
}

// From flags 0, setting reason 0 opens the database and gives 0x0001; reason 3 then only makes it
// 0x0009. Releasing 0 leaves 0x0008, and releasing 3 reaches 0 and detaches. A reason above 15 has
// no bit and is ignored.
bool TArcaDBDataSet::SetDBFlag(uint8_t Reason, bool On) {
  if (Reason > 15) return false;
  const uint16_t bit = uint16_t(1u << Reason);
  const bool previous = (FDBFlags & bit) != 0;
  if (On) {
    if (previous) return true;
    if (FDBFlags == 0) {
      if (!FSessionName.empty() && !FDatabaseName.empty()) {
        TArcaSession* session = GetEngineInstance()->FindSession(FSessionName);
        if (session != nullptr && session->FindDatabase(FDatabaseName) == nullptr &&
            DefaultSession() != nullptr) {
          TArcaDatabase* moved = DefaultSession()->FindDatabase(FDatabaseName);
          if (moved != nullptr && !moved->Temporary()) moved->SetSessionName(FSessionName);
        }
      }
      FDatabase = OpenDatabase();
      FDatabase->RegisterClient(this);
    }
    // Set only after the open succeeded: if that raises, the flags stay 0 and the next call tries
    // again.
    FDBFlags = uint16_t(FDBFlags | bit);
  } else if (previous) {
    FDBFlags = uint16_t(FDBFlags & ~bit);
    if (FDBFlags == 0) DetachDatabase(true);
  }
  return previous;
}

void TArcaDBDataSet::DetachDatabase(bool CloseIt) {
  TArcaDatabase* database = FDatabase;
  // Cleared first, so that code reached from the calls below already sees a detached dataset.
  FDatabase = nullptr;
  FDBFlags = 0;
  if (database == nullptr) return;
  database->UnRegisterClient(this);
  if (CloseIt && !FDatabaseClosing) CloseDatabase(database);
}

void TArcaDBDataSet::DatabaseClosing() {
  // The database is disconnecting: it is let go, never closed again from here.
  FDatabaseClosing = true;
  try {
    Close();
  } catch (...) {
    FDatabaseClosing = false;
    DetachDatabase(false);
    throw;
  }
  FDatabaseClosing = false;
  // Reasons that nothing releases any more end here.
  DetachDatabase(false);
}

void TArcaDBDataSet::OpenCursor(bool InfoQuery) {
  SetDBFlag(kCursorReason, true);
  TArcaDataSet::OpenCursor(InfoQuery);
}

void TArcaDBDataSet::CloseCursor() {
  // The reason is released after the inherited close, whether or not it raises, because the
  // release may close the database.
  try {
    TArcaDataSet::CloseCursor();
  } catch (...) {
    SetDBFlag(kCursorReason, false);
    throw;
  }
  SetDBFlag(kCursorReason, false);
}

void TArcaDBDataSet::SetDatabaseName(const std::string& Value) {
  const std::string name = NormalizePathDelimiters(Value);
  if (name == FDatabaseName) return;
  CheckInactive();
  // An inactive dataset can still hold its database for a reason other than the cursor; a new name
  // would then no longer match FDatabase.
  if (FDatabase != nullptr)
    DatabaseError("Cannot perform this operation on an open database", this);
  FDatabaseName = name;
  DataEvent(dePropertyChange, 0);
}

void TArcaDBDataSet::SetSessionName(const std::string& Value) {
  if (Value == FSessionName) return;
  CheckInactive();
  FSessionName = Value;
  DataEvent(dePropertyChange, 0);
}

}  // namespace arca

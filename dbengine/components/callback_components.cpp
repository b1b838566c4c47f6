#include "dbengine/components/callback_components.h"

#include <utility>

#include "dbengine/components/arca_database.h"
#include "dbengine/components/arca_session.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "platform/rtl/ansi_text.h"

namespace arca {
namespace {

// Held by the engine session: owns the session component that took it over.
class TSessionLink final : public TCallbackObject {
 public:
  explicit TSessionLink(TArcaSession* Session) : FSession(Session) {}
  ~TSessionLink() override {
    // The engine session is going: the component lets it go, then goes too.
    TArcaSession* session = std::exchange(FSession, nullptr);
    try {
      session->Close();
    } catch (...) {
      // A destructor must not raise; the component is freed all the same.
    }
    delete session;
  }
  TArcaSession* Session() const { return FSession; }

 private:
  TArcaSession* FSession;
};

// Held by the engine database: the database component that took it over (owned by its session
// component), freed with the engine database; forgotten when the component goes first.
class TDatabaseLink final : public TCallbackObject {
 public:
  ~TDatabaseLink() override {
    TArcaDatabase* database = std::exchange(Database, nullptr);
    if (database == nullptr) return;
    try {
      database->Close();
    } catch (...) {
      // A destructor must not raise; the component is freed all the same.
    }
    delete database;
  }
  TArcaDatabase* Database = nullptr;
};

}  // namespace

TArcaSession& TArcaSession::CallbackSession(TDataSession& Handle) {
  if (auto* link = dynamic_cast<TSessionLink*>(Handle.CallbackSessionObject()))
    return *link->Session();
  auto* session = new TArcaSession(nullptr);
  session->AttachEngineSession(&Handle);
  Handle.SetCallbackSessionObject(new TSessionLink(session));
  return *session;
}

void TArcaSession::AttachEngineSession(TDataSession* Handle) {
  FHandle = Handle;
  FAcquiredHandle = true;
  FSessionName = platform::AnsiToUtf8(Handle->Name());
  FPrivateDir = platform::AnsiToUtf8(Handle->PrivateDirectory());
  FStrictChangeDetection = Handle->StrictChangeDetection();
  FForceBufferFlush = Handle->ForceBufferFlush();
  FLockRetryCount = Handle->LockRetries();
  FLockWaitTime = Handle->LockWait();
  FLockProtocol = Handle->LockProtocol();
  FProgressSteps = Handle->Progress();
  Handle->SetPasswordCallback(this, &PasswordCallback);
}

TArcaDatabase& TArcaDatabase::CallbackDatabase(TArcaSession& Session, TDataDirectory& Handle) {
  auto* link = dynamic_cast<TDatabaseLink*>(Handle.CallbackDatabaseObject());
  if (link == nullptr) {
    link = new TDatabaseLink();
    Handle.SetCallbackDatabaseObject(link);
  }
  if (link->Database == nullptr) {
    auto* database = new TArcaDatabase(&Session);
    database->AttachDataDirectory(&Handle);
    link->Database = database;
  }
  return *link->Database;
}

void TArcaDatabase::AttachDataDirectory(TDataDirectory* Handle) {
  FHandle = Handle;
  FAcquiredHandle = true;
  FDatabaseName = platform::AnsiToUtf8(Handle->Name());
  FDirectory = platform::AnsiToUtf8(Handle->Directory());
}

void TArcaDatabase::ReleaseDataDirectory() {
  TDataDirectory* handle = std::exchange(FHandle, nullptr);
  FRefCount = 0;
  FAcquiredHandle = false;
  if (handle == nullptr) return;
  auto* link = dynamic_cast<TDatabaseLink*>(handle->CallbackDatabaseObject());
  if (link != nullptr && link->Database == this) link->Database = nullptr;
}

namespace {

template <typename Get, typename Set>
TArcaRecord& CursorRecord(Get get, Set set) {
  if (auto* record = dynamic_cast<TArcaRecord*>(get())) return *record;
  auto* record = new TArcaRecord();
  set(record);
  return *record;
}

}  // namespace

TArcaRecord& CallbackRecord(TDataCursor& Cursor) {
  return CursorRecord([&] { return Cursor.CallbackRecordObject(); },
                      [&](TArcaRecord* Record) { Cursor.SetCallbackRecordObject(Record); });
}

TArcaRecord& CacheCallbackRecord(TDataCursor& Cursor) {
  return CursorRecord([&] { return Cursor.CacheCallbackRecordObject(); },
                      [&](TArcaRecord* Record) { Cursor.SetCacheCallbackRecordObject(Record); });
}

}  // namespace arca

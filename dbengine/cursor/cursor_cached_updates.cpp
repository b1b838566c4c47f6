// Cached updates: an in-memory copy of the cursor's table in a session of its own, loaded through
// a copy-mode stream, and its changes applied to the table through a changes-mode stream.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "platform/rtl/string_list.h"

namespace arca {

namespace {

// The in-memory database of the cache and the path it is opened under.
constexpr std::string_view kCacheDatabaseName = "Memory";
constexpr std::string_view kCacheDatabasePath = "Temp";

}  // namespace

// Builds the cache on first use in dependency order (session, directory, cursor) and keeps it for
// later calls. Every call, not only the first, takes over the current index name and reloads the
// rows, so changes still pending in the cache are discarded.
TDataCursor& TDataCursor::GetCachedUpdatesCursor() {
  RequireOpen();
  if (!FCacheDataCursor) {
    try {
      if (FCacheDataSession == nullptr) DataEngine().StartDataSession(FCacheDataSession);
      if (FCacheDataDirectory == nullptr)
        FCacheDataDirectory = OpenDataDirectory(*FCacheDataSession, kCacheDatabaseName,
                                                kCacheDatabasePath, false, false, true);
      auto cache = std::make_unique<TDataCursor>(*FCacheDataDirectory);
      cache->SetTableName(FCacheDataDirectory->GetTempDataTableName());
      cache->SetErrorTableName(ProperTableName());
      cache->SetTemporary(true);
      cache->SetExclusive(true);
      cache->SetSuppressTriggers(true);
      std::vector<TFieldDefinition> fields;
      uint8_t numberOfIndexes = 0;
      std::array<TIndexDefinition, kMaxIndexDefinitions> indexes{};
      CopyDefinitions(true, fields, numberOfIndexes, indexes);
      CreateTableLike(*cache, fields, numberOfIndexes, indexes, false, true);
      cache->SetCachedUpdates(true);
      // The member is set only once the table exists, so a non-null FCacheDataCursor means a
      // usable cache. On an earlier failure the local cursor is destroyed during unwinding, before
      // FreeCachedUpdates closes the directory it refers to.
      FCacheDataCursor = std::move(cache);
    } catch (...) {
      FreeCachedUpdates();
      throw;
    }
  }
  FCacheDataCursor->SetIndexName(IndexName());
  PopulateCachedUpdates();
  return *FCacheDataCursor;
}

// Replaces the cache's rows with a fresh copy of this cursor's table. Does nothing when no cache
// has been built.
void TDataCursor::PopulateCachedUpdates() {
  RequireOpen();
  if (!FCacheDataCursor) return;
  TDataCursor& cache = *FCacheDataCursor;
  // Caching is off while the cache is emptied and refilled, so that the copied rows form its
  // starting state instead of pending changes. The restore lambda turns it back on whether the
  // load succeeds or throws.
  cache.SetCachedUpdates(false);
  auto restore = [&cache] {
    cache.SetCachedUpdates(true);
    cache.ForceRefresh();
  };
  try {
    std::vector<uint8_t> stream;
    // The copy is complete in memory before the cache is emptied, so a failed save leaves the old
    // cached rows in place.
    SaveToStream(stream, kStreamCopy, false);
    cache.EmptyTable();
    cache.LoadFromStream(stream, kStreamCopy, false, false);
    cache.SetLastAutoIncID(LastAutoIncID());
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// Runs on the cache cursor, with DestCursor as the table that receives the changes. Returns at
// once if this cursor isn't caching updates.
void TDataCursor::ApplyCachedUpdatesToCursor(TDataCursor& DestCursor, bool /*SendErrors*/) {
  if (!FCachedUpdates) return;
  std::vector<uint8_t> stream;
  SaveToStream(stream, kStreamChanges, false);
  // All or nothing: the changes go in as one transaction unless the caller holds one already.
  TDataDirectory& directory = DestCursor.DataDirectory();
  // If the caller already holds a transaction, this is false: nothing is committed or rolled back
  // here, and a failure is just rethrown for the caller to settle.
  const bool ownTransaction = !directory.InTransaction();
  if (ownTransaction) {
    platform::TStringList tables;
    tables.Add(DestCursor.TableName());
    directory.StartTransaction(&tables);
  }
  try {
    DestCursor.LoadFromStream(stream, kStreamChanges, false, false);
    // The commit sits inside the try, so a failing commit is rolled back like a failing load.
    if (ownTransaction) directory.CommitTransaction(true, true);
  } catch (...) {
    if (ownTransaction) {
      try {
        directory.RollbackTransaction();
      } catch (...) {
        // The apply's failure is the one reported.
      }
      DestCursor.ForceRefresh();
    }
    throw;
  }
  // The applied changes are the table's now; the cache starts again from them.
  if (DestCursor.FCacheDataCursor.get() == this) DestCursor.PopulateCachedUpdates();
}

void TDataCursor::CacheError(int32_t RecordNumber, std::span<const uint8_t> RecordBuffer,
                             std::span<const uint8_t> OldRecordBuffer, const std::exception& E,
                             uint8_t OperationType, bool Retrying, uint8_t& Response) {
  // Set before the callback runs, so with no callback registered the answer is to raise the error.
  Response = kCacheErrorRaise;
  if (FCacheErrorCallback != nullptr)
    FCacheErrorCallback(FCacheErrorClientData, RecordNumber, FRecordSize, RecordBuffer.data(),
                        OldRecordBuffer.data(), E, OperationType, Retrying, Response);
}

// Tears down in the reverse of the build order, since closing the directory needs the session. A
// failing step doesn't stop the later ones: each pointer is cleared regardless, and the first
// exception is rethrown at the end. Null members are skipped, so a partly built cache can be freed
// too.
void TDataCursor::FreeCachedUpdates() {
  std::exception_ptr failure;
  if (FCacheDataCursor) {
    try {
      FCacheDataCursor->CloseCursor(true);
    } catch (...) {
      failure = std::current_exception();
    }
    FCacheDataCursor.reset();
  }
  if (FCacheDataDirectory != nullptr) {
    try {
      FCacheDataSession->CloseDataDirectory(FCacheDataDirectory, false);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    FCacheDataDirectory = nullptr;
  }
  if (FCacheDataSession != nullptr) {
    try {
      DataEngine().CloseDataSession(FCacheDataSession);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    FCacheDataSession = nullptr;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace arca

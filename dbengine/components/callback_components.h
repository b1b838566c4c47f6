// The components that engine callbacks hand to the engine component's events: a session
// component for the engine session, a database component for the engine database (both made on
// first need and kept by the engine objects, TArcaSession::CallbackSession and
// TArcaDatabase::CallbackDatabase) and the record objects of a cursor.
#pragma once

#include "dbengine/components/arca_record.h"
#include "dbengine/cursor/data_cursor.h"

namespace arca {

// The record object of the cursor's trigger and error callbacks, made on first need and kept (and
// freed) by the cursor.
TArcaRecord& CallbackRecord(TDataCursor& Cursor);
// The record object of the cursor's cache-error callback, likewise.
TArcaRecord& CacheCallbackRecord(TDataCursor& Cursor);

}  // namespace arca

// TDataDirectoryBase: what a session uses of the databases it owns.
//
// A session (TDataSession) registers its open databases in its DataDirectories container and
// finds, counts, resets and frees them through this interface only. The database object itself
// (TDataDirectory: a database folder or the in-memory database, with its lock manager, tables,
// cursors, statements and transaction state) derives from it and supplies the operations below.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/storage/util/handle_objects.h"

namespace arca {

class TDataDirectoryBase : public THandleObject {
 public:
  // Freed by the session's container (or by CloseDataDirectory); must not raise.
  ~TDataDirectoryBase() override = default;

  // The database name and the folder path (ending in the path delimiter; empty for an in-memory
  // database opened without a path), as given when it was created.
  virtual const std::string& Name() const = 0;
  virtual const std::string& Directory() const = 0;

  // Opens through the session not yet closed. DecUseCount never goes below 0.
  virtual uint16_t UseCount() const = 0;
  virtual void IncUseCount() = 0;
  virtual void DecUseCount() = 0;

  // Tables whose last cursor closes stay open.
  virtual bool KeepTablesOpen() const = 0;
  virtual void SetKeepTablesOpen(bool Value) = 0;

  // True while Reset runs.
  virtual bool Resetting() const = 0;
  // Frees the attached callback object, rolls back an open transaction, resets the statements
  // and, with ResetCursors, the cursors and tables. A failure is raised to the session, which
  // still resets its other databases and then raises the first failure.
  virtual void Reset(bool ResetCursors) = 0;
};

}  // namespace arca

// Tables for the crash and fault tests: an engine of its own over a folder, tables of an integer
// primary key, a name with a secondary index, a value and a memo (a BLOB of one to three blocks),
// rows written and read back through cursors, and the checks a table must pass after a crash.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "tests/dbengine/support/engine_fixture.h"

namespace arca::test_support {

struct TCrashRow {
  int32_t Id = 0;
  std::string Name;
  int32_t Value = 0;
  std::string Notes;
  bool operator==(const TCrashRow&) const = default;
};
inline void PrintTo(const TCrashRow& Row, std::ostream* Out) {
  *Out << "{" << Row.Id << ", " << Row.Name << ", " << Row.Value << ", " << Row.Notes.size()
       << " bytes of notes}";
}
// Rows by primary key.
using TCrashModel = std::map<int32_t, TCrashRow>;

// One engine instance with a session and the folder open, and cursors by table name.
class TCrashEngine {
 public:
  explicit TCrashEngine(const std::string& Folder);
  // Closes what is open. After a crash (Abandon first) nothing is written.
  ~TCrashEngine();
  TCrashEngine(const TCrashEngine&) = delete;
  TCrashEngine& operator=(const TCrashEngine&) = delete;

  TDataEngine& Engine() const { return FEngine.Engine(); }
  TDataSession& Session() const { return *FSession; }
  TDataDirectory& Directory() const { return *FDirectory; }

  // ID integer (primary key), NAME string of 20 ("ByName", with duplicates), VAL integer, NOTES
  // memo.
  void CreateTable(const std::string& Name);
  // The cursor of the table, opened at the first call.
  TDataCursor& Cursor(const std::string& Name, bool Exclusive = false);
  void CloseCursor(const std::string& Name);
  // Closes every cursor, the folder and the session, dropping every failure: for an engine whose
  // file system refuses to write after a crash.
  void Abandon();

  void Append(const std::string& Table, const TCrashRow& Row);
  void Modify(const std::string& Table, int32_t Id, const TCrashRow& Row);
  void Delete(const std::string& Table, int32_t Id);
  // Every row through the primary index, checked against the secondary index's order (which must
  // hold the same rows by name).
  TCrashModel Read(const std::string& Table);
  // The verify-only repair of the closed table: empty when sound, else what failed.
  std::string Verify(const std::string& Table);

 private:
  // Puts the row's fields into Buffer, its memo into a BLOB buffer opened for writing.
  static void PutRow(TDataCursor& Cursor, std::vector<uint8_t>& Buffer, const TCrashRow& Row);
  std::vector<uint8_t> Position(TDataCursor& Cursor, int32_t Id, bool Lock);

  ScopedEngineInstance FEngine;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDirectory = nullptr;
  std::map<std::string, std::unique_ptr<TDataCursor>> FCursors;
  bool FAbandoned = false;
};

// The row of key Id in the tests' deterministic form, Generation telling versions apart.
TCrashRow CrashRow(int32_t Id, int32_t Generation = 0);

// The bytes of a file, empty when it is missing.
std::vector<uint8_t> CrashFileBytes(const std::string& Path);

}  // namespace arca::test_support

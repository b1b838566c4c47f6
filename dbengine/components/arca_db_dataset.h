// TArcaDBDataSet: a dataset that names its session and database by text and holds the database
// component only while it needs it, for one or more reasons (numbers 0 to 15): the cursor is open
// (kCursorReason), table work, reading definitions, index work... Every attach is paired with its
// release, also on failure; with the last reason released the database's use count drops.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/components/arca_dataset.h"
#include "platform/data/params.h"

namespace arca {

class TArcaDatabase;
class TArcaQuery;
class TArcaSession;

class TArcaDBDataSet : public TArcaDataSet {
 public:
  static constexpr uint8_t kCursorReason = 0;
  static constexpr uint8_t kStatementReason = 1;
  static constexpr uint8_t kTableWorkReason = 3;
  static constexpr uint8_t kFieldDefsReason = 4;
  static constexpr uint8_t kIndexWorkReason = 5;
  static constexpr uint8_t kProviderReason = 6;

  explicit TArcaDBDataSet(platform::TComponent* AOwner);
  ~TArcaDBDataSet() override;

  TArcaDatabase* Database() const { return FDatabase; }
  TDataDirectory* DBHandle() const;
  // The attached database's session; without one the session named SessionName, else the
  // default session.
  TArcaSession* DBSession() const;

  // A folder path, the in-memory database "Memory", or the name of a database component.
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value);

  // The session named SessionName opens the database DatabaseName (counted).
  TArcaDatabase* OpenDatabase();
  void CloseDatabase(TArcaDatabase* Database);
  // Attaches (On) or releases a reason; returns whether it was set before.
  virtual bool SetDBFlag(uint8_t Reason, bool On);
  // Called by the database when it disconnects: the dataset closes and lets the database go.
  virtual void DatabaseClosing();

  // --- Provider support (arca_dataset_provider.cpp) ---
  bool PSIsSQLBased() const { return false; }
  std::string PSGetQuoteChar() const { return "\""; }
  // Whether the database named DatabaseName of the session named SessionName is in a
  // transaction (false when either does not exist).
  bool PSInTransaction() const;
  // A transaction over all the database's tables, the database held meanwhile.
  void PSStartTransaction();
  // Commits (with a forced flush) or rolls back, then lets the database go.
  void PSEndTransaction(bool Commit);
  // Runs the statement with the parameters through a query on this dataset's database and
  // returns the rows affected; the second form hands the query (open on a SELECT's result) to
  // the caller.
  int32_t PSExecuteStatement(const std::string& SQL, const platform::TParams* Params);
  int32_t PSExecuteStatement(const std::string& SQL, const platform::TParams* Params,
                             std::unique_ptr<TArcaQuery>& ResultSet);
  // OnUpdateRecord first; otherwise the update object's statement for the kind, its parameters
  // filled from Delta, which must change a row ("Record not found or changed by another user").
  bool PSUpdateRecord(platform::TUpdateKind UpdateKind, platform::TDataSet& Delta) override;

 protected:
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  // The reasons set, one bit each.
  uint16_t DBFlags() const { return FDBFlags; }

 private:
  void DetachDatabase(bool CloseIt);

  uint16_t FDBFlags = 0;
  bool FDatabaseClosing = false;
  TArcaDatabase* FDatabase = nullptr;
  std::string FDatabaseName;
  std::string FSessionName;
};

}  // namespace arca

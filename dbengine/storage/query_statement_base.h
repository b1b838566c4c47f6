// TQueryStatementBase: what a database folder (TDataDirectory) asks of the SQL statements it
// keeps.
//
// A folder owns the statements prepared in it: a statement registers itself with
// AddQueryStatement when it is created and unregisters with RemoveQueryStatement when it is
// destroyed; the folder frees the statements still registered when it is freed. The SQL engine's
// statement (TQueryStatement) derives from this class.
#pragma once

namespace arca {

class TQueryStatementBase {
 public:
  TQueryStatementBase() = default;
  virtual ~TQueryStatementBase() = default;
  TQueryStatementBase(const TQueryStatementBase&) = delete;
  TQueryStatementBase& operator=(const TQueryStatementBase&) = delete;

  // Frees the statement's prepared state (query, constant parameters, parser, verifier, plan).
  // Never raises.
  virtual void Reset() noexcept = 0;
  // Each of the statement's callbacks that is set (abort-progress, progress, stepped progress,
  // data-lost, log) gets NewClientData as its client data; nothing else changes.
  virtual void CheckCallbacks(void* NewClientData) = 0;
};

}  // namespace arca

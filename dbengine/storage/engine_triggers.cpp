// The engine object's triggers and reports, which run the components' hooks inside a session.
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"

namespace arca {

namespace {

// Marks the session as running code for an engine callback while it lives; afterwards the mark is
// taken away again unless it was there before.
class TInsideEngineScope {
 public:
  // The old mark is read before the body sets the new one; otherwise the destructor could not tell
  // a nested scope from the outermost. A null session is accepted and nothing is marked.
  explicit TInsideEngineScope(TDataSession* Session)
      : FSession(Session), FWasInside(Session != nullptr && Session->InsideEngine()) {
    if (FSession != nullptr) FSession->SetInsideEngine(true);
  }
  // With two nested scopes the inner one finds the mark set and leaves it, and the outer one
  // clears it. This also runs when a hook throws.
  ~TInsideEngineScope() {
    if (FSession != nullptr && !FWasInside) FSession->SetInsideEngine(false);
  }
  // A copy would clear the mark when it died, while the original scope was still running.
  TInsideEngineScope(const TInsideEngineScope&) = delete;
  TInsideEngineScope& operator=(const TInsideEngineScope&) = delete;

 private:
  // Borrowed: the session must outlive the scope, so a hook must not destroy it.
  TDataSession* FSession;
  bool FWasInside;
};

}  // namespace

void TDataEngine::Trigger(uint8_t TriggerType, TDataSession* DataSession,
                          TDataDirectory* DataDirectory, TDataCursor* DataCursor,
                          int32_t RecordNumber, void* RecordBuffer, void* OldRecordBuffer) {
  // Without a hook the session's mark is not touched at all.
  if (!FTriggerCallback) return;
  TInsideEngineScope inside(DataSession);
  // The hook's result is ignored. It reports failure by throwing, and the exception passes through
  // to the caller.
  FTriggerCallback(FTriggerClientData, TriggerType, DataSession, DataDirectory, DataCursor,
                   RecordNumber, RecordBuffer, OldRecordBuffer);
}

void TDataEngine::Error(uint8_t ErrorType, TDataSession* DataSession, TDataDirectory* DataDirectory,
                        TDataCursor* DataCursor, int32_t RecordNumber, void* RecordBuffer,
                        const std::exception_ptr& E, uint8_t& Response) {
  // Set before the hook test, so without a hook, or with one that leaves Response alone, the
  // write's exception is raised again.
  Response = kErrorResponseFail;
  if (!FErrorCallback) return;
  {
    TInsideEngineScope inside(DataSession);
    FErrorCallback(FErrorClientData, ErrorType, DataSession, DataDirectory, DataCursor,
                   RecordNumber, RecordBuffer, E, Response);
  }
  // Answers above 2 are unknown and count as a failure: a hook that returns 7 gives the caller 0.
  if (Response > kErrorResponseRetry) Response = kErrorResponseFail;
}

void TDataEngine::TransactionTrigger(uint8_t TriggerType, TDataSession* DataSession,
                                     TDataDirectory* DataDirectory, platform::TStringList* Tables) {
  if (!FTransactionTriggerCallback) return;
  // The mark covers the whole call, including calls the hook makes back into the engine through
  // this session.
  TInsideEngineScope inside(DataSession);
  FTransactionTriggerCallback(FTransactionTriggerClientData, TriggerType, DataSession,
                              DataDirectory, Tables);
}

void TDataEngine::SQLTrigger(TDataSession* DataSession, TDataDirectory* DataDirectory,
                             uint8_t StatementType, std::string_view SQL, double ExecutionTime,
                             int32_t RowsAffected) {
  if (!FSQLTriggerCallback) return;
  // Ends at return or on an exception, so a failing hook does not leave the session marked.
  TInsideEngineScope inside(DataSession);
  FSQLTriggerCallback(FSQLTriggerClientData, DataSession, DataDirectory, StatementType, SQL,
                      ExecutionTime, RowsAffected);
}

}  // namespace arca

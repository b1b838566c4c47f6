// A simple model of record, table and lock-file locks for two holders of one table, against
// which random sequences of lock calls are checked, and the outcome of one call.
#pragma once

#include <cstdint>
#include <set>

#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/table_locks.h"
#include "tests/dbengine/support/test_table_owner.h"

namespace arca::test_support {

// A simple model of who holds what, for two sessions of one table: their lock-file states (own
// read slot, write region, transaction byte), records held and deferred, the table lock held and
// deferred, semaphores, and the transaction flag.
struct THolderModel {
  std::set<int32_t> Records;
  std::set<int32_t> Deferred;
  std::set<int32_t> Semaphores;
  bool Table = false;
  bool DeferredTable = false;
  bool Read = false;
  bool Write = false;
  bool Trans = false;
  bool InTransaction = false;
  bool Strict = false;
  int ChangeDetections = 0;

  bool HasState() const { return Read || Write || Trans; }
  bool HoldsRecordBytes() const { return !Records.empty() || !Deferred.empty(); }
  bool HoldsTableBytes() const { return Table || DeferredTable; }
  TLockStates States() const {
    return static_cast<TLockStates>((Read ? lsReadLocked : 0) | (Write ? lsWriteLocked : 0) |
                                    (Trans ? lsTransLocked : 0));
  }
};

// An outcome: the error code raised, or 0 and the result.
struct TOutcome {
  TEngineErrorCode Code = 0;
  bool Result = false;
};

class TLockModel {
 public:
  TOutcome ReadLockTable(THolderModel& X, const THolderModel& Y) {
    if (X.Table || X.HasState()) return {};
    if (Y.Write) return {ARCA_READLOCK};
    X.Read = true;
    ++X.ChangeDetections;
    return {0, true};
  }
  TOutcome ReadUnlockTable(THolderModel& X) {
    if (!X.Table) X.Read = false;
    return {};
  }
  TOutcome WriteLockTable(THolderModel& X, const THolderModel& Y) {
    if (X.Table || X.Write) return {};
    bool took = false;
    if (!X.InTransaction && !X.Trans) {
      if (Y.Trans) return {ARCA_WRITELOCK};
      X.Trans = took = true;
    }
    if (X.Read || Y.Read || Y.Write) {
      if (took) X.Trans = false;
      return {ARCA_WRITELOCK};
    }
    X.Write = true;
    if (!took) return {};
    ++X.ChangeDetections;
    return {0, true};
  }
  TOutcome WriteUnlockTable(THolderModel& X) {
    if (X.Table || !X.Write) return {};
    X.Write = false;
    if (!X.InTransaction) X.Trans = false;
    return {};
  }
  // With no record-lock retries: a record held elsewhere fails at the first attempt.
  TOutcome LockRecord(THolderModel& X, const THolderModel& Y, int32_t N) {
    if (X.HoldsTableBytes()) return {};
    if (X.Records.count(N) != 0) return {ARCA_RECLOCKFAILED};
    if (X.Deferred.count(N) != 0) {
      X.Deferred.erase(N);
      X.Records.insert(N);
      return {};
    }
    TOutcome outcome;
    if (!X.Strict) {
      outcome = ReadLockTable(X, Y);
      if (outcome.Code != 0) return outcome;
    }
    if (Y.Records.count(N) != 0 || Y.Deferred.count(N) != 0 || Y.HoldsTableBytes()) {
      ReadUnlockTable(X);
      return {ARCA_RECLOCKFAILED};
    }
    X.Records.insert(N);
    return outcome;
  }
  TOutcome UnlockRecord(THolderModel& X, int32_t N) {
    if (X.HoldsTableBytes()) return {};
    if (X.Records.count(N) == 0 && X.Deferred.count(N) == 0) return {ARCA_UNLOCKFAILED};
    if (X.InTransaction)
      X.Deferred.insert(N);
    else
      X.Deferred.erase(N);
    X.Records.erase(N);
    return {};
  }
  TOutcome LockTable(THolderModel& X, const THolderModel& Y) {
    if (X.Table || X.HoldsRecordBytes()) return {ARCA_LOCKED};
    TOutcome outcome;
    if (!X.DeferredTable) {
      if (Y.HoldsTableBytes() || Y.HoldsRecordBytes()) return {ARCA_LOCKED};
      if (!X.HasState()) {
        ++X.ChangeDetections;
        outcome.Result = true;
      }
    }
    X.Table = true;
    return outcome;
  }
  TOutcome UnlockTable(THolderModel& X) {
    if (!X.HoldsTableBytes()) return {ARCA_UNLOCKFAILED};
    X.DeferredTable = X.InTransaction;
    X.Table = false;
    return {};
  }
  TOutcome LockSemaphore(THolderModel& X, const THolderModel& Y, int32_t N) {
    if (N < 1 || N > 1024 || X.Semaphores.count(N) != 0 || Y.Semaphores.count(N) != 0) return {};
    X.Semaphores.insert(N);
    return {0, true};
  }
  TOutcome UnlockSemaphore(THolderModel& X, int32_t N) { return {0, X.Semaphores.erase(N) != 0}; }
  // The end of a transaction: the deferred locks go.
  TOutcome EndTransaction(THolderModel& X) {
    X.InTransaction = false;
    X.Deferred.clear();
    if (X.DeferredTable) X.DeferredTable = X.Table = false;
    return {};
  }
  // UnlockAll of the held locks, as closing the table does.
  TOutcome UnlockAllHeld(THolderModel& X) {
    for (int32_t n : std::set<int32_t>(X.Records)) UnlockRecord(X, n);
    if (X.Table) UnlockTable(X);
    return {};
  }
};

// The error code a call raised, or 0 and its result.
template <typename Call>
TOutcome OutcomeOf(Call call) {
  TOutcome outcome;
  outcome.Code = ErrorCodeOf([&] { outcome.Result = call(); });
  if (outcome.Code != 0) outcome.Result = false;
  return outcome;
}

}  // namespace arca::test_support

// The engine object's callbacks into the engine instance: custom functions, text-index filters,
// row triggers, write errors, transaction triggers and the SQL trigger, each turned into the
// component terms of its event.
#include <exception>
#include <string>

#include "dbengine/components/arca_database.h"
#include "dbengine/components/arca_functions.h"
#include "dbengine/components/arca_params.h"
#include "dbengine/components/arca_record.h"
#include "dbengine/components/arca_session.h"
#include "dbengine/components/callback_components.h"
#include "dbengine/components/custom_function_result.h"
#include "dbengine/components/engine_error.h"
#include "dbengine/components/engine_instance.h"
#include "dbengine/components/param_encoding.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/string_list.h"

namespace arca {

using platform::AnsiToUtf8;
using platform::Utf8ToAnsi;

namespace {

constexpr TEngineErrorCode kTransactionTriggerError = 11315;
constexpr TEngineErrorCode kSQLTriggerError = 11316;

// The cast is unchecked: ClientData must be the pointer to the engine instance itself, as void*
// carries no type to verify.
TArcaEngineInstance& InstanceOf(void* ClientData) {
  return *static_cast<TArcaEngineInstance*>(ClientData);
}

// Runs Handler; a failure that is not an engine error becomes engine error Code with its message
// and the given table or database name; engine errors and other objects pass unchanged.
template <typename Handler>
void RunHandler(TEngineErrorCode Code, std::string_view DatabaseName, std::string_view TableName,
                Handler handler) {
  try {
    handler();
  } catch (const EArcaEngineError&) {
    // Caught ahead of the general clause, so an engine error raised inside a handler keeps its own
    // code and details instead of being wrapped in Code.
    throw;
  } catch (const std::exception& e) {
    GetDataEngine()->RaiseError(Code, {}, {}, DatabaseName, TableName, {}, {},
                                Utf8ToAnsi(e.what()));
  }
}

// The exception behind E for the error event; a non-standard one is shown as an unknown error.
template <typename Visit>
void WithException(const std::exception_ptr& E, Visit visit) {
  // Rethrowing is the only way to reach the object behind an exception_ptr. The visitor runs
  // inside the catch clause, where the reference stays valid, and anything it throws itself leaves
  // this function, because sibling clauses do not catch it.
  try {
    if (E) std::rethrow_exception(E);
    // A null E takes the same route as a real exception, so the visitor is called in that case
    // too.
    throw std::runtime_error("Unknown error");
  } catch (const std::exception& e) {
    visit(e);
  } catch (...) {
    visit(std::runtime_error("Unknown error"));
  }
}

}  // namespace

// --- Custom functions ---

bool TArcaEngineInstance::GetCustomFunctionsCallback(
    void* ClientData, uint16_t& FunctionCount, TFunctionDefinitionTable& FunctionDefinitions) {
  FunctionCount = InstanceOf(ClientData).Functions().BuildDefinitions(FunctionDefinitions);
  // This callback and the ones below return true whether or not a handler is set; a handler's
  // failure leaves as an exception, not as false.
  return true;
}

bool TArcaEngineInstance::CustomFunctionCallback(void* ClientData, std::string_view FunctionName,
                                                 uint16_t InParamCount,
                                                 TFieldDefinition* const* InParamDefinitions,
                                                 const void* InRecordBuffer, uint8_t ResultDataType,
                                                 uint8_t ResultSubType, int32_t& ResultSize,
                                                 void*& ResultBuffer) {
  TArcaEngineInstance& instance = InstanceOf(ClientData);
  // Cleared before the handler test, so a function without a handler returns NULL.
  ResultSize = 0;
  ResultBuffer = nullptr;
  if (!instance.FOnCustomFunction) return true;
  TArcaParams params;
  DecodeParams(InParamCount, InParamDefinitions, static_cast<const uint8_t*>(InRecordBuffer),
               params);
  // A handler that never assigns the result therefore returns NULL. An exception from it is not
  // wrapped here, unlike those of the row, transaction and SQL triggers.
  platform::TVariant result = platform::TVariant::Null();
  instance.FOnCustomFunction(instance, AnsiToUtf8(std::string(FunctionName)), params, result);
  EncodeFunctionResult(result, ResultDataType, ResultSubType, ResultSize, ResultBuffer);
  return true;
}

// --- Text-index filters ---

bool TArcaEngineInstance::TextIndexFilterCallback(void* ClientData, std::string_view TableName,
                                                  std::string_view FieldName,
                                                  std::string& TextToIndex) {
  TArcaEngineInstance& instance = InstanceOf(ClientData);
  if (!instance.FOnTextIndexFilter) return true;
  std::string text = AnsiToUtf8(TextToIndex);
  instance.FOnTextIndexFilter(instance, AnsiToUtf8(std::string(TableName)),
                              AnsiToUtf8(std::string(FieldName)), text);
  // The engine's text is replaced only after the handler has returned; if it throws, TextToIndex
  // keeps its old content.
  TextToIndex = Utf8ToAnsi(text);
  return true;
}

bool TArcaEngineInstance::TextIndexTokenFilterCallback(void* ClientData, std::string_view TableName,
                                                       std::string_view FieldName,
                                                       std::string_view TextIndexToken,
                                                       bool& Include) {
  TArcaEngineInstance& instance = InstanceOf(ClientData);
  // Without a handler Include keeps the value the engine passed in.
  if (!instance.FOnTextIndexTokenFilter) return true;
  instance.FOnTextIndexTokenFilter(instance, AnsiToUtf8(std::string(TableName)),
                                   AnsiToUtf8(std::string(FieldName)),
                                   AnsiToUtf8(std::string(TextIndexToken)), Include);
  return true;
}

// --- Row triggers and write errors ---

bool TArcaEngineInstance::TriggerCallback(void* ClientData, uint8_t TriggerType,
                                          TDataSession* DataSession, TDataDirectory* DataDirectory,
                                          TDataCursor* DataCursor, int32_t RecordNumber,
                                          void* RecordBuffer, void* OldRecordBuffer) {
  TArcaEngineInstance& instance = InstanceOf(ClientData);
  // Before and after handler of each operation: insert, update, delete.
  const TTriggerEvent* handlers[3][2] = {
      {&instance.BeforeInsertTrigger, &instance.AfterInsertTrigger},
      {&instance.BeforeUpdateTrigger, &instance.AfterUpdateTrigger},
      {&instance.BeforeDeleteTrigger, &instance.AfterDeleteTrigger}};
  bool any = false;
  for (const auto& pair : handlers) any = any || *pair[0] || *pair[1];
  // The upper bound protects the table lookup below, which has room for types 0 to 5 only. Leaving
  // when no row trigger is set also avoids creating callback components that nobody would use.
  if (!any || TriggerType > 5) return true;
  // The half of the type picks the operation and its parity the phase: type 3 gives operation 1
  // and before false, which selects AfterUpdateTrigger.
  const size_t operation = TriggerType / 2;
  const bool before = TriggerType % 2 == 0;
  const TTriggerEvent& handler = *handlers[operation][before ? 0 : 1];

  RunHandler(ARCA_TRIGGERERROR, {}, DataCursor->ProperTableName(), [&] {
    // The session has to come first, since a database component made on first need is constructed
    // with it as owner.
    TArcaSession& session = TArcaSession::CallbackSession(*DataSession);
    TArcaDatabase& database = TArcaDatabase::CallbackDatabase(session, *DataDirectory);
    TArcaRecord& record = CallbackRecord(*DataCursor);
    const std::string tableName = AnsiToUtf8(DataCursor->TableName());
    auto* buffer = static_cast<uint8_t*>(RecordBuffer);
    // Points the cursor's one shared record object at the buffers of this call; both phases use
    // it, but only the before phase opens an edit on it.
    auto attach = [&] {
      record.AttachRecordBuffer(DataCursor, RecordNumber, buffer,
                                static_cast<uint8_t*>(OldRecordBuffer), true);
    };
    // The BLOB copies are made in this phase even if only the after handler is set, which is why
    // the test for an empty handler comes after them. Inserts are left out.
    if (before) {
      // An update or delete trigger that reads the record gets BLOBs of its own.
      if (operation > 0 && (*handlers[operation][0] || *handlers[operation][1]) &&
          DataCursor->BlobFieldCount() > 0)
        DataCursor->CreateBlobCopies({buffer, size_t(DataCursor->PhysicalRecordSize())}, true);
      if (!handler) return;
      // An edit that is already open is continued, not attached again; this happens when an error
      // handler answered with a retry. After a successful before handler the edit stays open on
      // purpose: the after trigger or the error callback closes it.
      if (!record.IsRecordEditing()) {
        attach();
        record.BeginRecordEdit();
      }
      try {
        handler(instance, session, database, tableName, record);
      } catch (...) {
        // The edit is closed before the failure travels on, so that the next trigger on this
        // cursor attaches its own buffers instead of continuing with these.
        record.EndRecordEdit();
        throw;
      }
      return;
    }
    // Done before the handler test, because the before phase may have opened an edit even when no
    // after handler is set.
    if (record.IsRecordEditing()) record.EndRecordEdit();
    if (!handler) return;
    // Attached anew for the after phase, with no BeginRecordEdit, so the handler receives the
    // record outside an edit.
    attach();
    handler(instance, session, database, tableName, record);
  });
  return true;
}

bool TArcaEngineInstance::ErrorCallback(void* ClientData, uint8_t ErrorType,
                                        TDataSession* DataSession, TDataDirectory* DataDirectory,
                                        TDataCursor* DataCursor, int32_t RecordNumber,
                                        void* RecordBuffer, const std::exception_ptr& E,
                                        uint8_t& Response) {
  TArcaEngineInstance& instance = InstanceOf(ClientData);
  TDataAction action = daFail;
  // Set ahead of the first return, so the engine is told to fail the operation when no error
  // handler exists.
  Response = kErrorResponseFail;
  if (!instance.OnInsertError && !instance.OnUpdateError && !instance.OnDeleteError) return true;
  // Types other than 0, 1 and 3 have no event; action then stays daFail and the handler call is
  // skipped.
  const TErrorEvent* handler = ErrorType == 0   ? &instance.OnInsertError
                               : ErrorType == 1 ? &instance.OnUpdateError
                               : ErrorType == 3 ? &instance.OnDeleteError
                                                : nullptr;
  TArcaSession& session = TArcaSession::CallbackSession(*DataSession);
  TArcaDatabase& database = TArcaDatabase::CallbackDatabase(session, *DataDirectory);
  TArcaRecord& record = CallbackRecord(*DataCursor);
  if (handler != nullptr && *handler) {
    // If the before trigger left its edit open, the handler continues with that record. Otherwise
    // one is attached here, with the same buffer serving as both the new and the old values, since
    // this callback receives no separate old buffer.
    if (!record.IsRecordEditing()) {
      auto* buffer = static_cast<uint8_t*>(RecordBuffer);
      record.AttachRecordBuffer(DataCursor, RecordNumber, buffer, buffer, true);
      record.BeginRecordEdit();
    }
    WithException(E, [&](const std::exception& e) {
      (*handler)(instance, session, database, AnsiToUtf8(DataCursor->TableName()), record, e,
                 action);
    });
  }
  // The plain cast requires TDataAction to use the same numbers as the engine's response codes;
  // renumbering either side would change the answer silently.
  Response = static_cast<uint8_t>(action);
  // On a retry the edit stays open, so the next attempt's before trigger finds it and keeps
  // working on the same record. Any other answer ends it here.
  if (action != daRetry && record.IsRecordEditing()) record.EndRecordEdit();
  return true;
}

// --- Transactions and statements ---

bool TArcaEngineInstance::TransactionTriggerCallback(void* ClientData, uint8_t TriggerType,
                                                     TDataSession* DataSession,
                                                     TDataDirectory* DataDirectory,
                                                     platform::TStringList* Tables) {
  TArcaEngineInstance& instance = InstanceOf(ClientData);
  // With at least one of the three handlers set, the session and database components are obtained
  // for each type, even one whose own handler is empty.
  if (!instance.StartTransactionTrigger && !instance.CommitTrigger && !instance.RollbackTrigger)
    return true;
  RunHandler(kTransactionTriggerError, DataDirectory->ProperDataDirectoryName(), {}, [&] {
    TArcaSession& session = TArcaSession::CallbackSession(*DataSession);
    TArcaDatabase& database = TArcaDatabase::CallbackDatabase(session, *DataDirectory);
    // Type 0 is the start, 1 the commit and 2 the rollback; a type without a handler falls through
    // and does nothing.
    if (TriggerType == 0 && instance.StartTransactionTrigger) {
      // A UTF-8 copy of the names that lives only for this call, so the handler must not keep the
      // pointer. A null Tables is passed on as null, which lets the handler tell "no list" from an
      // empty one.
      platform::TStringList tables;
      if (Tables != nullptr)
        for (int32_t i = 0; i < Tables->Count(); ++i) tables.Add(AnsiToUtf8(Tables->Strings(i)));
      instance.StartTransactionTrigger(instance, session, database,
                                       Tables != nullptr ? &tables : nullptr);
    } else if (TriggerType == 1 && instance.CommitTrigger) {
      instance.CommitTrigger(instance, session, database);
    } else if (TriggerType == 2 && instance.RollbackTrigger) {
      instance.RollbackTrigger(instance, session, database);
    }
  });
  return true;
}

bool TArcaEngineInstance::SQLTriggerCallback(void* ClientData, TDataSession* DataSession,
                                             TDataDirectory* DataDirectory, uint8_t StatementType,
                                             std::string_view SQL, double ExecutionTime,
                                             int32_t RowsAffected) {
  TArcaEngineInstance& instance = InstanceOf(ClientData);
  // Leaving here spares statements the component lookup and the conversion of their text when
  // nobody listens.
  if (!instance.SQLTrigger) return true;
  // A failure in the handler is reported under the database's name, with no table, since a
  // statement is not tied to one cursor here.
  RunHandler(kSQLTriggerError, DataDirectory->ProperDataDirectoryName(), {}, [&] {
    TArcaSession& session = TArcaSession::CallbackSession(*DataSession);
    TArcaDatabase& database = TArcaDatabase::CallbackDatabase(session, *DataDirectory);
    instance.SQLTrigger(instance, session, database, SQLStatementTypeOf(StatementType),
                        AnsiToUtf8(std::string(SQL)), ExecutionTime, RowsAffected);
  });
  return true;
}

}  // namespace arca

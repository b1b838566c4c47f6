/*
 * Builds the exception for an engine error code by copying the engine object's last-error state
 * into its own fields, so the details no longer change when the engine reports a later error.
 */
#include "dbengine/components/engine_error.h"

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/errors/engine_error_texts.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/sysutils.h"

namespace arca {

EArcaEngineError::EArcaEngineError(TEngineErrorCode ErrorCode)
    : platform::EDatabaseError(std::string()), FErrorCode(ErrorCode) {
  const TDataEngine* engine = GetDataEngine();
  // Without an engine object this fallback text goes into the message, and the context fields keep
  // their empty strings and zeros.
  std::string text = kUnknownErrorText;
  if (engine != nullptr) {
    text = platform::AnsiToUtf8(engine->GetErrorString(ErrorCode));
    FErrorRemoteName = platform::AnsiToUtf8(engine->LastErrorRemoteName());
    FErrorUserName = platform::AnsiToUtf8(engine->LastErrorUserName());
    FErrorDatabaseName = platform::AnsiToUtf8(engine->LastErrorDatabaseName());
    FErrorTableName = platform::AnsiToUtf8(engine->LastErrorTableName());
    // Kept unconverted because the overridden EngineFieldName and EngineIndexName return the
    // engine's own text; the UTF-8 copies below are made from these two.
    FEngineFieldName = engine->LastErrorFieldName();
    FEngineIndexName = engine->LastErrorIndexName();
    FErrorFieldName = platform::AnsiToUtf8(FEngineFieldName);
    FErrorIndexName = platform::AnsiToUtf8(FEngineIndexName);
    FErrorMessage = platform::AnsiToUtf8(engine->LastErrorMessage());
    FErrorProcedureName = platform::AnsiToUtf8(engine->LastErrorProcedureName());
    FErrorEventName = platform::AnsiToUtf8(engine->LastErrorEventName());
    FErrorLine = engine->LastErrorLine();
    FErrorColumn = engine->LastErrorColumn();
    FOSErrorCode = engine->LastOSErrorNumber();
    FSocketErrorCode = engine->LastSocketErrorNumber();
  }
  // Code 11314 gives "Arca Engine Error # 11314 " followed by its text.
  Message =
      platform::Format("Arca Engine Error # %u %s", static_cast<unsigned>(ErrorCode), text.c_str());
}

}  // namespace arca

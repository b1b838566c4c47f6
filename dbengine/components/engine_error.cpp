#include "dbengine/components/engine_error.h"

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/errors/engine_error_texts.h"
#include "platform/rtl/sysutils.h"

namespace arca {

EArcaEngineError::EArcaEngineError(TEngineErrorCode ErrorCode)
    : platform::EDatabaseError(std::string()), FErrorCode(ErrorCode) {
  const TDataEngine* engine = GetDataEngine();
  std::string text = kUnknownErrorText;
  if (engine != nullptr) {
    text = engine->GetErrorString(ErrorCode);
    FErrorRemoteName = engine->LastErrorRemoteName();
    FErrorUserName = engine->LastErrorUserName();
    FErrorDatabaseName = engine->LastErrorDatabaseName();
    FErrorTableName = engine->LastErrorTableName();
    FErrorFieldName = engine->LastErrorFieldName();
    FErrorIndexName = engine->LastErrorIndexName();
    FErrorMessage = engine->LastErrorMessage();
    FErrorProcedureName = engine->LastErrorProcedureName();
    FErrorEventName = engine->LastErrorEventName();
    FErrorLine = engine->LastErrorLine();
    FErrorColumn = engine->LastErrorColumn();
    FOSErrorCode = engine->LastOSErrorNumber();
    FSocketErrorCode = engine->LastSocketErrorNumber();
  }
  Message =
      platform::Format("Arca Engine Error # %u %s", static_cast<unsigned>(ErrorCode), text.c_str());
}

}  // namespace arca

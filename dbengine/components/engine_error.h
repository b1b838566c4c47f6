// EArcaEngineError: the exception that carries every engine failure to the caller.
//
// Built for an engine error code, it takes the engine's text for the code and the context of the
// failure from the engine object's last-error state; its message is
// "Arca Engine Error # <code> <text>". Names and message are converted once, here, from the
// engine's Windows-1252 text to UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "platform/data/database_error.h"

namespace arca {

class EArcaEngineError : public platform::EDatabaseError, public EEngineError {
 public:
  // Reads the text and the context from the process's engine object (GetDataEngine).
  explicit EArcaEngineError(TEngineErrorCode ErrorCode);

  TEngineErrorCode ErrorCode() const override { return FErrorCode; }
  int32_t OSErrorCode() const { return FOSErrorCode; }
  int32_t SocketErrorCode() const { return FSocketErrorCode; }
  const std::string& ErrorRemoteName() const { return FErrorRemoteName; }
  const std::string& ErrorUserName() const { return FErrorUserName; }
  const std::string& ErrorDatabaseName() const { return FErrorDatabaseName; }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  const std::string& ErrorFieldName() const { return FErrorFieldName; }
  const std::string& ErrorIndexName() const { return FErrorIndexName; }
  const std::string& EngineFieldName() const override { return FEngineFieldName; }
  const std::string& EngineIndexName() const override { return FEngineIndexName; }
  const std::string& ErrorMessage() const { return FErrorMessage; }
  const std::string& ErrorProcedureName() const { return FErrorProcedureName; }
  const std::string& ErrorEventName() const { return FErrorEventName; }
  int32_t ErrorLine() const { return FErrorLine; }
  int32_t ErrorColumn() const { return FErrorColumn; }
  const char* what() const noexcept override { return platform::EDatabaseError::what(); }

 private:
  TEngineErrorCode FErrorCode;
  int32_t FOSErrorCode = 0;
  int32_t FSocketErrorCode = 0;
  std::string FErrorRemoteName;
  std::string FErrorUserName;
  std::string FErrorDatabaseName;
  std::string FErrorTableName;
  std::string FErrorFieldName;
  std::string FErrorIndexName;
  std::string FEngineFieldName;
  std::string FEngineIndexName;
  std::string FErrorMessage;
  std::string FErrorProcedureName;
  std::string FErrorEventName;
  int32_t FErrorLine = 0;
  int32_t FErrorColumn = 0;
};

}  // namespace arca

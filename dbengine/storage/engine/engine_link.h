// What the storage core and the cursor need of the data-access components above them; the
// components implement it (dbengine/components/engine_error.h and engine_instance.h).
//
// Every engine failure is raised through RaiseEngineError, which throws the components' exception
// (EArcaEngineError); below the components that exception is caught as EEngineError. The engine
// object is reached through the components' process-wide engine instance with GetDataEngine.
#pragma once

#include <string>

#include "dbengine/storage/errors/engine_error_codes.h"

namespace arca {

class TDataEngine;

// The engine's exception as the layers below the components see it.
class EEngineError {
 public:
  virtual ~EEngineError() = default;
  virtual TEngineErrorCode ErrorCode() const = 0;
  // The field and index named by the failure, in the engine's 8-bit text.
  virtual const std::string& EngineFieldName() const = 0;
  virtual const std::string& EngineIndexName() const = 0;
  // The whole message, as std::exception::what of the exception.
  virtual const char* what() const noexcept = 0;
};

// Throws the components' exception for the code, built from the engine object's last-error state.
// Called by TDataEngine::RaiseError while the engine's error section is held.
[[noreturn]] void RaiseEngineError(TEngineErrorCode ErrorCode);

// The process's engine object, owned by the components' engine instance. Null only before the
// engine instance is initialised.
TDataEngine* GetDataEngine();

}  // namespace arca

// Parameters in the engine's form: one field definition per parameter and a value buffer holding,
// per parameter, a null-flag byte (1 for a value) followed by the value in the engine's native
// form. Used to execute a statement with its parameters and to hand a custom function its
// arguments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/arca_params.h"
#include "dbengine/storage/values/field_definition.h"

namespace arca {

// The size of a BLOB parameter's value: a 32-bit length and a pointer of this machine.
inline constexpr uint16_t kParamBlobReferenceSize =
    static_cast<uint16_t>(sizeof(int32_t) + sizeof(const char*));

// Encoded parameters; the BLOB copies the buffer points to live as long as this object.
struct TEncodedParams {
  std::vector<TFieldDefinition> Definitions;
  std::vector<const TFieldDefinition*> DefinitionPointers;
  std::vector<uint8_t> Buffer;
  std::vector<std::unique_ptr<std::string>> BlobCopies;

  uint16_t Count() const { return static_cast<uint16_t>(Definitions.size()); }
};

// Encodes every parameter in order. Raises platform::EDatabaseError "Field '%s' is of an unknown
// type", "Field '%s' is of an unsupported type" or "No parameter type for parameter '%s'" (with
// the owner's name in front) for a parameter the engine cannot take.
TEncodedParams EncodeParams(const TArcaParams& Params);

// Clears Params and appends one parameter per definition, its value read from Buffer.
void DecodeParams(uint16_t Count, const TFieldDefinition* const* Definitions, const uint8_t* Buffer,
                  TArcaParams& Params);

}  // namespace arca

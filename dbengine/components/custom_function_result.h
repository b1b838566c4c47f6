// The value a custom-function handler returns, in the engine's form: a block of the declared
// result type's stored value, or none for NULL.
#pragma once

#include <cstdint>

#include "platform/rtl/variant.h"

namespace arca {

// ResultBuffer: a block that FreeMemAndNil frees, of ResultSize bytes, or null with ResultSize 0
// when the result is empty, null, of a kind the engine cannot take or does not convert to the
// declared type. A BLOB result, or a text longer than 512 characters for a String result, is
// handed over as its 8-bit text (a memo or string with a terminating zero); any other result is
// stored by its kind and converted to the declared type at its default size.
void EncodeFunctionResult(const platform::TVariant& Result, uint8_t ResultType,
                          uint8_t ResultSubType, int32_t& ResultSize, void*& ResultBuffer);

}  // namespace arca

// The framework's field class for each field type (null for a type without one), and the
// one-field-per-class factory functions.
#pragma once

#include "platform/data/db_types.h"
#include "platform/data/field_defs.h"

namespace platform {

TFieldClass DefaultFieldClass(TFieldType type);

}  // namespace platform

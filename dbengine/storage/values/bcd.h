// The engine's names for the packed decimal of record buffers (defined once, in the run-time
// library, for the engine and the dataset framework alike).
#pragma once

#include "platform/rtl/bcd.h"

namespace arca {

using platform::BcdFieldToCurrency;
using platform::BcdSize;
using platform::CurrencyToBcdField;
using platform::LegacyBCDToCurrency;
using platform::ReadBcd;
using platform::TBcd;
using platform::WriteBcd;

}  // namespace arca

/*
 * Keeps one settings object for the process, built on the first call.
 */
#include "platform/rtl/format_settings.h"

namespace platform {

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

}  // namespace platform

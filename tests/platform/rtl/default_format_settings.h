// A test fixture that runs each test with the default format settings and restores them after,
// for tests of code that reads or changes the process-wide settings.
#pragma once

#include <gtest/gtest.h>

#include "platform/rtl/format_settings.h"

namespace platform {

class DefaultFormatSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { FormatSettings() = TFormatSettings(); }
  void TearDown() override { FormatSettings() = TFormatSettings(); }
};

}  // namespace platform

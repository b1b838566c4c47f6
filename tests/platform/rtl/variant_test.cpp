/*
 * Checks which kind a variant takes from the C++ type it is built from, and how each kind converts
 * on request. Conversions that would lose the value raise EVariantError, while an empty variant
 * gives an empty text or zero and Null raises.
 */
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"

namespace platform {
namespace {

TEST(Variant, KindsAndConversions) {
  EXPECT_TRUE(TVariant().IsEmpty());
  EXPECT_TRUE(TVariant::Null().IsNull());
  EXPECT_EQ(TVariant(int16_t(3)).VarType(), varSmallint);
  EXPECT_EQ(TVariant(uint16_t(3)).VarType(), varWord);
  EXPECT_EQ(TVariant(int64_t(3)).VarType(), varInt64);
  // Currency counts ten-thousandths, so 12345 is 1.2345; AsCurrency returns the same unit, 2.5
  // giving 25000.
  EXPECT_EQ(TVariant::Currency(12345).AsFloat(), 1.2345);
  EXPECT_EQ(TVariant::Currency(15000).AsInteger(), 2);  // rounds half away from zero
  EXPECT_EQ(TVariant::Currency(-15000).AsInteger(), -2);
  EXPECT_EQ(TVariant(2.5).AsCurrency(), 25000);
  EXPECT_EQ(TVariant(int32_t(7)).AsCurrency(), 70000);
  EXPECT_EQ(TVariant("42").AsInteger(), 42);
  EXPECT_EQ(TVariant(true).AsString(), "True");
  EXPECT_TRUE(TVariant("true").AsBoolean());
  EXPECT_EQ(TVariant().AsString(), "");
  EXPECT_EQ(TVariant().AsInteger(), 0);
  EXPECT_EQ(TVariant::Bytes("ab").AsBytes(), "ab");
  EXPECT_EQ(TVariant::Bytes("ab").AsArray().size(), 2u);
}

TEST(Variant, NullBadTextAndOverflowRaise) {
  EXPECT_THROW(TVariant::Null().AsInteger(), EVariantError);
  EXPECT_THROW(TVariant::Null().AsString(), EVariantError);
  EXPECT_THROW(TVariant("x").AsFloat(), EVariantError);
  // 2 to the 40th does not fit 32 bits, and AsInteger raises instead of cutting it down.
  EXPECT_THROW(TVariant(int64_t(1) << 40).AsInteger(), EVariantError);
  EXPECT_THROW(TVariant(1e300).AsCurrency(), EVariantError);
  EXPECT_THROW(TVariant(int32_t(1)).AsArray(), EVariantError);
}

}  // namespace
}  // namespace platform

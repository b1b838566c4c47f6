/*
 * Checks that ColoreSkin gives a skin's colour only while lUseSkin is on and the skin is
 * registered, and clDefault otherwise. The switch and the registrations outlast each call, so
 * every step depends on the ones before it.
 */
#include "app/skin/skin.h"

#include <gtest/gtest.h>

#include "app/settings/settings_globals.h"

namespace tessaro {
namespace {

TEST(SkinTest, ColoreSkinGivesTheSkinsColourOnlyWithSkinsOnAndRegistered) {
  lUseSkin = true;
  EXPECT_EQ(ColoreSkin(kSkinNorvelBlue2015, "ContentColor"), clDefault);  // not registered
  RegistraSkin();
  RegistraSkin();
  ASSERT_NE(TrovaSkin(kSkinNorvelBlue2015), nullptr);
  const TColor content = ColoreSkin(kSkinNorvelBlue2015, "ContentColor");
  EXPECT_NE(content, clDefault);
  EXPECT_EQ(ColorToTColor(TColorToColor(content)), content);
  EXPECT_EQ(ColoreSkin(kSkinNorvelBlue2015, "NoSuchColor"), clDefault);
  EXPECT_EQ(ColoreSkin("Other", "ContentColor"), clDefault);
  lUseSkin = false;
  EXPECT_EQ(ColoreSkin(kSkinNorvelBlue2015, "ContentColor"), clDefault);
  RimuoviSkin();
  EXPECT_NE(TrovaSkin(kSkinNorvelBlue2015), nullptr);  // counted: the last call removes
  RimuoviSkin();
  EXPECT_EQ(TrovaSkin(kSkinNorvelBlue2015), nullptr);
  // TColor keeps red in its lowest byte, so red 0x11, green 0x22 and blue 0x33 read as 0x332211.
  EXPECT_EQ(ColorToTColor(QColor(0x11, 0x22, 0x33)), 0x332211u);
}

}  // namespace
}  // namespace tessaro

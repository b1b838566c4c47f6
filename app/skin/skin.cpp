/*
 * Keeps a map of skins by name, filled and emptied by counted calls, and converts their colours to
 * the stored integer form. RegistraSkin and RimuoviSkin must be paired; between them TrovaSkin and
 * ColoreSkin read the map. ColoreSkin also depends on the global lUseSkin.
 */
#include "app/skin/skin.h"

#include <map>

#include "app/settings/settings_globals.h"

namespace tessaro {
namespace {

int gRegistrations = 0;
// A local static is built on first use, so a registration made during static initialisation finds
// a constructed map.
std::map<std::string, TSkin>& Registered() {
  static std::map<std::string, TSkin> skins;
  return skins;
}

// The blues of the program's skin.
TSkin NorvelBlue2015() {
  TSkin skin;
  skin.Name = kSkinNorvelBlue2015;
  QPalette& p = skin.Palette;
  const QColor window(0xDF, 0xE9, 0xF5);
  const QColor base(0xFF, 0xFF, 0xFF);
  const QColor text(0x1E, 0x39, 0x5B);
  const QColor highlight(0x2B, 0x57, 0x97);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(0xEE, 0xF3, 0xFA));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0xD5, 0xE3, 0xF3));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, base);
  p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
  p.setColor(QPalette::ToolTipText, text);
  // The calls without a group set the role in every colour group, so the disabled greys must come
  // after them or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x8D, 0x9C, 0xB0));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8D, 0x9C, 0xB0));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8D, 0x9C, 0xB0));
  skin.Colors = {{"ContentColor", QColor(0xF4, 0xF8, 0xFD)},
                 {"HeaderColor", QColor(0xC3, 0xD7, 0xEE)},
                 {"SelectionColor", highlight}};
  return skin;
}

}  // namespace

const std::vector<std::string>& NomiSkin() {
  static const std::vector<std::string> names{kSkinNorvelBlue2015};
  return names;
}

void RegistraSkin() {
  if (gRegistrations++ > 0) return;
  const TSkin skin = NorvelBlue2015();
  Registered()[skin.Name] = skin;
}

void RimuoviSkin() {
  // At zero the first test returns before the decrement, so a surplus call cannot make the count
  // negative. After two registrations the first call goes from 2 to 1 and returns, the second
  // reaches 0 and erases.
  if (gRegistrations == 0 || --gRegistrations > 0) return;
  for (const std::string& name : NomiSkin()) Registered().erase(name);
}

// The pointer leads into the map itself and is valid only until RimuoviSkin erases the entry.
const TSkin* TrovaSkin(const std::string& name) {
  const auto found = Registered().find(name);
  return found == Registered().end() ? nullptr : &found->second;
}

// Red takes the lowest byte: the highlight 2B 57 97 becomes 0x0097572B. Alpha is lost.
TColor ColorToTColor(const QColor& color) {
  return TColor(color.red()) | TColor(color.green()) << 8 | TColor(color.blue()) << 16;
}

// Bits above the lowest 24 are ignored, so clDefault would come out as black; test for it before
// converting.
QColor TColorToColor(TColor color) {
  return QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF));
}

TColor ColoreSkin(const std::string& skinName, const std::string& colorName) {
  if (!lUseSkin) return clDefault;
  const TSkin* skin = TrovaSkin(skinName);
  if (skin == nullptr) return clDefault;
  for (const auto& [name, color] : skin->Colors)
    if (name == colorName) return ColorToTColor(color);
  return clDefault;
}

}  // namespace tessaro

// The program's skins: named palettes with named colours, registered at module initialisation
// (RegistraSkin) and removed at finalisation (RimuoviSkin). The program's own skin is
// "NorvelBlue2015".
#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaro {

// A colour as the program stores it: 0x00BBGGRR, or one of the special values below.
using TColor = uint32_t;
constexpr TColor clDefault = 0x20000000;

constexpr const char* kSkinNorvelBlue2015 = "NorvelBlue2015";

struct TSkin {
  std::string Name;
  QPalette Palette;
  std::vector<std::pair<std::string, QColor>> Colors;  // "ContentColor", ...
};

// Registers the module's skins (first call only; calls are counted).
void RegistraSkin();
// Removes them at the last call.
void RimuoviSkin();
// The registered skin of that name, or null.
const TSkin* TrovaSkin(const std::string& name);
// The module's skin names.
const std::vector<std::string>& NomiSkin();

TColor ColorToTColor(const QColor& color);
QColor TColorToColor(TColor color);

// clDefault when skins are off (lUseSkin); otherwise the named colour of the named skin, or
// clDefault when that skin is not registered or lacks the colour.
TColor ColoreSkin(const std::string& skinName, const std::string& colorName);

}  // namespace tessaro

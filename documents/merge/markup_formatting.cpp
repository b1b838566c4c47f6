/*
 * Turns tag pairs into character formatting inside the text control, one kind of tag per pass, and
 * leaves the logo for last. As each pass looks only for its own tags, pairs of different kinds may
 * nest or overlap.
 */
#include "documents/merge/markup_formatting.h"

#include <functional>
#include <string_view>

#include "documents/merge/letterhead_logo.h"
#include "platform/text/text_control.h"

namespace tessaro {
namespace {

constexpr int32_t kPuntiDimensione = 2;

struct TMarcatore {
  std::string_view Apertura;
  std::string_view Chiusura;
  // Acts on the current selection, which ApplicaMarcatore sets beforehand.
  std::function<void(platform::TTextControl&)> Effetto;
};

int32_t Lunghezza(std::string_view tag) {
  return static_cast<int32_t>(tag.size());
}

void Cancella(platform::TTextControl& tx, int32_t position, int32_t length) {
  tx.SetSelStart(position);
  tx.SetSelLength(length);
  tx.SetSelText({});
}

void ApplicaMarcatore(platform::TTextControl& tx, const TMarcatore& marker) {
  const std::string opening(marker.Apertura);
  const std::string closing(marker.Chiusura);
  for (int32_t a; (a = tx.Find(opening, 0)) >= 0;) {
    const int32_t c = tx.Find(closing, a);
    if (c >= 0) {
      tx.SetSelStart(a);
      tx.SetSelLength(c - a);
      marker.Effetto(tx);
      // The closing tag goes first, because removing the opening one would shift its position. In
      // "<BOLD>ab</BOLD>" a is 0 and c is 8: 7 characters go at 8, then 6 at 0.
      Cancella(tx, c, Lunghezza(marker.Chiusura));
    }
    // Done even without a closing tag, otherwise the search would find the same tag for ever.
    Cancella(tx, a, Lunghezza(marker.Apertura));
  }
}

}  // namespace

void ApplicaFormattazione(platform::TTextControl& tx) {
  const TMarcatore markers[] = {
      {"<BOLD>", "</BOLD>", [](platform::TTextControl& t) { t.SetFontBold(true); }},
      {"<UNDERLINE>", "</UNDERLINE>", [](platform::TTextControl& t) { t.SetFontUnderline(true); }},
      {"<ITALIC>", "</ITALIC>", [](platform::TTextControl& t) { t.SetFontItalic(true); }},
      {"<SMALL>", "</SMALL>",
       [](platform::TTextControl& t) { t.ChangeFontSize(-kPuntiDimensione); }},
      {"<BIG>", "</BIG>", [](platform::TTextControl& t) { t.ChangeFontSize(kPuntiDimensione); }},
  };
  for (const TMarcatore& marker : markers) ApplicaMarcatore(tx, marker);
  InserisciLogo(tx);
}

}  // namespace tessaro

/*
 * Maps stored risk numbers to the words printed in the lists. Levels and ratings are looked up and
 * give an empty text for a number outside their set, while the threat sources are a bit mask that
 * can name several at once.
 */
#include "documents/merge/risk_texts.h"

#include <array>

namespace tessaro {
namespace {

std::string Livello(const std::array<const char*, 4>& texts, int32_t value) {
  return value >= 1 && value <= 4 ? texts[value - 1] : "";
}

}  // namespace

std::string TestoImpatto(int32_t value) {
  return Livello({"Lieve", "Medio", "Grave", "Molto grave"}, value);
}

std::string TestoProbabilita(int32_t value) {
  return Livello({"Improbabile", "Poco probabile", "Probabile", "Molto probabile"}, value);
}

// Two levels from 1 to 4 can only multiply to the nine cases listed, so 5 or 7 falls to the empty
// default. Probability 3 with impact 4 gives 12, "Alto".
std::string TestoValutazione(int32_t value) {
  switch (value) {
    case 1:
      return "Molto basso";
    case 2:
    case 3:
      return "Basso";
    case 4:
    case 6:
    case 8:
      return "Medio";
    case 9:
    case 12:
      return "Alto";
    case 16:
      return "Altissimo";
    default:
      return {};
  }
}

std::string FontiRischio(int32_t value) {
  static constexpr std::array<const char*, 4> kFonti = {
      "Persone appartenenti all'organizzazione malintenzionate",
      "Persone appartenenti all'organizzazione negligenti o disattente",
      "Persone esterne, non appartenenti all'organizzazione",
      "Fonti fisiche e naturali o altri eventi (interruzione di corrente, incendio, inondazione, "
      "terremoto ecc.)"};
  std::string text;
  for (std::size_t bit = 0; bit < kFonti.size(); ++bit) {
    // Bit n selects entry n of kFonti: 5 is 1 + 4 and gives the first and the third source. Bits
    // from 16 up are ignored.
    if ((value & (1 << bit)) == 0) continue;
    if (!text.empty()) text += "; ";
    text += kFonti[bit];
  }
  return text;
}

}  // namespace tessaro

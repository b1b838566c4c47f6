/*
 * Replaces a fixed list of English texts with Italian ones, by exact and case-sensitive
 * comparison, whatever the context. "&Cancel" and "Cancel" therefore need an entry each.
 */
#include "app/main/component_texts.h"

#include <cstring>

namespace tessaro {
namespace {

const std::pair<const char*, const char*> kTesti[] = {
    {"<No data to display>", "Nessun record inserito. Premere il pulsante Appendi [+]."},
    {"Delete record?", "Eliminare il record selezionato?"},
    {"Delete all selected records?", "Eliminare i record selezionati?"},
    {"Value out of bounds", "Valore non consentito"},
    {"Today", "Oggi"},
    {"Invalid Date", "Data non valida"},
    {"Clear", "Annulla"},
    {"&Cancel", "Annulla"},
    {"Cancel", "Annulla"},
    {"Update", "Conferma"},
};

}  // namespace

QString TTestiComponenti::translate(const char*, const char* sourceText, const char*, int) const {
  if (sourceText == nullptr) return {};
  for (const auto& [english, italian] : kTesti)
    if (std::strcmp(english, sourceText) == 0) return QString::fromUtf8(italian);
  // An empty result tells Qt that this translator has no text, so the English one can be shown.
  return {};
}

}  // namespace tessaro

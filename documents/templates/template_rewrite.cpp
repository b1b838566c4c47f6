/*
 * Rewrites template files one after the other in a single text control, reused for the whole list.
 * AggiornaTestiBase loads a file, applies the replacement or the renumbering and saves it under
 * the same path. Both edits walk the document with Find from position 0 and rely on each edit
 * leaving the position behind the inserted text.
 */
#include "documents/templates/template_rewrite.h"

#include <QFileInfo>

#include "documents/text/text_control_routines.h"
#include "platform/text/text_control.h"

namespace tessaro {
namespace {

constexpr int32_t kRientro = 250;
constexpr std::size_t kLettere = 26;

}  // namespace

void SostituisciTesto(platform::TTextControl& tx, const std::string& search,
                      const std::string& replacement) {
  if (search.empty()) return;
  tx.SetSelStart(0);
  while (tx.Find(search, -1) >= 0) tx.SetSelText(replacement);
}

std::string EtichettaElenco(TAzione azione, std::size_t k, bool upperCase) {
  if (azione != TAzione::aResetAlfaNumbered) return std::to_string(k + 1);
  const char first = upperCase ? 'A' : 'a';
  // k = 2 gives "C" or "c"; k = 26 wraps round to the first letter.
  return std::string(1, static_cast<char>(first + k % kLettere));
}

void RinumeraParagrafi(platform::TTextControl& tx, const TAggiornamentoTesti& aggiornamento) {
  for (std::size_t k = 0; k < aggiornamento.slNumbered.size(); ++k) {
    const std::string& text = aggiornamento.slNumbered[k];
    // A skipped entry still uses up its number: "A", "", "B" are numbered 1 and 3.
    if (text.empty()) continue;
    const std::string label = EtichettaElenco(aggiornamento.aAzione, k, aggiornamento.lUpperCase) +
                              aggiornamento.cCharElenco + " " + text;
    tx.SetSelStart(0);
    for (int32_t at; (at = tx.Find(text, -1)) >= 0;) {
      if (tx.ListType() != platform::kListNumbered) {
        tx.SetSelStart(at + static_cast<int32_t>(QString::fromStdString(text).size()));
        continue;
      }
      // Outside the list only the written label remains, and a later entry found in this paragraph
      // is passed over.
      tx.SetListType(platform::kListNone);
      if (aggiornamento.lIndent) tx.SetIndentL(tx.IndentL() + kRientro);
      tx.SetSelStart(at);
      // Lengths count UTF-16 units, not bytes: "Età" has 4 bytes but length 3.
      tx.SetSelLength(static_cast<int32_t>(QString::fromStdString(text).size()));
      tx.SetSelText(label);
    }
  }
}

void AggiornaTestiBase(const TAggiornamentoTesti& aggiornamento, platform::TTextControl& tx,
                       QWidget* owner, const std::function<void(const std::string&)>& progress) {
  for (const std::string& path : aggiornamento.sTestiBase) {
    if (progress) progress(path);
    if (!QFileInfo(QString::fromStdString(path)).isFile()) continue;
    // A new record for each file keeps the reserved bytes of one template out of the next.
    TPageRecord pageRecord;
    if (!CaricaDocumentoTX(path, platform::tfNative, false, owner, tx, false, pageRecord)) continue;
    if (aggiornamento.aAzione == TAzione::aReplace)
      SostituisciTesto(tx, aggiornamento.cSearch, aggiornamento.cReplace);
    else
      RinumeraParagrafi(tx, aggiornamento);
    SalvaDocumentoTX(path, 0, owner, pageRecord, false, tx);
  }
}

}  // namespace tessaro

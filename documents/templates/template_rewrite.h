// The batch rewrite of template files: each template of a list is loaded into a text control,
// a text is replaced everywhere or listed paragraphs are renumbered, and the file is saved back
// with its page record.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace platform {
class TTextControl;
}

namespace tessaro {

enum class TAzione { aReplace, aResetNumbered, aResetAlfaNumbered };

struct TAggiornamentoTesti {
  TAzione aAzione = TAzione::aReplace;
  std::vector<std::string> sTestiBase;  // full paths of the templates
  std::string cSearch, cReplace;        // aReplace
  std::vector<std::string> slNumbered;  // paragraph texts in their numbering order
  std::string cCharElenco;              // written after the number or letter
  bool lIndent = false;                 // the renumbered paragraphs move 250 twips right
  bool lUpperCase = false;              // capital letters (aResetAlfaNumbered)
};

// Replaces every occurrence of the text from the start on; a replacement that holds the text is
// not searched again.
void SostituisciTesto(platform::TTextControl& tx, const std::string& search,
                      const std::string& replacement);

// The label of the k-th paragraph (from 0): k + 1, or the k-th letter of the alphabet.
std::string EtichettaElenco(TAzione azione, std::size_t k, bool upperCase);

// Every occurrence of each text that stands in an automatically numbered paragraph leaves its
// list and is written as its label, the list character, a blank and the text (moved right with
// lIndent); occurrences in other paragraphs stay as they are.
void RinumeraParagrafi(platform::TTextControl& tx, const TAggiornamentoTesti& aggiornamento);

// Rewrites every template of the list that exists; progress gets each path before its work.
// A template that cannot be read is reported by the loader and left untouched.
void AggiornaTestiBase(const TAggiornamentoTesti& aggiornamento, platform::TTextControl& tx,
                       QWidget* owner, const std::function<void(const std::string&)>& progress);

}  // namespace tessaro

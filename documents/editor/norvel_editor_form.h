// TNorvelEditorForm: the extended editor of long free-text fields, a plain-text editor with live
// Italian spell checking (when the dictionary is installed), "OK" (only for an editable text) and
// "Annulla".
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "documents/editor/spell_checker.h"

class QPlainTextEdit;
class QPushButton;

namespace tessaro {

class TSpellHighlighter;

class TNorvelEditorForm : public QDialog {
 public:
  // dictionary: the spell checker's dictionary path (see TSpellChecker::Open).
  TNorvelEditorForm(const std::string& cTitolo, const std::string& cTesto, bool lEditabile,
                    const std::string& dictionary);
  ~TNorvelEditorForm() override;

  std::string cResult;
  QPlainTextEdit* cxRichEditDESCRIZIONE = nullptr;
  QPushButton* cxButtonOK = nullptr;
  QPushButton* cxButtonANNULLA = nullptr;
  // The spell checker, null without a dictionary.
  const TSpellChecker* AddictSpell1() const { return FChecker.get(); }

 private:
  std::unique_ptr<TSpellChecker> FChecker;
  TSpellHighlighter* FHighlighter = nullptr;
};

// Shows the editor modally and returns the edited text ("OK") or the text as given.
std::string ApriEditorEsteso(const std::string& title, const std::string& text, bool editable,
                             const std::string& dictionary = kDizionarioItaliano);

}  // namespace tessaro

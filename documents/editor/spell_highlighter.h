// Live spell checking of a text document: every word the checker rejects is underlined in red
// as the text is typed. Words are runs of letters and digits with apostrophes between them.
#pragma once

#include <QSyntaxHighlighter>

#include "documents/editor/spell_checker.h"

namespace tessaro {

class TSpellHighlighter : public QSyntaxHighlighter {
 public:
  TSpellHighlighter(const TSpellChecker& checker, QTextDocument* document);

  // The words of a text with their start and length (in UTF-16 units), in order.
  struct TParola {
    int Start;
    int Length;
  };
  static std::vector<TParola> Parole(const QString& text);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  const TSpellChecker& FChecker;
};

}  // namespace tessaro

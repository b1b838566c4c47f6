/*
 * Splits each block of text that Qt hands to highlightBlock into words and underlines those the
 * checker rejects. The checker is held by reference, so it must outlive the highlighter.
 */
#include "documents/editor/spell_highlighter.h"

#include <QTextCharFormat>

namespace tessaro {
namespace {

bool IsApostrophe(QChar c) {
  return c == u'\'' || c == u'\u2019';
}

}  // namespace

TSpellHighlighter::TSpellHighlighter(const TSpellChecker& checker, QTextDocument* document)
    : QSyntaxHighlighter(document), FChecker(checker) {}

std::vector<TSpellHighlighter::TParola> TSpellHighlighter::Parole(const QString& text) {
  std::vector<TParola> words;
  int i = 0;
  const int n = int(text.size());
  while (i < n) {
    if (!text[i].isLetterOrNumber()) {
      ++i;
      continue;
    }
    const int start = i;
    // An apostrophe belongs to the word only when a letter or digit follows, so "l'elenco'" gives
    // start 0 and length 8, without the closing quote.
    while (i < n && (text[i].isLetterOrNumber() ||
                     (IsApostrophe(text[i]) && i + 1 < n && text[i + 1].isLetterOrNumber())))
      ++i;
    words.push_back({start, i - start});
  }
  return words;
}

void TSpellHighlighter::highlightBlock(const QString& text) {
  QTextCharFormat wrong;
  wrong.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
  wrong.setUnderlineColor(Qt::red);
  for (const TParola& word : Parole(text)) {
    const QString part = text.mid(word.Start, word.Length);
    bool digits = true;
    // Pure numbers such as "2024" are not checked; a mix such as "3D" is.
    for (QChar c : part) digits = digits && c.isDigit();
    if (!digits && !FChecker.Spell(part.toStdString())) setFormat(word.Start, word.Length, wrong);
  }
}

}  // namespace tessaro

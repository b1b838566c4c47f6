/*
 * Checks spell checking from the single word up to the editing dialog, against the installed
 * Italian dictionary. The lower tests ask the checker about words and the highlighter about word
 * boundaries; the form tests then type into a shown window, read the underlined spans of the first
 * paragraph, press a button and compare cResult. The window has to be exposed before spans are
 * read, because the first check runs from the event loop. A dictionary path that cannot be opened
 * gives a null checker, and the last test shows the form still working with it.
 */
#include <gtest/gtest.h>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSyntaxHighlighter>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "documents/editor/norvel_editor_form.h"
#include "documents/editor/spell_highlighter.h"

namespace tessaro {
namespace {

TEST(SpellChecker, ItalianWordsAndElisions) {
  const auto checker = TSpellChecker::Open(kDizionarioItaliano);
  ASSERT_NE(checker, nullptr) << "hunspell-it is not installed";
  EXPECT_TRUE(checker->Spell("trattamento"));
  EXPECT_FALSE(checker->Spell("trattamemto"));
  EXPECT_TRUE(checker->Spell("dell'interessato"));
  EXPECT_TRUE(checker->Spell("dell\u2019interessato"));  // typographic apostrophe
  EXPECT_FALSE(checker->Spell("dell'interessatto"));
  // The part before the apostrophe counts too: a correct word after an unknown elision is still a
  // misspelling.
  EXPECT_FALSE(checker->Spell("xyz'interessato"));
  EXPECT_EQ(TSpellChecker::Open("/nonexistent/it_IT"), nullptr);
}

TEST(SpellHighlighter, SplitsWordsKeepingInnerApostrophes) {
  // Covers both apostrophe characters inside words, a lone one that yields no word, and a closing
  // one that is cut from "fine"; the number 13 counts as a word.
  const QString text = "Il trattamento dell\u2019interessato, l'art. 13 ' fine'";
  QStringList words;
  for (const auto& word : TSpellHighlighter::Parole(text))
    words << text.mid(word.Start, word.Length);
  EXPECT_EQ(words.join("|"), "Il|trattamento|dell\u2019interessato|l'art|13|fine");
}

// The spans underlined in the editor's first block.
QStringList Sottolineate(QPlainTextEdit& editor) {
  // A syntax highlighter puts its formats in the block's layout and leaves the document's own
  // character formats alone, so the underlines have to be read from there.
  QStringList marked;
  const QTextBlock block = editor.document()->firstBlock();
  for (const QTextLayout::FormatRange& range : block.layout()->formats())
    if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
      marked << block.text().mid(range.start, range.length);
  return marked;
}

TEST(NorvelEditorForm, MarksMisspelledWordsAsYouTypeAndReturnsTheText) {
  TNorvelEditorForm form("Descrizione", "Il trattamento", true, kDizionarioItaliano);
  ASSERT_NE(form.AddictSpell1(), nullptr);
  EXPECT_EQ(form.windowTitle(), "Descrizione");
  EXPECT_FALSE(form.cxButtonOK->isHidden());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));  // the event loop runs the first check
  form.cxRichEditDESCRIZIONE->moveCursor(QTextCursor::End);
  QTest::keyClicks(form.cxRichEditDESCRIZIONE, " del trattamemto dell'interessato");
  EXPECT_EQ(Sottolineate(*form.cxRichEditDESCRIZIONE), QStringList{"trattamemto"});
  // The Return key starts a new paragraph, which comes back in cResult as a carriage return and
  // line feed.
  QTest::keyClick(form.cxRichEditDESCRIZIONE, Qt::Key_Return);
  QTest::keyClicks(form.cxRichEditDESCRIZIONE, "fine");
  form.cxButtonOK->click();
  EXPECT_EQ(form.cResult, "Il trattamento del trattamemto dell'interessato\r\nfine");
}

TEST(NorvelEditorForm, ReadOnlyShowsOnlyAnnullaAndReturnsTheTextUnchanged) {
  const std::string text = "Prima riga\r\nseconda riga";
  TNorvelEditorForm form("Note", text, false, kDizionarioItaliano);
  EXPECT_TRUE(form.cxButtonOK->isHidden());
  EXPECT_TRUE(form.cxRichEditDESCRIZIONE->isReadOnly());
  form.cxButtonANNULLA->click();
  EXPECT_EQ(form.cResult, text);
}

TEST(NorvelEditorForm, WorksWithoutADictionary) {
  TNorvelEditorForm form("Note", "trattamemto", true, "/nonexistent/it_IT");
  EXPECT_EQ(form.AddictSpell1(), nullptr);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(Sottolineate(*form.cxRichEditDESCRIZIONE).isEmpty());
  QTest::keyClicks(form.cxRichEditDESCRIZIONE, "x");
  form.cxButtonANNULLA->click();
  // The typed "x" is dropped: Annulla returns the text the form was opened with.
  EXPECT_EQ(form.cResult, "trattamemto");
}

}  // namespace
}  // namespace tessaro

/*
 * Shows a text in a modal dialog and hands back the result. The editor works with LF line breaks,
 * so CR LF is converted on loading and restored when OK is clicked. cResult starts as the given
 * text and only the OK handler replaces it, so cancelling or closing the window returns the
 * original.
 */
#include "documents/editor/norvel_editor_form.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "documents/editor/spell_highlighter.h"

namespace tessaro {

TNorvelEditorForm::TNorvelEditorForm(const std::string& cTitolo, const std::string& cTesto,
                                     bool lEditabile, const std::string& dictionary)
    : cResult(cTesto), FChecker(TSpellChecker::Open(dictionary)) {
  setObjectName("NorvelEditorForm");
  setWindowTitle(QString::fromStdString(cTitolo));
  setModal(true);
  resize(700, 480);
  cxRichEditDESCRIZIONE = new QPlainTextEdit(this);
  cxRichEditDESCRIZIONE->setObjectName("cxRichEditDESCRIZIONE");
  cxRichEditDESCRIZIONE->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  cxRichEditDESCRIZIONE->setPlainText(QString::fromStdString(cTesto).replace("\r\n", "\n"));
  cxRichEditDESCRIZIONE->setReadOnly(!lEditabile);
  if (FChecker) FHighlighter = new TSpellHighlighter(*FChecker, cxRichEditDESCRIZIONE->document());
  cxButtonOK = new QPushButton("OK", this);
  cxButtonOK->setObjectName("cxButtonOK");
  // Without OK a read-only text leaves no way to change cResult.
  cxButtonOK->setVisible(lEditabile);
  cxButtonANNULLA = new QPushButton("Annulla", this);
  cxButtonANNULLA->setObjectName("cxButtonANNULLA");
  // A text given with bare LF comes back with CR LF after OK, even when nothing was edited.
  connect(cxButtonOK, &QPushButton::clicked, this, [this] {
    // Memo texts break their lines with CR LF.
    cResult = cxRichEditDESCRIZIONE->toPlainText().replace("\n", "\r\n").toStdString();
    accept();
  });
  connect(cxButtonANNULLA, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cxButtonOK);
  buttons->addWidget(cxButtonANNULLA);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(cxRichEditDESCRIZIONE);
  layout->addLayout(buttons);
}

// Members are destroyed before the QObject base deletes its children, so FChecker would go while
// the highlighter, owned through the document, still refers to it.
TNorvelEditorForm::~TNorvelEditorForm() {
  // The highlighter reads the checker: detach it first.
  delete FHighlighter;
}

std::string ApriEditorEsteso(const std::string& title, const std::string& text, bool editable,
                             const std::string& dictionary) {
  TNorvelEditorForm form(title, text, editable, dictionary);
  form.exec();
  return form.cResult;
}

}  // namespace tessaro

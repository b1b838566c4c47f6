/*
 * Asks for consent with a modal dialog that builds five declarations but shows only the group
 * chosen by lTeamViewer. The constructor records the visible boxes in FMostrate, and the OK
 * handler accepts only when each of them is ticked. Consent is reported through lResult, which
 * starts false, so leaving the dialog in another way counts as a refusal. RichiediConsenso runs
 * the dialog and returns that flag.
 */
#include "online/consent_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/message_boxes.h"
#include "platform/win/shell.h"

namespace tessaro {

TConsensoTicketForm::TConsensoTicketForm(bool teamViewer, const std::string& host)
    : lTeamViewer(teamViewer), FHost(host) {
  setObjectName("ConsensoTicketForm");
  setWindowTitle("Consenso al trattamento dati");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  // A box with its declaration beside it, wrapped.
  const auto box = [this, layout](const char* name, const QString& text, bool shown) {
    // Box and text share one row widget, so hiding the row hides both.
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    auto* check = new QCheckBox(row);
    check->setObjectName(name);
    auto* label = new QLabel(text, row);
    label->setWordWrap(true);
    label->setMinimumWidth(520);
    label->setBuddy(check);
    rowLayout->addWidget(check, 0, Qt::AlignTop);
    rowLayout->addWidget(label, 1);
    row->setVisible(shown);
    layout->addWidget(row);
    // Hidden boxes are left out, otherwise OK would wait for a tick the user cannot give. The list
    // does not own the boxes; they belong to the dialog through their row.
    if (shown) FMostrate.push_back(check);
    return check;
  };
  // The first two boxes are for the ticket and the next three for remote assistance. The boxes of
  // the other group are created too, so the five pointers are valid in either mode.
  cxCheckBoxTCK1 =
      box("cxCheckBoxTCK1",
          "Dichiaro di essere stato autorizzato dall'interessato alla trasmissione dei "
          "suoi dati personali a Norvel, in qualità di responsabile del trattamento, "
          "per le finalità di assistenza tecnica.",
          !lTeamViewer);
  cxCheckBoxTCK2 =
      box("cxCheckBoxTCK2",
          "Dichiaro di aver letto le condizioni del conferimento dell'incarico a Norvel quale "
          "responsabile del trattamento, che confermo e sottoscrivo telematicamente e, pertanto, "
          "nomino Norvel responsabile del trattamento, autorizzandolo espressamente al trattamento "
          "dei dati personali contenuti nella documentazione trasmessa.",
          !lTeamViewer);
  cxCheckBoxTVW1 = box(
      "cxCheckBoxTVW1",
      "Dichiaro di autorizzare Norvel all'accesso in remoto sul mio PC, nonché a visionare ed "
      "eventualmente acquisire i documenti ivi contenuti, anche comprensivi di dati personali di "
      "terzi interessati, qualora necessario per l'espletamento del servizio di assistenza "
      "tecnica.",
      lTeamViewer);
  cxCheckBoxTVW2 = box("cxCheckBoxTVW2",
                       "Dichiaro di essere stato autorizzato dall'interessato alla "
                       "condivisione/trasmissione dei suoi dati personali a Norvel, in qualità di "
                       "responsabile del trattamento, per le finalità di assistenza tecnica.",
                       lTeamViewer);
  cxCheckBoxTVW3 =
      box("cxCheckBoxTVW3",
          "Dichiaro di aver letto le condizioni del conferimento dell'incarico a Norvel quale "
          "responsabile del trattamento, che confermo e sottoscrivo telematicamente e, pertanto, "
          "nomino Norvel responsabile del trattamento, autorizzandola espressamente al trattamento "
          "dei dati personali contenuti nella documentazione acquisita.",
          lTeamViewer);
  cxButtonCONDIZIONI = new QPushButton("Visualizza condizioni", this);
  cxButtonCONDIZIONI->setObjectName("cxButtonCONDIZIONI");
  cxButtonOK = new QPushButton("OK", this);
  cxButtonOK->setObjectName("cxButtonOK");
  cxButtonANNULLA = new QPushButton("Annulla", this);
  cxButtonANNULLA->setObjectName("cxButtonANNULLA");
  connect(cxButtonOK, &QPushButton::clicked, this, [this] { cxButtonOKClick(); });
  // Goes straight to reject, so lResult keeps its initial false.
  connect(cxButtonANNULLA, &QPushButton::clicked, this, &QDialog::reject);
  connect(cxButtonCONDIZIONI, &QPushButton::clicked, this, [this] {
    // FHost is read at the click, from the copy that the dialog keeps.
    platform::Shell().Open("https://" + FHost + "/incarico_responsabile_trattamento_dati/");
  });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cxButtonCONDIZIONI);
  buttons->addStretch();
  buttons->addWidget(cxButtonOK);
  buttons->addWidget(cxButtonANNULLA);
  layout->addLayout(buttons);
}

// Stops at the first unticked box, so the user sees one message however many are missing, and the
// dialog stays open with its ticks. In ticket mode, with the first box ticked and the second not,
// the loop ends at the second.
void TConsensoTicketForm::cxButtonOKClick() {
  for (const QCheckBox* check : FMostrate) {
    if (!check->isChecked()) {
      platform::MostraInformazione(
          "Per proseguire è necessario acconsentire alle condizioni per il trattamento dei dati");
      return;
    }
  }
  // Set before accept ends the modal loop, since RichiediConsenso reads it right afterwards.
  lResult = true;
  accept();
}

bool RichiediConsenso(bool lTeamViewer, const std::string& host) {
  TConsensoTicketForm form(lTeamViewer, host);
  form.exec();
  // The flag is returned, not the code from exec, so consent depends only on the check in
  // cxButtonOKClick.
  return form.lResult;
}

}  // namespace tessaro

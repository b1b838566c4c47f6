/*
 * Runs a batch of template rewrites inside a modal dialog. A launcher fills a TAggiornamentoTesti
 * and Esegui shows the form; showing it prepares TX and starts the timer, and the timer's handler
 * runs AggiornaTestiBase and closes the form. Since exec blocks until the form closes, a launcher
 * returns after the batch, with no result to say whether it succeeded.
 */
#include "documents/templates/aggiorna_testi_base_form.h"

#include <QVBoxLayout>

#include "documents/text/text_control_routines.h"

namespace tessaro {
namespace {

constexpr int kWidth = 289;
constexpr int kHeight = 40;
// The 40 high window then ends at -60, above a screen that starts at 0.
constexpr int kOffScreen = -100;
constexpr int kOpenDelay = 300;

void Esegui(const TAggiornamentoTesti& aggiornamento) {
  try {
    TAggiornaTestiBaseForm form;
    form.Aggiornamento = aggiornamento;
    form.move(kOffScreen, kOffScreen);
    form.exec();
  } catch (...) {
    // The upgrades go on with their next step whatever happened here.
  }
}

}  // namespace

TAggiornaTestiBaseForm::TAggiornaTestiBaseForm(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint),
      cxLabelPROGRESS(new QLabel(this)),
      TimerOPEN(new QTimer(this)) {
  setWindowTitle("Aggiornamento testi base");
  setFixedSize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(cxLabelPROGRESS);
  TimerOPEN->setSingleShot(true);
  TimerOPEN->setInterval(kOpenDelay);
  connect(TimerOPEN, &QTimer::timeout, this, [this] { TimerOPENTimer(); });
}

void TAggiornaTestiBaseForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // TX is made ready before the timer starts, since the handler passes it to AggiornaTestiBase.
  PreparaTX(TX, TX, TX, true);
  TimerOPEN->start();
}

void TAggiornaTestiBaseForm::TimerOPENTimer() {
  TimerOPEN->stop();
  try {
    AggiornaTestiBase(Aggiornamento, TX, this, [this](const std::string& path) {
      cxLabelPROGRESS->setText(QString::fromStdString(path + " ..."));
      // The batch runs inside a timer handler, so the label is repainted at once instead of
      // waiting for the event loop.
      cxLabelPROGRESS->repaint();
    });
  } catch (...) {
    // An error ends the batch; the caller goes on.
  }
  // Stands outside the try block, so that an error also closes the form; otherwise exec in Esegui
  // would keep waiting.
  accept();
}

void SostituisciInTestiBase(const std::vector<std::string>& sTestiBase, const std::string& cSearch,
                            const std::string& cReplace) {
  TAggiornamentoTesti aggiornamento;
  // The action selects the kind of rewrite; fields this launcher does not set, such as slNumbered,
  // keep their initial values.
  aggiornamento.aAzione = TAzione::aReplace;
  aggiornamento.sTestiBase = sTestiBase;
  aggiornamento.cSearch = cSearch;
  aggiornamento.cReplace = cReplace;
  Esegui(aggiornamento);
}

void RinumeraTestiBase(const std::vector<std::string>& sTestiBase,
                       const std::vector<std::string>& slNumbered, const std::string& cCharElenco,
                       bool lIndent) {
  TAggiornamentoTesti aggiornamento;
  aggiornamento.aAzione = TAzione::aResetNumbered;
  aggiornamento.sTestiBase = sTestiBase;
  aggiornamento.slNumbered = slNumbered;
  aggiornamento.cCharElenco = cCharElenco;
  aggiornamento.lIndent = lIndent;
  Esegui(aggiornamento);
}

void RinumeraAlfaTestiBase(const std::vector<std::string>& sTestiBase,
                           const std::vector<std::string>& slNumbered,
                           const std::string& cCharElenco, bool lIndent, bool lUpperCase) {
  TAggiornamentoTesti aggiornamento;
  aggiornamento.aAzione = TAzione::aResetAlfaNumbered;
  aggiornamento.sTestiBase = sTestiBase;
  aggiornamento.slNumbered = slNumbered;
  aggiornamento.cCharElenco = cCharElenco;
  aggiornamento.lIndent = lIndent;
  // Of the launchers only this one sets lUpperCase.
  aggiornamento.lUpperCase = lUpperCase;
  Esegui(aggiornamento);
}

}  // namespace tessaro

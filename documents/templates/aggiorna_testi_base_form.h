// "Aggiornamento testi base": the small borderless window that rewrites a list of templates in a
// text control of its own. The launchers place it off the screen and show it modally; its work
// starts once it is on the screen (TimerOPEN, 300 ms) and it closes itself after the last
// template. Any exception inside a launcher is swallowed, so the caller goes on.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <string>
#include <vector>

#include "documents/templates/template_rewrite.h"
#include "platform/text/text_control.h"

namespace tessaro {

class TAggiornaTestiBaseForm : public QDialog {
 public:
  explicit TAggiornaTestiBaseForm(QWidget* parent = nullptr);

  TAggiornamentoTesti Aggiornamento;
  platform::TTextControl TX;
  QLabel* cxLabelPROGRESS;
  QTimer* TimerOPEN;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void TimerOPENTimer();
};

void SostituisciInTestiBase(const std::vector<std::string>& sTestiBase, const std::string& cSearch,
                            const std::string& cReplace);
void RinumeraTestiBase(const std::vector<std::string>& sTestiBase,
                       const std::vector<std::string>& slNumbered, const std::string& cCharElenco,
                       bool lIndent);
void RinumeraAlfaTestiBase(const std::vector<std::string>& sTestiBase,
                           const std::vector<std::string>& slNumbered,
                           const std::string& cCharElenco, bool lIndent, bool lUpperCase);

}  // namespace tessaro

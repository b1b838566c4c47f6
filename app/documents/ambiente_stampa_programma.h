// The mail merge's view of the program: the settings globals, the main window's hidden text
// control and the shared file and date routines. The main window creates one and installs it
// with ImpostaAmbienteStampa for its lifetime.
#pragma once

#include "documents/merge/ambiente_stampa.h"

namespace tessaro {

class TAmbienteStampaProgramma : public IAmbienteStampa {
 public:
  TAmbienteStampaProgramma(platform::TTextControl& tx, QWidget* mainForm)
      : FTX(tx), FMainForm(mainForm) {}

  TImpostazioniStampa Impostazioni() const override;
  platform::TTextControl& TX() override { return FTX; }
  QWidget* MainForm() override { return FMainForm; }
  std::string NomeFileDocumento(const std::string& base, const std::string& extension) override;
  std::string ParteNomeFile(const std::string& text) override;
  std::string NomeMese(int month) override;

 private:
  platform::TTextControl& FTX;
  QWidget* FMainForm;
};

}  // namespace tessaro

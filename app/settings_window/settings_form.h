// TImpostazioniForm: "Impostazioni generali". The first page edits the user's letterhead
// (INTESTAZIONE), "Altre preferenze" the logo, the update frequency (AUTOUPDATE), the skin
// (IMPOSTAZIONI) and, for an administrator only, the output format and the practice and document
// folders of the registry. The tables live in cSystemPath; folder texts keep their letter case.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/registry.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace arca {
class TArcaTable;
}

namespace tessaro {

struct TImpostazioniAzioni {
  std::function<void()> ApplicaStile;                         // the skin changed
  std::function<void(const std::string&)> NuovaCartellaDati;  // the main dialogs' initial folder
};

class TImpostazioniForm : public QDialog {
 public:
  TImpostazioniForm(platform::IRegistry& registry, TImpostazioniAzioni azioni);
  ~TImpostazioniForm() override;

  QTabWidget* cxPageControl1 = nullptr;
  QLabel* cxImageFIGURA = nullptr;
  QComboBox* cxComboBoxFREQUENZA = nullptr;
  QCheckBox* cxCheckBoxUSESKIN = nullptr;
  QComboBox* cxComboBoxTIPOWP = nullptr;
  QLineEdit* cxButtonEditDATAPATH = nullptr;
  QLineEdit* cxButtonEditSTAMPEPATH = nullptr;
  QPushButton* btnSfogliaDATAPATH = nullptr;
  QPushButton* btnSfogliaSTAMPEPATH = nullptr;
  QPushButton* cxButtonCHIUDI = nullptr;
  // The letterhead's edit of a field of INTESTAZIONE.
  QLineEdit* Campo(const std::string& fieldName) const;

  void InserisciImmagine();
  void EliminaImmagine();
  void VisualizzaImmagine();
  void SfogliaCartella(QLineEdit* edit, const char* refusal);
  // Posts pending edits, applies the skin and writes the machine settings (in this order).
  void Chiudi();

 protected:
  void reject() override { Chiudi(); }  // Esc and the window's close box

 private:
  void MostraFigura();
  std::unique_ptr<arca::TArcaTable> Apri(const char* name);
  void Salva();

  platform::IRegistry& FRegistry;
  TImpostazioniAzioni FAzioni;
  std::unique_ptr<arca::TArcaTable> INTESTAZIONE, AUTOUPDATE, IMPOSTAZIONI;
  std::vector<std::pair<std::string, QLineEdit*>> FCampi;
  bool FChiuso = false;
};

// Shows the settings window modally and frees it.
void MostraImpostazioni(platform::IRegistry& registry, TImpostazioniAzioni azioni);

}  // namespace tessaro

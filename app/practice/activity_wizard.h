// TWizardTrattamentiForm: the wizard "Nuovo trattamento dati personali" that creates a processing
// activity. Its pages ask for the description, nature and form of the data, the data type, the
// purposes, categories of data, data subjects and recipients ticked in the archive's lists (the
// ticks kept in their SELEZIONATO, cleared when the wizard opens) and, when asked for, the
// threat analysis; Finish writes the activity (SalvaTrattamento). Nothing is written before.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "app/practice/practice_tables.h"
#include "app/practice/register.h"
#include "app/practice/tick_grid.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tessaro {

class TWizardTrattamentiForm : public QDialog {
 public:
  enum TPagina {
    pgSetup,
    pgTipologia,
    pgFinalita,
    pgCatDati,
    pgInteressati,
    pgDestinatari,
    pgRischi
  };
  // The archive lists, in the order of Liste.
  enum TLista { lsTabelle, lsFinalita, lsCatDati, lsInteressati, lsDestinatari };

  TWizardTrattamentiForm(TTabellePratica& tabelle, bool inserisci, QWidget* parent = nullptr);
  ~TWizardTrattamentiForm() override;

  int Pagina() const;
  void Avanti();
  void Indietro();
  void Fine();

  QLineEdit* cxTextEditDESCRIZIONE = nullptr;
  QComboBox *cxComboBoxNATURADATI = nullptr, *cxComboBoxSUPPORTO = nullptr,
            *cxComboBoxCIFRATURA = nullptr;
  QCheckBox* cxCheckBoxANALISIRISCHI = nullptr;
  std::array<TGrigliaSpunte*, 5> Griglie{};
  std::array<QLineEdit*, 4> Ricerche{};  // purposes, categories, subjects, recipients
  // Per threat: the four sources, the impact and the probability.
  std::array<std::array<QCheckBox*, 4>, 3> Fonti{};
  std::array<QComboBox*, 3> Impatti{}, Probabilita{};
  QPushButton *btnIndietro = nullptr, *btnAvanti = nullptr, *btnFine = nullptr,
              *btnAnnulla = nullptr;
  int32_t nIDTabella = 0;

 private:
  QWidget* NuovaPagina(const QString& title, const QString& description);
  void CreaPaginaSetup();
  void CreaPaginaLista(TLista list, const QString& title, const QString& description);
  void CreaPaginaRischi();
  void MostraPagina(int page);
  // The tests of the page shown; true when the wizard may go on.
  bool Verifica();
  void Limita(int32_t padre);
  TNuovoTrattamento Raccolta() const;
  void AggiornaPulsanti();

  TTabellePratica& FTabelle;
  bool FInserisci;
  std::array<std::unique_ptr<arca::TArcaTable>, 5> FListe;
  QStackedWidget* FPagine = nullptr;
  std::vector<QString> FDescrizioni;
};

// Runs the wizard for the practice window's register; true when an activity was written.
bool EseguiWizardTrattamenti(TTabellePratica& tabelle, bool inserisci);

}  // namespace tessaro

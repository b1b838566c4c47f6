// TPaginaRegistro: page 5 of the practice window, the register of processing activities. The group
// "Registro delle attività di trattamento ..." holds the detail group "Dati relativi al trattamento
// selezionato" with four tabs: the activity's fields ("Dati generali", with the list memos' pick
// lists, the data-type chooser and the data-processor picker), its threat analysis ("Analisi dei
// rischi"), its risk tree ("Misure preventive e correttive") and its persons in charge with their
// rights ("Incaricati del trattamento "). The controls of the last three tabs stay hidden; the two
// risk tabs exist only for an activity with a risk analysis.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app/practice/practice_tables.h"

class QGroupBox;
class QMenu;
class QTabWidget;
class QToolButton;
class QTreeView;

namespace tessaro {

class TGrigliaDiritti;

class TPaginaRegistro : public QWidget {
 public:
  enum TScheda { scGenerali, scAnalisi, scMisure, scIncaricati };
  // Opens the extended editor on a memo field of the activities: field and title.
  using TEditorEsteso = std::function<void(const std::string&, const std::string&)>;

  TPaginaRegistro(TTabellePratica& tabelle, TEditorEsteso editor, QMenu* menuRischi,
                  QWidget* parent);
  ~TPaginaRegistro() override;

  // The selection of the current activity: the group's caption, the risk tabs, RISCHI filtered to
  // its risks. Nothing (false) while the table is closed or empty, or for the activity selected
  // last unless forced.
  bool SelezionaAttivita(bool force);
  // The tab of the risk tree is shown.
  bool SchedaRischi() const;
  // Re-reads the persons in charge, sorted by name.
  void AggiornaIncaricati();

  QGroupBox* dxLayoutGroupREGISTRO = nullptr;
  QGroupBox* dxLayoutControlBANCHEDATIGroupDETTAGLIO = nullptr;
  QTabWidget* Schede = nullptr;
  QToolButton* cxDBButtonEditTIPOTABELLA = nullptr;
  QTreeView* cxDBTreeListRISCHI = nullptr;
  TGrigliaDiritti* cxGridINCARICATI = nullptr;

 private:
  QWidget* CreaDatiGenerali();
  QWidget* CreaAnalisi();
  QWidget* CreaMisure(QMenu* menuRischi);
  void AggiornaDettaglio();

  TTabellePratica& FTabelle;
  TEditorEsteso FEditor;
  int32_t FSelezionata = 0;
};

}  // namespace tessaro

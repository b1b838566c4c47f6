// TArchivioRischiForm: "Elenco dei rischi relative misure preventive e correttive", the editor of
// the archive's risk tree (RISCHI: category rows with TIPO not 0 whose IDUNICO is the category
// number, risk rows with TIPO 0 under them). A risk of the software category (3) is linked in
// IDSOFTWARE to every item of the software catalogue.
#pragma once

#include <QDialog>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace arca {
class TArcaTable;
}

namespace tessaro {

class TArchivioRischiForm : public QDialog {
 public:
  TArchivioRischiForm();
  ~TArchivioRischiForm() override;

  QTreeWidget* cxDBTreeList1 = nullptr;
  QGroupBox* cxGroupBoxDETTAGLI = nullptr;
  QLineEdit* cxDBTextEditTITOLO = nullptr;
  QComboBox* cxDBComboBoxPROBABILITA = nullptr;
  QComboBox* cxDBComboBoxENTITA = nullptr;
  QLabel* cxDBLabelVALUTAZIONE = nullptr;
  QPlainTextEdit* cxDBMemoDESCRIZIONE = nullptr;
  QPlainTextEdit* cxDBMemoMISURE = nullptr;
  QPushButton* cxButtonCHIUDI = nullptr;
  arca::TArcaTable& RISCHI() { return *FRischi; }

  // Make the row of that IDUNICO current in the tree and the table.
  void Seleziona(int idUnico);
  void AppendiRischio();
  void InserisciRischio();
  void DuplicaRischio();
  void EliminaRischio();

 protected:
  void reject() override;  // "Chiudi": pending edits are posted

 private:
  void RiempiAlbero();
  void MostraDettagli();
  void SalvaDettagli();
  // The current row's category number (itself for a category row), 0 without a current row.
  int Categoria();
  bool VaiA(int idUnico);
  // The risk appended with that order under the category, linked to the software for 3.
  void NuovoRischio(int category, int order);
  void CollegaSoftware(int risk);

  std::unique_ptr<arca::TArcaTable> FRischi, FSoftware, FIdSoftware;
  int FCorrente = 0;
  bool FCaricamento = false;
};

// Shows the editor modally and frees it.
void ApriArchivioRischi();

}  // namespace tessaro

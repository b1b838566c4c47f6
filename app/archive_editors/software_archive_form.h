// TArchivioSoftwareForm: "Elenco degli strumenti software", the editor of the archive's software
// catalogue (SOFTWARE: categories TIPO 0, items TIPO 1 under them) with each item's links to the
// archive risks of the software category (IDSOFTWARE, a double click inverts SELEZIONATO).
#pragma once

#include <QDialog>
#include <memory>

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;

namespace arca {
class TArcaTable;
}

namespace tessaro {

class TArchivioSoftwareForm : public QDialog {
 public:
  TArchivioSoftwareForm();
  ~TArchivioSoftwareForm() override;

  QTreeWidget* cxDBTreeList1 = nullptr;
  QGroupBox* cxGroupBoxDETTAGLI = nullptr;
  QLineEdit* cxDBTextEditDESCRIZIONE = nullptr;
  QLineEdit* cxDBTextEditVERSIONE = nullptr;
  QLineEdit* cxDBTextEditPRODUTTORE = nullptr;
  QLineEdit* cxDBTextEditSITOPRODUTTORE = nullptr;
  QPlainTextEdit* cxDBMemoDESCRIZIONEESTESA = nullptr;
  QPlainTextEdit* cxDBMemoNOTE = nullptr;
  QTableWidget* cxGridRISCHI = nullptr;  // the item's risk links: title, selected
  QPushButton* cxButtonWEB = nullptr;
  QPushButton* cxButtonCHIUDI = nullptr;

  void Seleziona(int idUnico);
  void AppendiSoftware();
  void InserisciSoftware();
  void DuplicaSoftware();
  void EliminaSoftware();
  // Inverts SELEZIONATO of the link in that row of the risk grid.
  void InvertiSelezione(int row);
  void ApriSitoProduttore();

 protected:
  void reject() override;

 private:
  void Aggiorna();
  void MostraDettagli();
  void SalvaDettagli();
  int Categoria();
  // Links the item to every archive risk of the software category.
  void CollegaRischi(int item);
  void NuovoSoftware(int category, int order);

  std::unique_ptr<arca::TArcaTable> FSoftware, FIdSoftware, FRischi;
  int FCorrente = 0;
};

void ApriArchivioSoftware();

}  // namespace tessaro

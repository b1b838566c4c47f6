// "Copia dati da altro documento": copies the subjects and the processing activities of another
// practice (unpacked in a folder) into the open practice, with new keys and their links.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <string>

#include "app/practice/practice_tables.h"

namespace tessaro {

class TCopiaDatiForm : public QDialog {
 public:
  TCopiaDatiForm(TTabellePratica& fPraticaForm, std::string cSourceDir, QWidget* parent = nullptr);

  // "Importa": for each ticked box, in the order SOGGETTI, FORMAZIONE, BANCHEDATI, the rows of the
  // source that the practice lacks are appended with new keys: a subject whose name the practice
  // has is not copied, a new subject gets a link to every risk of category 2, a new activity an
  // access-rights row per subject; the course and activity rows of the subjects are completed
  // afterwards. "Operazione terminata" is shown when the copy succeeded, the error otherwise.
  void Importa();

  QCheckBox *cxCheckBoxSOGGETTI, *cxCheckBoxFORMAZIONE, *cxCheckBoxBANCHEDATI;
  QPushButton *btnImporta, *btnAnnulla;

 private:
  void CopiaTabella(const std::string& tableName);

  TTabellePratica& FPratica;
  std::string FSourceDir;
};

// Shows the dialog modally over the practice with the source folder.
void CopiaDatiDaPratica(TTabellePratica& fPraticaForm, const std::string& cSourceDir);

}  // namespace tessaro

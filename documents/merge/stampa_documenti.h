// One mail merge: a template and the records of a practice become one finished document, saved in
// the documents folder in the installation's output format and opened.
//
// EseguiStampaDocumenti is the entry point of the practice window's document commands. With the
// show flag the document dialog runs first and merges the subjects chosen there (its table
// IMPORTA drives the merge); otherwise GeneraDocumento runs at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace arca {
class TArcaTable;
}

namespace tessaro {

// What the merge reads of the practice window: its work folder and its session's name.
struct TPraticaStampa {
  std::string cArchivioPath;
  std::string SessionName;
};

// The variables of one copy: names (without the "$" signs) and their values, in the order in
// which they replace the template's fields.
struct TVariabiliStampa {
  std::vector<std::string> sVariabili;
  std::vector<std::string> sValori;

  void Clear();
  void Aggiungi(const std::string& name, const std::string& value);
  // The value of a variable; the first one when the name occurs twice.
  const std::string* Valore(const std::string& name) const;
};

// The state of one merge.
struct TStampaDocumenti {
  TPraticaStampa fPraticaForm;
  std::string cTestoBase;  // full path of the template
  std::string cCampoId;    // key field of the driving table, a role selector, or empty
  bool lFormShow = false;  // the dialog is shown: the subject block SOGGETTO exists
  bool lStampaPadreZero = false;
  arca::TArcaTable* ArcaTableTEMP = nullptr;  // the driving table
  std::string cSelezionaTrattamenti;
  TVariabiliStampa Variabili;
  std::string cDocumento;  // the document written, set by the dialog's merge
};

// The document dialog: shows the choice of subjects and, on "Stampa", runs GeneraDocumento with
// its table IMPORTA as the driving table, keeping the result in cDocumento.
using TDialogoStampa = std::function<void(TStampaDocumenti& stampa)>;
// Installs the dialog (an empty function removes it).
void ImpostaDialogoStampa(TDialogoStampa dialogo);

// Runs the merge of the template over the driving table; with lFormShow through the document
// dialog. Returns the path of the document written, or empty when none was.
std::string EseguiStampaDocumenti(const TPraticaStampa& pratica, const std::string& cTestoBase,
                                  const std::string& cCampoId, arca::TArcaTable& ArcaTableTEMP,
                                  bool lStampaPadreZero, bool lFormShow);

// The merge itself on the state's fields. A template that cannot be read is reported and produces
// nothing; any other error is reported and ends the merge with the driving table's master fields,
// the temporary copy, the working folder and the cursor restored. Returns the path of the
// document written, or empty.
std::string GeneraDocumento(TStampaDocumenti& stampa);

}  // namespace tessaro

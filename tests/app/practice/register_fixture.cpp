/*
 * Fills a practice for the tests and reads its tables back. Subjects and activities go through the
 * program's own AppendiSoggetto and SalvaTrattamento, and the key returned is read from the row
 * these leave current, so callers can go on working on it. Rows are read back through the table
 * TabellaSeparata gives, not through the window's own table object.
 */
#include "tests/app/practice/register_fixture.h"

#include "app/practice/register.h"
#include "app/practice/subjects.h"

namespace tessaro {

int32_t RegisterTest::Soggetto(TPraticaForm& form, const std::string& name, bool external,
                               int32_t incarichi) {
  AppendiSoggetto(form);
  arca::TArcaTable& subjects = *form.ArcaTableSOGGETTI;
  subjects.Edit();
  subjects.FieldByName("RAGIONESOCIALE")->SetAsString(name);
  subjects.FieldByName("ESTERNO")->SetAsBoolean(external);
  subjects.FieldByName("INCARICHI")->SetAsInteger(incarichi);
  subjects.Post();
  return subjects.FieldByName("IDUNICO")->AsInteger();
}

int32_t RegisterTest::Attivita(TPraticaForm& form, const std::string& description, bool analysis) {
  TNuovoTrattamento trattamento;
  trattamento.Descrizione = description;
  trattamento.NaturaDati = 1;
  trattamento.AnalisiRischi = analysis;
  SalvaTrattamento(form, trattamento, false);
  return form.ArcaTableBANCHEDATI->FieldByName("IDUNICO")->AsInteger();
}

std::vector<std::string> RegisterTest::Righe(TPraticaForm& form, const std::string& table,
                                             const std::vector<std::string>& fields) {
  auto rows = TabellaSeparata(form, table);
  std::vector<std::string> texts;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    std::string text;
    // Fields ID and PADRE holding 3 and 7 give "ID=3 PADRE=7". An empty value still leaves its
    // name, as in "SELEZIONATOL=", so the tests can tell it from a field not asked for.
    for (const std::string& field : fields) {
      if (!text.empty()) text += " ";
      text += field + "=" + rows->FieldByName(field)->AsString();
    }
    texts.push_back(text);
  }
  return texts;
}

}  // namespace tessaro

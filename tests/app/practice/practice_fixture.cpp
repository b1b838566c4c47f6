/*
 * Creates an empty practice database in a folder, table by table, from a compact text description.
 * CreaPraticaDiProva opens a session, and for each entry of kTabelle it splits the field list,
 * maps the type letters through Tipo, adds the primary index and creates the table. Semina then
 * fills the three tables that start with fixed rows. Tables find the session by its name, so it
 * must be open before the first table is created and is closed after the last.
 */
#include "tests/app/practice/practice_fixture.h"

#include <sstream>

#include "dbengine/components/arca_session.h"
#include "dbengine/components/arca_table.h"
#include "platform/data/field.h"

namespace tessaro {
namespace {

struct TTabella {
  const char* Nome;
  const char* Campi;   // NAME:TYPE[SIZE] ... with S text, A auto-increment, I integer,
                       // H small integer, B flag, D date, M memo
  const char* Indice;  // primary index fields, "" for none
};

// The field order here becomes the column order. Most indexes end in IDUNICO, which keeps the key
// unique when parent and order are equal; the ID tables are keyed by their pair or triple of
// identifiers.
const TTabella kTabelle[] = {
    {"DATI",
     "RAGIONESOCIALE:S250 IDUNICO:A INDIRIZZO:S250 COMUNE:S40 PROVINCIA:S2 CAP:S5 "
     "CODICEFISCALE:S16 PARTITAIVA:S11 TRIBUNALE:S100 REGIMP:S15 REA:S10 TELEFONO1:S20 "
     "TELEFONO2:S20 TELEFONO3:S20 NOTETEL1:S60 NOTETEL2:S60 NOTETEL3:S60 FAX:S20 EMAIL:S50 "
     "SITO:S50 RAPPRESENTANTILEGALI:M NOTE:M",
     ""},
    {"SOGGETTI",
     "RAGIONESOCIALE:S250 IDUNICO:A TIPO:H ESTERNO:B INDIRIZZO:S80 COMUNE:S40 PROVINCIA:S2 "
     "CAP:S5 CODICEFISCALE:S16 PARTITAIVA:S11 TELEFONO:S20 CELLULARE:S20 NOTETEL:S60 "
     "NOTECELL:S60 FAX:S20 EMAIL:S50 SITO:S50 SELEZIONATO:B INCARICHI:I",
     "RAGIONESOCIALE;IDUNICO"},
    {"LUOGHI", "ORDINE:I IDUNICO:A DESCRIZIONE:S120 ATTIVITA:M RESPONSABILE:I", "ORDINE;IDUNICO"},
    {"SOFTWARE", "PADRE:I ORDINE:I IDUNICO:A TIPO:H DESCRIZIONE:S120 NOTE:M",
     "PADRE;ORDINE;IDUNICO"},
    {"HARDWARE", "PADRE:I ORDINE:I IDUNICO:A TIPO:H DESCRIZIONE:S120 NOTE:M",
     "PADRE;ORDINE;IDUNICO"},
    {"BANCHEDATI", "PADRE:I ORDINE:I IDUNICO:A DESCRIZIONE:S120 NATURADATI:H TIPOTABELLA:S1",
     "PADRE;ORDINE;IDUNICO"},
    {"RISCHI",
     "TIPO:H PADRE:I IDUNICO:A ORDINE:I ID:I TITOLO:S120 DESCRIZIONE:M MISURE:M "
     "PROBABILITARISCHIO:H ENTITADANNORISCHIO:H VALUTAZIONERISCHIO:H",
     "PADRE;ORDINE;IDUNICO"},
    {"FORMAZIONE", "PADRE:I ORDINE:I IDUNICO:A DESCRIZIONE:S120 ORETOTALI:I",
     "PADRE;ORDINE;IDUNICO"},
    {"IDSOFTWARE", "ID:I IDRISCHIO:S20 SELEZIONATO:B", "ID;IDRISCHIO"},
    {"IDSOGGETTI", "ID:I IDRISCHIO:S20 SELEZIONATO:B", "ID;IDRISCHIO"},
    {"IDLUOGHI", "ID:I IDRISCHIO:S20 SELEZIONATO:B", "ID;IDRISCHIO"},
    {"IDHARDWARE", "ID:I IDRISCHIO:S20 SELEZIONATO:B", "ID;IDRISCHIO"},
    {"IDFORMAZIONE", "ID:I IDSOGGETTO:S20 SELEZIONATO:B", "ID;IDSOGGETTO"},
    {"IDHARDWARESW", "ID:I TIPO:I IDSOFTWARE:S20 SELEZIONATO:B", "ID;TIPO;IDSOFTWARE"},
    {"IDBANCHEDATI",
     "ID:I IDSOGGETTO:S20 SELEZIONATOL:B SELEZIONATOM:B SELEZIONATOI:B SELEZIONATOC:B",
     "ID;IDSOGGETTO"},
    {"SCADENZARIO", "PADRE:I DATASCADENZA:D IDUNICO:A TIPO:H DESCRIZIONE:S120 NOTE:M",
     "PADRE;DATASCADENZA;IDUNICO"}};

// Any letter without a case of its own, M included, becomes a memo.
platform::TFieldType Tipo(char code) {
  switch (code) {
    case 'S':
      return platform::ftString;
    case 'A':
      return platform::ftAutoInc;
    case 'I':
      return platform::ftInteger;
    case 'H':
      return platform::ftSmallint;
    case 'B':
      return platform::ftBoolean;
    case 'D':
      return platform::ftDate;
    default:
      return platform::ftMemo;
  }
}

// Appends the given type and description pairs as top-level rows, with PADRE 0. The table must
// already exist and be closed; it is closed again on return. IDUNICO is left to the
// auto-increment.
void Semina(arca::TArcaTable& table, const std::vector<std::pair<int, const char*>>& rows,
            bool order) {
  table.Open();
  int ordine = 0;
  for (const auto& [tipo, descrizione] : rows) {
    table.Append();
    table.FieldByName("PADRE")->SetAsInteger(0);
    // Numbering starts at 1, so three rows get 1, 2 and 3. SCADENZARIO has no ORDINE field, and
    // its caller passes false.
    if (order) table.FieldByName("ORDINE")->SetAsInteger(++ordine);
    table.FieldByName("TIPO")->SetAsInteger(tipo);
    table.FieldByName("DESCRIZIONE")->SetAsString(descrizione);
    table.Post();
  }
  table.Close();
}

}  // namespace

void CreaPraticaDiProva(const std::string& folder) {
  arca::TArcaSession session(nullptr);
  session.SetSessionName("Session_Prova");
  session.SetPrivateDir(cTempPath);
  session.Open();
  for (const TTabella& tabella : kTabelle) {
    // A fresh table object for each entry: no definitions carry over, and it is destroyed before
    // the session closes.
    arca::TArcaTable table(nullptr);
    table.SetSessionName("Session_Prova");
    table.SetDatabaseName(folder);
    table.SetTableName(tabella.Nome);
    std::istringstream fields(tabella.Campi);
    // Reading with >> splits at blanks, so the adjoining string literals in kTabelle need the
    // space at their ends.
    for (std::string field; fields >> field;) {
      const size_t colon = field.find(':');
      // In "COMUNE:S40" the colon is at 6 and the length 10 exceeds 8, so "40" is read from
      // position 8. In "IDUNICO:A" the colon is at 7 and the length 9 does not exceed 9, so the
      // size is 0 and stoi never sees an empty string.
      const int size = field.size() > colon + 2 ? std::stoi(field.substr(colon + 2)) : 0;
      table.FieldDefs().Add(field.substr(0, colon), Tipo(field[colon + 1]), size);
    }
    // DATI has no index fields and is created without a primary key. For SOGGETTI the key also
    // ignores case, so names sort the same however they are typed.
    if (*tabella.Indice != '\0')
      table.IndexDefs().Add(
          "", tabella.Indice,
          platform::ixPrimary | platform::ixUnique |
              (std::string(tabella.Nome) == "SOGGETTI" ? platform::ixCaseInsensitive : 0));
    table.CreateTable();
    const std::string name = tabella.Nome;
    if (name == "SOFTWARE")
      Semina(table, {{0, "SISTEMI OPERATIVI"}, {0, "APPLICAZIONI"}, {0, "ANTIVIRUS"}}, true);
    // The first row gets IDUNICO 1, which the hardware test of the practice window relies on.
    if (name == "HARDWARE") Semina(table, {{0, "ELABORATORI"}, {1, "ALTRO"}}, true);
    if (name == "SCADENZARIO")
      Semina(table, {{1, "REGISTRO BACKUP DEI DATI"}, {2, "REGISTRO AGGIORNAMENTI PASSWORD"}},
             false);
  }
  session.Close();
}

}  // namespace tessaro

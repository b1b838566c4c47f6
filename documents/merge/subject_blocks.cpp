/*
 * Fills the variables that describe the subjects of one copy. CompilaSoggetti reserves an entry
 * for each block, then has PosizionaBlocco open the block's table on one shared component, stores
 * the sentence from DatiCompleti in the reserved entry and appends the record's single fields.
 * Because the component is reopened for each block, a record's values are copied as text before
 * the next block is read.
 */
#include "documents/merge/subject_blocks.h"

#include <QString>
#include <vector>

#include "dbengine/components/arca_table.h"
#include "documents/merge/ambiente_stampa.h"
#include "documents/merge/merge_records.h"
#include "documents/merge/merge_tables.h"
#include "documents/merge/stampa_documenti.h"
#include "platform/data/field.h"
#include "platform/rtl/variant.h"

namespace tessaro {
namespace {

constexpr const char* kCRLF = "\r\n";
constexpr int kBloccoTitolare = 1;
constexpr int kBloccoTitolareDati = 8;
constexpr int kBloccoIncaricato = 5;
constexpr int kBloccoSoggetto = 10;
constexpr int kOrganizzazione = 2;
constexpr int kLunghezzaComune = 100;

// The block variables in their order, with the prefix of each block's field variables (empty:
// none).
struct TBlocco {
  const char* Variabile;
  const char* Prefisso;
};
// The order matters: the block constants and the cases of PosizionaBlocco count these rows from 1,
// so a row inserted in the middle would shift them. SOGGETTO stands last so that it can be left
// off when no dialog is shown.
constexpr TBlocco kBlocchi[] = {{"TITOLARE.DATICOMPLETI", "TITOLARE"},
                                {"RMAN.DATICOMPLETI", "RMAN"},
                                {"RAL.DATICOMPLETI", "RAL"},
                                {"RC.DATICOMPLETI", "RC"},
                                {"INCARICATO.DATICOMPLETI", "INCARICATO"},
                                {"RTDP.DATICOMPLETI", "RTDP"},
                                {"TITOLARE.DATIPERCONTRATTO", ""},
                                {"TITOLARE.DATI", ""},
                                {"RBKUP.DATICOMPLETI", "RBKUP"},
                                {"SOGGETTO.DATICOMPLETI", "SOGGETTO"}};

std::string Maiuscolo(const std::string& text) {
  // QString works on Unicode characters, so an accented letter of the UTF-8 text is raised too,
  // which a byte-wise toupper would not do.
  return QString::fromStdString(text).toUpper().toStdString();
}

// Lower case with a capital first letter, at most 100 characters.
std::string Comune(const std::string& text) {
  QString town = QString::fromStdString(text).toLower().left(kLunghezzaComune);
  if (!town.isEmpty()) town[0] = town[0].toUpper();
  return town.toStdString();
}

bool Persona(const platform::TDataSet& record) {
  const platform::TField* tipo = record.FindField("TIPO");
  return tipo != nullptr && tipo->AsInteger() != kOrganizzazione;
}

void AggiungiCampi(const platform::TDataSet& record, const std::string& prefix, int block,
                   TVariabiliStampa& variabili) {
  for (int32_t i = 0; i < record.FieldCount(); ++i) {
    const platform::TField* field = record.Fields()[i];
    const std::string& name = field->FieldName();
    // Block 1 keeps the field's own name, as in TITOLARE.RAGIONESOCIALE; the other blocks offer it
    // as NOMINATIVO, as in RMAN.NOMINATIVO.
    const bool nominativo = block != kBloccoTitolare && name == "RAGIONESOCIALE";
    variabili.Aggiungi(prefix + "." + (nominativo ? "NOMINATIVO" : name), field->Text());
  }
}

// Puts the component on the record of the block; a search that finds nothing leaves it where
// it stood.
void PosizionaBlocco(const TBlocchiSoggetti& blocchi, int block, int32_t k) {
  arca::TArcaTable& table = *blocchi.Tabella;
  switch (block) {
    // These three blocks describe the holder and read the first row of DATI, whatever k is.
    case 1:
    case 7:
    case 8:
      ApriTabellaStampa(table, blocchi.SessionName, blocchi.Folder, "DATI");
      table.First();
      return;
    case kBloccoSoggetto: {
      // The guide's table is opened a second time on the shared component and searched for the
      // guide's current row, so the guide itself is not moved.
      arca::TArcaTable& guida = *blocchi.Guida;
      ApriTabellaStampa(table, guida.SessionName(), guida.DatabaseName(), guida.TableName());
      table.Locate("IDUNICO", guida.FieldByName("IDUNICO")->AsVariant(), {});
      return;
    }
    default: {
      // The remaining blocks look up k itself, except the person in charge, whose id comes from
      // the guide's current row, or is -1 when the guide has no IDSOGGETTO. The guide is therefore
      // read even when no dialog is shown and must be set.
      int32_t id = k;
      if (block == kBloccoIncaricato) {
        const platform::TField* soggetto = blocchi.Guida->FindField("IDSOGGETTO");
        id = soggetto != nullptr ? InteroTollerante(soggetto->Text()) : -1;
      }
      ApriTabellaStampa(table, blocchi.SessionName, blocchi.Folder, "SOGGETTI", "CodIndex");
      table.FindKey({platform::TVariant(id)});
    }
  }
}

}  // namespace

std::string TogliACapoFinali(std::string text) {
  // Removes an LF together with a CR before it, so "a" followed by CR LF LF ends as "a". A space
  // or a closing tag at the end stops the loop, so text must be trimmed before it is wrapped in
  // tags.
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  return text;
}

std::string DatiCompleti(const platform::TDataSet& record, int block) {
  const std::string name = Maiuscolo(TestoCampo(record, "RAGIONESOCIALE"));
  const std::string tail = " (" + TestoCampo(record, "PROVINCIA") + "), " +
                           TestoCampo(record, "INDIRIZZO") + ", codice fiscale " +
                           TestoCampo(record, "CODICEFISCALE");
  // A person's town stays as stored and the VAT number is added when there is one; an
  // organisation's town goes through Comune and its VAT words are written even if the number is
  // empty.
  if (Persona(record)) {
    std::string text = name + ", residente in " + TestoCampo(record, "COMUNE") + tail;
    const std::string vat = TestoCampo(record, "PARTITAIVA");
    if (!vat.empty()) text += ", partita IVA " + vat;
    return text;
  }
  std::string text = name + ", con sede in " + Comune(TestoCampo(record, "COMUNE")) + tail +
                     ", partita IVA " + TestoCampo(record, "PARTITAIVA");
  // TITOLARE.DATI is the short form and ends before representatives and notes.
  if (block == kBloccoTitolareDati) return text;
  if (record.FindField("RAPPRESENTANTILEGALI") != nullptr) {
    const std::string legali = TogliACapoFinali(TestoCampo(record, "RAPPRESENTANTILEGALI"));
    // The holder's block gives the representatives a paragraph of their own, while the other
    // blocks carry on the same sentence with them.
    if (block == kBloccoTitolare) {
      text += ".";
      if (!legali.empty()) text += std::string(kCRLF) + kCRLF + "Legali rappresentanti: " + legali;
    } else if (!legali.empty()) {
      text += ", rappresentata dal legale rappresentante " + legali;
    }
  }
  if (block == kBloccoTitolare && record.FindField("NOTE") != nullptr) {
    const std::string note = TogliACapoFinali(TestoCampo(record, "NOTE"));
    text += ".";
    if (!note.empty()) text += std::string(kCRLF) + kCRLF + note;
  }
  return text;
}

std::string DataOdierna(platform::TDateTime date) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(date, year, month, day);
  // The day gets no leading zero, so the fifth prints as "5".
  return std::to_string(day) + " " + AmbienteStampa().NomeMese(month) + " " + std::to_string(year);
}

void CompilaSoggetti(const TBlocchiSoggetti& blocchi, int32_t k, TVariabiliStampa& variabili) {
  variabili.Clear();
  const int count = blocchi.lFormShow ? kBloccoSoggetto : kBloccoSoggetto - 1;
  // The sentences' entries are reserved before field variables are appended, which keeps entry
  // block - 1 in place for the loop below to write to.
  for (int i = 0; i < count; ++i) variabili.Aggiungi(kBlocchi[i].Variabile, {});
  for (int block = 1; block <= count; ++block) {
    PosizionaBlocco(blocchi, block, k);
    const arca::TArcaTable& record = *blocchi.Tabella;
    variabili.sValori[static_cast<std::size_t>(block - 1)] = DatiCompleti(record, block);
    const std::string prefix = kBlocchi[block - 1].Prefisso;
    // Blocks 7 and 8 have no prefix because block 1 has already added the fields of the same DATI
    // row under TITOLARE.
    if (!prefix.empty()) AggiungiCampi(record, prefix, block, variabili);
  }
  variabili.Aggiungi("DATA-ODIERNA", DataOdierna(platform::Date()));
}

}  // namespace tessaro

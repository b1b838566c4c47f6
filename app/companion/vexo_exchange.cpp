/*
 * Asks a companion program for its subjects and brings the dBase file it leaves into one of two
 * targets. The request and the import are separate calls that share no state here; the file in the
 * temporary folder is what links them. The import reads the whole file into records in memory,
 * then writes them either to the open document dialog's table or to the practice's subjects. Both
 * ways share one mapping for the common fields, and the practice adds contact data and the subject
 * type.
 */
#include "app/companion/vexo_exchange.h"

#include <shapefil.h>
#include <QFileInfo>

#include "app/documents_dialog/stampa_documenti_form.h"
#include "app/imports/import_rows.h"
#include "app/shared/process_routines.h"
#include "platform/data/field.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/hour_glass.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

constexpr const char* kRichiesta = "CALL_TESSARO_TO_VEXOSYSTRAY";
constexpr const char* kSetPoint = "SETPOINT.EXE";
constexpr const char* kConferma =
    "VEXO Studio Tecnico ha inviato i dati dei suoi soggetti. Importarli?";

// A field absent from the record reads as empty text, so the mappings need no test of their own.
// That covers both a column the file lacks and one that is not of character type, which
// LeggiFileVexo leaves out.
std::string Campo(const TRecordVexo& record, const std::string& name) {
  const auto it = record.find(name);
  return it == record.end() ? std::string() : it->second;
}

// The subject fields that both targets take.
void ScriviCampiComuni(arca::TArcaTable& target, const TRecordVexo& record) {
  // Surname and name arrive in separate fields: COGNOME "ROSSI" and NOME "MARIO" become "ROSSI
  // MARIO". The street and the house number are joined in the same way below.
  ImpostaCampo(target, "RAGIONESOCIALE", Campo(record, "COGNOME") + " " + Campo(record, "NOME"));
  ImpostaCampo(target, "CODICEFISCALE", Campo(record, "CODFIS"));
  ImpostaCampo(target, "COMUNE", Campo(record, "LDIRES"));
  ImpostaCampo(target, "PROVINCIA", Campo(record, "PDIRES"));
  ImpostaCampo(target, "INDIRIZZO", Campo(record, "IDIRES") + " " + Campo(record, "NCIVICO"));
  ImpostaCampo(target, "CAP", Campo(record, "CAPDIRES"));
  ImpostaCampo(target, "PARTITAIVA", Campo(record, "PARTITAIVA"));
}

int NelDialogo(TStampaDocumentiForm& form, const std::vector<TRecordVexo>& records) {
  form.RicreaIMPORTA();
  for (const TRecordVexo& record : records) {
    form.ArcaTableIMPORTA.Append();
    ScriviCampiComuni(form.ArcaTableIMPORTA, record);
    form.ArcaTableIMPORTA.Post();
  }
  // The selection comes after the loop because it has to cover rows that are already posted.
  form.SelezionaTuttiVexo();
  return int(records.size());
}

int NellaPratica(arca::TArcaTable& soggetti, const std::function<void()>& appendiSoggetto,
                 const std::vector<TRecordVexo>& records) {
  soggetti.DisableControls();
  // The destructor turns the controls back on even when a record raises halfway; rows posted
  // before that point stay.
  struct TRiabilita {
    arca::TArcaTable& Table;
    ~TRiabilita() { Table.EnableControls(); }
  } riabilita{soggetti};
  for (const TRecordVexo& record : records) {
    appendiSoggetto();
    // The callback leaves the new subject current; Edit opens that same row for the fields below,
    // and Post stores it before the next one is appended.
    soggetti.Edit();
    ScriviCampiComuni(soggetti, record);
    for (const char* field : {"TELEFONO", "CELLULARE", "FAX", "EMAIL", "SITO"})
      ImpostaCampo(soggetti, field, Campo(record, field));
    // Only the exact text "PERSONA FISICA" keeps the TIPO that the callback left. A record with an
    // empty or missing TIPOLOGIA also gets "2".
    if (Campo(record, "TIPOLOGIA") != "PERSONA FISICA") ImpostaCampo(soggetti, "TIPO", "2");
    soggetti.Post();
  }
  return int(records.size());
}

}  // namespace

std::vector<TRecordVexo> LeggiFileVexo(const std::string& fileName) {
  DBFHandle dbf = DBFOpen(fileName.c_str(), "rb");
  if (dbf == nullptr) throw platform::Exception("Impossibile leggere il file " + fileName);
  // Closes the file on every way out, including an exception while the rows are read.
  struct TChiudi {
    DBFHandle Handle;
    ~TChiudi() { DBFClose(Handle); }
  } chiudi{dbf};
  std::vector<std::string> names;
  for (int i = 0; i < DBFGetFieldCount(dbf); ++i) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    DBFGetFieldInfo(dbf, i, name, nullptr, nullptr);
    // Names are upper-cased because Campo looks them up by exact, upper-case text.
    names.push_back(QString::fromLatin1(name).trimmed().toUpper().toStdString());
  }
  std::vector<TRecordVexo> records;
  for (int row = 0; row < DBFGetRecordCount(dbf); ++row) {
    // Deleting in dBase only marks a record, so marked rows still count in DBFGetRecordCount and
    // must be skipped here.
    if (DBFIsRecordDeleted(dbf, row)) continue;
    TRecordVexo record;
    for (int i = 0; i < int(names.size()); ++i) {
      if (DBFGetFieldInfo(dbf, i, nullptr, nullptr, nullptr) != FTString) continue;
      // The library returns a pointer into its own buffer, which a later read may overwrite, so
      // the text is converted and copied at once. A null pointer becomes empty text.
      const char* value = DBFReadStringAttribute(dbf, row, i);
      record[names[size_t(i)]] =
          QString::fromStdString(DecodificaTesto(value != nullptr ? value : ""))
              .trimmed()
              .toStdString();
    }
    records.push_back(std::move(record));
  }
  return records;
}

void RichiediDatiVexo(platform::IRegisteredMessages& messages, platform::IProcessList& processes,
                      const std::function<void(int)>& wait) {
  if (ProcessoInEsecuzione(processes, kSetPoint)) TerminaSetPoint(processes, wait);
  if (!ProcessoInEsecuzione(processes, kSetPoint)) messages.Broadcast(kRichiesta, 0, 0);
}

int ImportaDatiDaVexo(const std::string& cTempPath, bool lStampaDocumentiFormAperta,
                      arca::TArcaTable& soggetti, const std::function<void()>& appendiSoggetto) {
  const std::string file = cTempPath + "/" + kFileVexo;
  // Without the file the user is not asked anything.
  if (!QFileInfo::exists(QString::fromStdString(file))) return 0;
  if (!platform::ConfermaSiNo(kConferma, platform::mbYes)) return 0;
  const platform::THourGlass hourGlass;
  // The file is read completely before a target is touched, so an unreadable one raises with no
  // row written.
  const std::vector<TRecordVexo> records = LeggiFileVexo(file);
  if (lStampaDocumentiFormAperta) {
    TStampaDocumentiForm* form = StampaDocumentiFormAperta();
    // When the flag is set but no dialog is found, nothing is imported; the records do not go to
    // the practice instead.
    return form != nullptr ? NelDialogo(*form, records) : 0;
  }
  return NellaPratica(soggetti, appendiSoggetto, records);
}

}  // namespace tessaro

/*
 * Builds the tables of an empty practice from layouts held as plain data. Tabella turns a table
 * name into a layout, and Crea turns that layout into a table on disk and then appends its
 * starting rows. RISCHI takes another path: CreaRischi copies its definitions from the archive's
 * table at run time, so a change there shows up in new practices without a change here. One
 * session, opened by CreaDatabasePratica, is handed down through the calls, and the new tables
 * join it by its name.
 */
#include "app/schema/practice_schema.h"

#include <memory>
#include <utility>
#include <vector>

#include "app/settings/settings_globals.h"
#include "app/tables/table_routines.h"
#include "dbengine/components/arca_table.h"
#include "platform/data/field.h"
#include "platform/rtl/sysutils.h"

namespace tessaro {
namespace {

using platform::TFieldType;
using platform::TVariant;

// Size counts only for the kTesto fields, which give one in each layout. The other types leave it
// out and pass 0 to the field definitions.
struct TCampo {
  const char* Nome;
  TFieldType Tipo;
  int32_t Size = 0;
};

// Campi lists the key fields separated by semicolons, the most significant first.
struct TIndice {
  std::string Nome;  // empty for the primary index
  std::string Campi;
  platform::TIndexOptions Opzioni;
};

using TRiga = std::vector<std::pair<const char*, TVariant>>;

// The layout functions fill this by position: fields, indexes, rows. An empty Indici creates the
// table without an index, and an empty Righe makes Crea stop before it opens the table.
struct TTabella {
  std::vector<TCampo> Campi;
  std::vector<TIndice> Indici;
  std::vector<TRiga> Righe;
};

constexpr TFieldType kTesto = platform::ftString;
constexpr TFieldType kPiccolo = platform::ftSmallint;
constexpr TFieldType kIntero = platform::ftInteger;
constexpr TFieldType kContatore = platform::ftAutoInc;
constexpr TFieldType kFlag = platform::ftBoolean;
constexpr TFieldType kData = platform::ftDate;
constexpr TFieldType kMemo = platform::ftMemo;
// A primary key also has to be unique, so the two flags go together. Soggetti adds
// ixCaseInsensitive to them.
constexpr platform::TIndexOptions kPrimario = platform::ixPrimary | platform::ixUnique;

TIndice Primario(const std::string& campi) {
  return {"", campi, kPrimario};
}

// A starting row with PADRE 0. IDUNICO is left out because the engine numbers that field itself.
// The integer widths follow the fields: 32 bits for PADRE and ORDINE, 16 for TIPO. Radice(2, 1,
// "ALTRO") gives PADRE 0, ORDINE 2, TIPO 1.
TRiga Radice(int32_t ordine, int16_t tipo, const char* descrizione) {
  return {{"PADRE", TVariant(int32_t(0))},
          {"ORDINE", TVariant(ordine)},
          {"TIPO", TVariant(tipo)},
          {"DESCRIZIONE", TVariant(descrizione)}};
}

// The one layout with neither an index nor starting rows: a new practice has an empty DATI.
TTabella Dati() {
  return {{{"RAGIONESOCIALE", kTesto, 250},
           {"IDUNICO", kContatore},
           {"INDIRIZZO", kTesto, 250},
           {"COMUNE", kTesto, 40},
           {"PROVINCIA", kTesto, 2},
           {"CAP", kTesto, 5},
           {"CODICEFISCALE", kTesto, 16},
           {"PARTITAIVA", kTesto, 11},
           {"TRIBUNALE", kTesto, 100},
           {"REGIMP", kTesto, 15},
           {"REA", kTesto, 10},
           {"TELEFONO1", kTesto, 20},
           {"TELEFONO2", kTesto, 20},
           {"TELEFONO3", kTesto, 20},
           {"NOTETEL1", kTesto, 60},
           {"NOTETEL2", kTesto, 60},
           {"NOTETEL3", kTesto, 60},
           {"FAX", kTesto, 20},
           {"EMAIL", kTesto, 50},
           {"SITO", kTesto, 50},
           {"RAPPRESENTANTILEGALI", kMemo},
           {"NOTE", kMemo}},
          {},
          {}};
}

// Shared by SOGGETTI and MULTIPLI, so a field changed here changes both in new practices, and also
// the MULTIPLI that AggiornaMultipli adds to an older one. IDUNICO ends the primary key so that
// two rows with the same RAGIONESOCIALE, or names differing only in case, can both be stored.
// CODINDEX then allows a search by IDUNICO alone, which the primary key cannot serve because it
// starts with the name.
TTabella Soggetti() {
  return {{{"RAGIONESOCIALE", kTesto, 250},
           {"IDUNICO", kContatore},
           {"TIPO", kPiccolo},
           {"ESTERNO", kFlag},
           {"INDIRIZZO", kTesto, 80},
           {"COMUNE", kTesto, 40},
           {"PROVINCIA", kTesto, 2},
           {"CAP", kTesto, 5},
           {"CODICEFISCALE", kTesto, 16},
           {"PARTITAIVA", kTesto, 11},
           {"TELEFONO", kTesto, 20},
           {"CELLULARE", kTesto, 20},
           {"NOTETEL", kTesto, 60},
           {"NOTECELL", kTesto, 60},
           {"FAX", kTesto, 20},
           {"EMAIL", kTesto, 50},
           {"SITO", kTesto, 50},
           {"SELEZIONATO", kFlag},
           {"INCARICHI", kIntero}},
          {{"", "RAGIONESOCIALE;IDUNICO", kPrimario | platform::ixCaseInsensitive},
           {"CODINDEX", "IDUNICO", platform::ixUnique}},
          {}};
}

// There is no PADRE here, so the primary index sorts the whole table by ORDINE. Rows with an equal
// ORDINE stay distinct through IDUNICO.
TTabella Luoghi() {
  return {{{"ORDINE", kIntero},
           {"IDUNICO", kContatore},
           {"DESCRIZIONE", kTesto, 120},
           {"ATTIVITA", kMemo},
           {"INDIRIZZO", kTesto, 250},
           {"COMUNE", kTesto, 40},
           {"PROVINCIA", kTesto, 2},
           {"CAP", kTesto, 5},
           {"RESPONSABILE", kIntero},
           {"TIPOACCESSO", kPiccolo},
           {"SERRATURA", kPiccolo},
           {"TIPOALLARME", kPiccolo},
           {"ANTINCENDIO", kPiccolo},
           {"SOGGETTI", kMemo},
           {"DOTAZIONI", kMemo}},
          {Primario("ORDINE;IDUNICO")},
          {}};
}

// The key puts rows with the same PADRE next to each other, sorted by ORDINE. The three starting
// rows share PADRE 0 and so come out in the order 1, 2, 3.
TTabella Software() {
  return {
      {{"PADRE", kIntero},
       {"ORDINE", kIntero},
       {"IDUNICO", kContatore},
       {"TIPO", kPiccolo},
       {"DESCRIZIONE", kTesto, 120},
       {"PRODUTTORE", kTesto, 120},
       {"SITOPRODUTTORE", kTesto, 120},
       {"DESCRIZIONEESTESA", kMemo},
       {"VERSIONE", kTesto, 20},
       {"NOTE", kMemo}},
      {Primario("PADRE;ORDINE;IDUNICO")},
      {Radice(1, 0, "SISTEMI OPERATIVI"), Radice(2, 0, "APPLICAZIONI"), Radice(3, 0, "ANTIVIRUS")}};
}

// Keyed like SOFTWARE. Its two starting rows also differ in TIPO: 0 for ELABORATORI, 1 for ALTRO.
TTabella Hardware() {
  return {{{"PADRE", kIntero},
           {"ORDINE", kIntero},
           {"IDUNICO", kContatore},
           {"TIPO", kPiccolo},
           {"DESCRIZIONE", kTesto, 120},
           {"PRODUTTORE", kTesto, 120},
           {"MODELLO", kTesto, 120},
           {"SITOPRODUTTORE", kTesto, 120},
           {"ATTIVITA", kMemo},
           {"LUOGO", kIntero},
           {"CARATTERISTICHE", kMemo},
           {"PASSWORD", kFlag},
           {"FREQUENZAUPDATEPW", kPiccolo},
           {"ANTIVIRUS", kFlag},
           {"FREQUENZAUPDATEAV", kPiccolo},
           {"RESPONSABILEMANUTENZIONE", kIntero},
           {"RESPONSABILECREDENZIALI", kIntero},
           {"UTILIZZATORE", kIntero},
           {"SOFTWARE", kTesto, 100},
           {"RISCHI", kTesto, 50},
           {"NOTE", kMemo}},
          {Primario("PADRE;ORDINE;IDUNICO")},
          {Radice(1, 0, "ELABORATORI"), Radice(2, 1, "ALTRO")}};
}

// The three STAMPA flags belong to the layout, so AggiornaStampeRegistro finds STAMPAANALISI in a
// new practice and leaves its rows alone.
TTabella BancheDati() {
  return {{{"PADRE", kIntero},
           {"ORDINE", kIntero},
           {"IDUNICO", kContatore},
           {"DESCRIZIONE", kTesto, 120},
           {"NATURADATI", kPiccolo},
           {"TIPOTABELLA", kTesto, 1},
           {"SUPPORTO", kPiccolo},
           {"CIFRATURA", kPiccolo},
           {"FINALITA", kMemo},
           {"INTERESSATI", kMemo},
           {"CATDATI", kMemo},
           {"DESTINATARI", kMemo},
           {"PAESIEXTRAUE", kFlag},
           {"NOTEPAESIEXTRAUE", kMemo},
           {"TERMINICANCELLAZIONE", kMemo},
           {"ACCILLFONTI", kIntero},
           {"MODINDFONTI", kIntero},
           {"CANCDATIFONTI", kIntero},
           {"ACCILLIMPATTO", kPiccolo},
           {"ACCILLPROBABILITA", kPiccolo},
           {"MODINDIMPATTO", kPiccolo},
           {"MODINDPROBABILITA", kPiccolo},
           {"CANCDATIIMPATTO", kPiccolo},
           {"CANCDATIPROBABILITA", kPiccolo},
           {"ANALISIRISCHI", kFlag},
           {"RESPONSABILITRATTAMENTO", kMemo},
           {"IDRESPONSABILITRATTAMENTO", kMemo},
           {"STAMPAANALISI", kFlag},
           {"STAMPAMISURE", kFlag},
           {"STAMPAINCARICATI", kFlag}},
          {Primario("PADRE;ORDINE;IDUNICO")},
          {}};
}

TTabella Formazione() {
  return {{{"PADRE", kIntero},
           {"ORDINE", kIntero},
           {"IDUNICO", kContatore},
           {"DESCRIZIONE", kTesto, 120},
           {"DESCRIZIONEESTESA", kMemo},
           {"MOTIVAZIONE", kMemo},
           {"DATAPREVISTA", kData},
           {"DATAINIZIO", kData},
           {"DATAFINE", kData},
           {"ORETOTALI", kIntero},
           {"NOTE", kMemo}},
          {Primario("PADRE;ORDINE;IDUNICO")},
          {}};
}

// The key has DATASCADENZA where the other PADRE tables have ORDINE, so rows under one PADRE sort
// by date.
TTabella Scadenzario() {
  // These rows cannot come from Radice, since this table has no ORDINE field. They leave
  // DATASCADENZA unset, so with PADRE 0 in both only IDUNICO keeps their keys apart.
  const auto registro = [](int16_t tipo, const char* descrizione) {
    return TRiga{{"PADRE", TVariant(int32_t(0))},
                 {"TIPO", TVariant(tipo)},
                 {"DESCRIZIONE", TVariant(descrizione)}};
  };
  return {
      {{"PADRE", kIntero},
       {"DATASCADENZA", kData},
       {"IDUNICO", kContatore},
       {"TIPO", kPiccolo},
       {"DESCRIZIONE", kTesto, 120},
       {"DATAESECUZIONE", kData},
       {"SOGGETTO", kIntero},
       {"BANCADATI", kIntero},
       {"NOTE", kMemo}},
      {Primario("PADRE;DATASCADENZA;IDUNICO")},
      {registro(1, "REGISTRO BACKUP DEI DATI"), registro(2, "REGISTRO AGGIORNAMENTI PASSWORD")}};
}

// A link table: ID, the linked row's IDUNICO as text, SELEZIONATO.
TTabella Legami(const char* collegato) {
  // The name serves both as the second field and as the end of the key. Legami("IDSOGGETTO") gives
  // the key "ID;IDSOGGETTO", which allows one row for each pair. TCampo keeps only the pointer, so
  // the text must outlive the layout, as a literal does.
  return {{{"ID", kIntero}, {collegato, kTesto, 20}, {"SELEZIONATO", kFlag}},
          {Primario(std::string("ID;") + collegato)},
          {}};
}

// TIPO is part of the key, so one ID can link the same IDSOFTWARE once under each TIPO.
TTabella LegamiHardwareSoftware() {
  return {{{"ID", kIntero}, {"TIPO", kIntero}, {"IDSOFTWARE", kTesto, 20}, {"SELEZIONATO", kFlag}},
          {Primario("ID;TIPO;IDSOFTWARE")},
          {}};
}

// Four flags share one row for each pair of ID and IDSOGGETTO, so a subject selected in several
// ways still takes a single row.
TTabella LegamiBancheDati() {
  return {{{"ID", kIntero},
           {"IDSOGGETTO", kTesto, 20},
           {"SELEZIONATOL", kFlag},
           {"SELEZIONATOM", kFlag},
           {"SELEZIONATOI", kFlag},
           {"SELEZIONATOC", kFlag}},
          {Primario("ID;IDSOGGETTO")},
          {}};
}

// The comparison is exact, including case. RISCHI has no entry because CreaTabellaPratica handles
// it before calling here.
TTabella Tabella(const std::string& name) {
  if (name == "DATI") return Dati();
  if (name == "SOGGETTI" || name == "MULTIPLI") return Soggetti();
  if (name == "LUOGHI") return Luoghi();
  if (name == "SOFTWARE") return Software();
  if (name == "HARDWARE") return Hardware();
  if (name == "BANCHEDATI") return BancheDati();
  if (name == "FORMAZIONE") return Formazione();
  if (name == "SCADENZARIO") return Scadenzario();
  // These are table names. All four tables link through a field called IDRISCHIO, whatever their
  // own name suggests.
  if (name == "IDSOFTWARE" || name == "IDSOGGETTI" || name == "IDLUOGHI" || name == "IDHARDWARE")
    return Legami("IDRISCHIO");
  if (name == "IDFORMAZIONE") return Legami("IDSOGGETTO");
  if (name == "IDHARDWARESW") return LegamiHardwareSoftware();
  if (name == "IDBANCHEDATI") return LegamiBancheDati();
  // A name added to kTabellePratica needs a case above, or CreaDatabasePratica stops at it with
  // this exception.
  throw platform::Exception("Tabella della pratica sconosciuta: " + name);
}

// Only names the table; nothing is created on disk yet. The session is attached by name, so it
// must already have its name when this is called.
std::unique_ptr<arca::TArcaTable> NuovaTabella(const std::string& folder,
                                               arca::TArcaSession& session,
                                               const std::string& tableName) {
  auto table = std::make_unique<arca::TArcaTable>();
  table->SetSessionName(session.SessionName());
  table->SetDatabaseName(folder);
  table->SetTableName(tableName);
  return table;
}

// The common settings of the practice tables: version 1.0, default locale, index pages of 4096
// bytes, BLOB blocks of 512 bytes, not encrypted, no full-text index.
void CreaConImpostazioniComuni(arca::TArcaTable& table) {
  table.CreateTable(0, 1, 0);
}

// RISCHI: the archive's layout with ID after its fourth field.
void CreaRischi(const std::string& folder, arca::TArcaSession& session) {
  arca::TArcaTable archivio;
  // Opened only to read its layout; no row is copied from the archive.
  ApriTabellaDB(archivio, nullptr, cSystemPath, "RISCHI", "", false, false);
  archivio.FieldDefs().Update();
  archivio.IndexDefs().Update();
  auto table = NuovaTabella(folder, session, "RISCHI");
  arca::TArcaFieldDefs& fields = table->FieldDefs();
  fields.Clear();
  for (int32_t i = 0; i < archivio.FieldDefs().Count(); ++i)
    fields.AddFieldDef()->Assign(archivio.FieldDefs().Items(i));
  // Positions count from 0, so 4 is the fifth place: fields 0 to 3 stay where they are and the
  // archive's former field 4 becomes field 5. The insertion has to follow the copying loop, which
  // fills the list in order.
  fields.Insert(4, "ID", platform::ftInteger);
  // The archive's indexes are copied as they stand, so the inserted ID is not added to their keys.
  arca::TArcaIndexDefs& indexes = table->IndexDefs();
  indexes.Clear();
  for (int32_t i = 0; i < archivio.IndexDefs().Count(); ++i)
    indexes.AddIndexDef()->Assign(archivio.IndexDefs().Items(i));
  archivio.Close();
  CreaConImpostazioniComuni(*table);
}

// Works in two stages, because rows can be appended only once the table exists: the definitions
// are filled in and the table created, then it is opened for the starting rows.
void Crea(const std::string& folder, arca::TArcaSession& session, const std::string& tableName,
          const TTabella& layout) {
  auto table = NuovaTabella(folder, session, tableName);
  table->FieldDefs().Clear();
  for (const TCampo& campo : layout.Campi)
    table->FieldDefs().Add(campo.Nome, campo.Tipo, campo.Size);
  table->IndexDefs().Clear();
  for (const TIndice& indice : layout.Indici)
    table->IndexDefs().Add(indice.Nome, indice.Campi, indice.Opzioni);
  CreaConImpostazioniComuni(*table);
  // Most layouts have no rows, and for them the table need not be opened at all.
  if (layout.Righe.empty()) return;
  table->Open();
  // The names in a row must be fields of the same layout. Fields a row does not name are not
  // assigned here, which is how IDUNICO is left to the engine.
  for (const TRiga& riga : layout.Righe) {
    table->Append();
    for (const auto& [campo, valore] : riga) table->FieldByName(campo)->SetAsVariant(valore);
    table->Post();
  }
  table->Close();
}

}  // namespace

// Calls Soggetti directly instead of going through Tabella, so the table name is not checked and
// simply becomes the name of the new table.
void CreaTabellaSOGGETTI(const std::string& folder, arca::TArcaSession& session,
                         const std::string& tableName) {
  Crea(folder, session, tableName, Soggetti());
}

void CreaTabellaPratica(const std::string& folder, arca::TArcaSession& session,
                        const std::string& tableName) {
  // This test must come before the call of Tabella, which would raise on RISCHI.
  if (tableName == "RISCHI") return CreaRischi(folder, session);
  // The layout is looked up before Crea starts, so an unknown name raises without leaving a table
  // behind.
  Crea(folder, session, tableName, Tabella(tableName));
}

void CreaDatabasePratica(const std::string& folder) {
  // A local object without an owner, so it is destroyed on leaving the function, also when a table
  // raises.
  arca::TArcaSession session(nullptr);
  // The name must be set before the loop, because NuovaTabella ties each table to the session
  // through it.
  session.SetSessionName("Session_RoutFile");
  session.SetPrivateDir(cTempPath);
  session.Open();
  for (const char* tableName : kTabellePratica) CreaTabellaPratica(folder, session, tableName);
  session.Close();
}

}  // namespace tessaro

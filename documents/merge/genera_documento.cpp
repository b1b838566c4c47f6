/*
 * Merges a template with the driving table into one document that is then saved and opened. The
 * template is loaded into the shared text control and also saved as a temporary copy; each key of
 * each qualifying record then gives one merged copy, the first in the text already loaded and the
 * later ones appended from the temporary file. Every copy has its fields filled before the next is
 * appended. Tags, logo and missing-data marks are handled once, over the finished text. A guard
 * object undoes the side effects on every way out.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "dbengine/components/arca_table.h"
#include "documents/merge/ambiente_stampa.h"
#include "documents/merge/markup_formatting.h"
#include "documents/merge/merge_output.h"
#include "documents/merge/merge_records.h"
#include "documents/merge/merge_tables.h"
#include "documents/merge/practice_lists.h"
#include "documents/merge/role_lists.h"
#include "documents/merge/stampa_documenti.h"
#include "documents/merge/subject_blocks.h"
#include "documents/text/text_control_routines.h"
#include "platform/data/field.h"
#include "platform/text/text_control.h"
#include "platform/ui/hour_glass.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

constexpr const char* kDataContratto = "REGISTROTRATTAMENTI.DATACONTRATTO";
constexpr const char* kOggettoContratto = "REGISTROTRATTAMENTI.OGGETTOCONTRATTO";

// What the merge restores whatever happens: the driving table's master fields, the temporary
// copy of the template and the working folder.
class TRipristinoStampa {
 public:
  // The master fields are saved by the initialiser before the body empties them, so the order
  // matters: without the master link the merge can walk the driving table beyond the rows of the
  // current master record.
  TRipristinoStampa(arca::TArcaTable& table, std::string copy, std::string workingFolder)
      : FTable(table),
        FMasterFields(table.MasterFields()),
        FCopy(std::move(copy)),
        FWorkingFolder(std::move(workingFolder)) {
    FTable.SetMasterFields({});
  }
  // Runs on success, failed load and exception alike. An exception leaving a destructor would end
  // the program, so one from the table is swallowed and the working folder is still restored.
  ~TRipristinoStampa() {
    QFile::remove(QString::fromStdString(FCopy));
    try {
      FTable.SetMasterFields(FMasterFields);
    } catch (const std::exception&) {
      // The table closed meanwhile; it takes its master fields again when it reopens.
    }
    if (!FWorkingFolder.empty()) QDir::setCurrent(QString::fromStdString(FWorkingFolder));
  }

 private:
  arca::TArcaTable& FTable;
  std::string FMasterFields;
  std::string FCopy;
  std::string FWorkingFolder;
};

// Template fields name the table BANCHEDATI as REGISTROTRATTAMENTI, so its field DESCRIZIONE
// becomes the variable "REGISTROTRATTAMENTI.DESCRIZIONE". The comparison ignores case; other names
// pass unchanged.
std::string NomeVariabileTabella(const arca::TArcaTable& table) {
  return QString::fromStdString(table.TableName()).toUpper() == "BANCHEDATI" ? "REGISTROTRATTAMENTI"
                                                                             : table.TableName();
}

class TGeneratore {
 public:
  // ArcaTableTEMP is dereferenced here and must not be null. FBlocchi keeps the address of
  // FTabella, which is therefore declared before it.
  explicit TGeneratore(TStampaDocumenti& stampa)
      : FStampa(stampa),
        FTX(AmbienteStampa().TX()),
        FGuida(*stampa.ArcaTableTEMP),
        FBlocchi{stampa.fPraticaForm.SessionName, stampa.fPraticaForm.cArchivioPath, &FTabella,
                 &FGuida, stampa.lFormShow} {}

  // The copies of the template, one per key of each qualifying record.
  void Copie(const std::string& copy) {
    const TChiaveStampa chiave = ChiaveStampa(FStampa.cCampoId);
    for (FGuida.First(); !FGuida.Eof(); FGuida.Next()) {
      if (!RecordDaStampare(FGuida, chiave.cCampoId, FStampa.lStampaPadreZero, FStampate)) continue;
      for (const std::string& key : ChiaviRecord(FGuida, chiave)) Copia(chiave, key, copy);
    }
  }

  // Moves the work table FTabella onto DATI and reads its first record.
  std::string RagioneSociale() {
    ApriTabellaStampa(FTabella, FBlocchi.SessionName, FBlocchi.Folder, "DATI");
    FTabella.First();
    return TestoCampo(FTabella, "RAGIONESOCIALE");
  }

 private:
  void Copia(const TChiaveStampa& chiave, const std::string& key, const std::string& copy) {
    TVariabiliStampa& variabili = FStampa.Variabili;
    // Without a key field the subjects are compiled for number 0 and no key is remembered, so
    // repeated records are not filtered out.
    if (chiave.cCampoId.empty()) {
      CompilaSoggetti(FBlocchi, 0, variabili);
    } else {
      // The key is remembered whole, before any split, because RecordDaStampare compares whole key
      // texts.
      FStampate.push_back(key);
      std::vector<std::string> pieces{key};
      const bool contratto = chiave.cCampoId == kCampoResponsabili;
      const std::string text = TestoCampo(FGuida, kCampoResponsabili);
      // A CR LF or a tab in the field shows that its keys carry contract data separated by tabs.
      // The key "7\tA\tB" gives subject 7, contract date A and object B; a plain "7;9" gives two
      // keys without such data.
      const bool contrattoDati = contratto && (text.find("\r\n") != std::string::npos ||
                                               text.find('\t') != std::string::npos);
      if (contrattoDati) pieces = Dividi(key, "\t");
      // Dividi returns at least one piece, so the first can be read without a check; a text that
      // is no integer gives 0.
      const int32_t k = InteroTollerante(pieces[0]);
      CompilaSoggetti(FBlocchi, k, variabili);
      CompilaIncarichi(FBlocchi.SessionName, FBlocchi.Folder, k, variabili);
      if (contratto) {
        // A piece that is absent or empty gives the missing-data mark, which EvidenziaDatiMancanti
        // can later find.
        const auto piece = [&](std::size_t n) {
          return contrattoDati && n < pieces.size() && !pieces[n].empty() ? pieces[n]
                                                                          : kDatiMancanti;
        };
        variabili.Aggiungi(kDataContratto, piece(1));
        variabili.Aggiungi(kOggettoContratto, piece(2));
      }
    }
    variabili.Aggiungi("SELEZIONA-TRATTAMENTI", FStampa.cSelezionaTrattamenti);
    CompilaElenchi({FBlocchi.SessionName, FBlocchi.Folder}, variabili);
    const std::string table = NomeVariabileTabella(FGuida);
    for (int32_t i = 0; i < FGuida.FieldCount(); ++i) {
      const platform::TField* field = FGuida.Fields()[i];
      variabili.Aggiungi(table + "." + field->FieldName(), field->Text());
    }
    // The first copy uses the template already loaded. From the second on, a form feed goes in at
    // the end and the saved copy is loaded; the 1 is subtracted because the character count
    // includes the document's closing paragraph separator.
    if (++FCopie > 1) {
      InserisciTesto(FTX, "\f", static_cast<int32_t>(FTX.Document().characterCount() - 1));
      FTX.Load(copy, 0, platform::tfNative, true);
    }
    // Names and values are parallel lists matched by index. They are replaced now, since fields
    // left over would take the values of the next record.
    for (std::size_t i = 0; i < variabili.sVariabili.size(); ++i)
      SostituisciCampo(FTX, variabili.sVariabili[i], variabili.sValori[i]);
  }

  TStampaDocumenti& FStampa;
  platform::TTextControl& FTX;
  arca::TArcaTable& FGuida;
  arca::TArcaTable FTabella;
  TBlocchiSoggetti FBlocchi;
  // Grows during the walk, so a key printed for one record holds back a later record with the same
  // key text.
  std::vector<std::string> FStampate;
  int FCopie = 0;
};

}  // namespace

std::string GeneraDocumento(TStampaDocumenti& stampa) {
  platform::THourGlass hourGlass;
  IAmbienteStampa& ambiente = AmbienteStampa();
  const TImpostazioniStampa impostazioni = ambiente.Impostazioni();
  platform::TTextControl& tx = ambiente.TX();
  const std::string fileName =
      QFileInfo(QString::fromStdString(stampa.cTestoBase)).fileName().toStdString();
  const std::string copy = QDir(QString::fromStdString(impostazioni.cTempPath))
                               .filePath(QString::fromStdString("TEMP" + fileName))
                               .toStdString();
  // Built before the template is loaded and outside the try, so that the restoring also covers a
  // failed load and comes after the error message.
  TRipristinoStampa ripristino(*stampa.ArcaTableTEMP, copy, impostazioni.cBinPath);
  try {
    PreparaTX(tx, tx, tx, true);
    TPageRecord pageRecord;
    if (!CaricaDocumentoTX(stampa.cTestoBase, platform::tfNative, false, ambiente.MainForm(), tx,
                           false, pageRecord))
      return {};
    // Copies after the first come from this copy of the template (in the control's own format,
    // which keeps tables and every formatting as they are).
    tx.Save(copy, 0, platform::tfNative, false);
    TGeneratore generatore(stampa);
    generatore.Copie(copy);
    // Follows the copies because values put in by the merge can carry tags too, and one pass then
    // serves all the copies.
    ApplicaFormattazione(tx);
    if (impostazioni.lEdizioneCorbeno) EvidenziaDatiMancanti(tx);
    const std::string path = ambiente.NomeFileDocumento(
        BaseNomeDocumento(impostazioni, generatore.RagioneSociale(), stampa.cTestoBase),
        EstensioneDocumento(impostazioni.nTipoWP));
    // The page record received by the load is handed on to the save.
    SalvaDocumentoTX(path, 0, ambiente.MainForm(), pageRecord, false, tx);
    ApriDocumentoStampato(impostazioni, path);
    return path;
  } catch (const std::exception& e) {
    platform::MostraErrore("Errore durante la stampa del documento " + fileName + "\r\n" +
                           e.what());
    return {};
  }
}

}  // namespace tessaro

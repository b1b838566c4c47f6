/*
 * Brings the ticked kinds of data from another practice's folder into the open one. Importa calls
 * SalvaTabelleForm, then CopiaTabella once per ticked box, has the subjects' course and activity
 * rows completed and refreshes the practice's tables. CopiaTabella works on table objects of its
 * own and recognises the kind of data by a field that the target has, not by the table name.
 * Subjects go before activities, so that a new activity also gets rights rows for the subjects
 * just copied.
 */
#include "app/practice_copy/copia_dati_form.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/practice/subjects.h"
#include "app/tables/table_routines.h"
#include "platform/data/field.h"
#include "platform/ui/hour_glass.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

// PADRE of the RISCHI rows that a copied subject is linked to.
constexpr int kCategoriaSoggetti = 2;

// The key as text, the form in which IDRISCHIO and IDSOGGETTO are assigned.
std::string Chiave(const arca::TArcaTable& table) {
  return table.FieldByName("IDUNICO")->AsString();
}

}  // namespace

TCopiaDatiForm::TCopiaDatiForm(TTabellePratica& fPraticaForm, std::string cSourceDir,
                               QWidget* parent)
    : QDialog(parent), FPratica(fPraticaForm), FSourceDir(std::move(cSourceDir)) {
  setObjectName("CopiaDatiForm");
  setWindowTitle("Copia dati da altro documento");
  cxCheckBoxSOGGETTI = new QCheckBox("Soggetti", this);
  cxCheckBoxFORMAZIONE = new QCheckBox("Formazione e corsi aziendali", this);
  cxCheckBoxBANCHEDATI = new QCheckBox(QString::fromUtf8("Registro attività trattamento"), this);
  btnImporta = new QPushButton("Importa", this);
  btnAnnulla = new QPushButton("Annulla", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnImporta);
  buttons->addWidget(btnAnnulla);
  auto* layout = new QVBoxLayout(this);
  for (QCheckBox* box : {cxCheckBoxSOGGETTI, cxCheckBoxFORMAZIONE, cxCheckBoxBANCHEDATI})
    layout->addWidget(box);
  layout->addLayout(buttons);
  connect(btnImporta, &QPushButton::clicked, this, [this] { Importa(); });
  connect(btnAnnulla, &QPushButton::clicked, this, &QDialog::reject);
}

void TCopiaDatiForm::CopiaTabella(const std::string& tableName) {
  const std::string folder = FPratica.ArcaTableDATI->DatabaseName();
  arca::TArcaTable target, source;
  // The target is opened in the practice's session, the source without one and from its own
  // folder.
  ApriTabellaDB(target, FPratica.ArcaSessionPRATICA, folder, tableName, "", false, false);
  ApriTabellaDB(source, nullptr, FSourceDir, tableName, "", false, false);
  // Opens a table of the practice for appending links or reading subjects; the caller owns it
  // through the returned pointer.
  const auto linkTable = [&](const char* name) {
    auto table = std::make_unique<arca::TArcaTable>();
    ApriTabellaDB(*table, FPratica.ArcaSessionPRATICA, folder, name, "", false, false);
    return table;
  };
  if (target.FindField("RAGIONESOCIALE") != nullptr) {
    const auto links = linkTable("IDSOGGETTI");
    arca::TArcaTable& rischi = *FPratica.ArcaTableRISCHI;
    for (source.First(); !source.Eof(); source.Next()) {
      const platform::TVariant name(source.FieldByName("RAGIONESOCIALE")->AsString());
      // Case is ignored, so "ROSSI SRL" is skipped when the practice has "Rossi Srl". The target
      // grows during the loop, so a name that occurs twice in the source is copied once.
      if (target.Locate("RAGIONESOCIALE", name, platform::loCaseInsensitive)) continue;
      CopiaCampi(source, target, true, true);
      // RISCHI is the practice's own table, so its position is kept and restored after the scan.
      // An empty table has no position to keep, and the blank bookmark is then not used.
      const platform::TBookmark current =
          rischi.IsEmpty() ? platform::TBookmark{} : rischi.GetBookmark();
      for (rischi.First(); !rischi.Eof(); rischi.Next()) {
        if (rischi.FieldByName("PADRE")->AsInteger() != kCategoriaSoggetti) continue;
        links->Append();
        // Relies on the target still standing on the subject just copied.
        links->FieldByName("ID")->SetAsInteger(target.FieldByName("IDUNICO")->AsInteger());
        links->FieldByName("IDRISCHIO")->SetAsString(Chiave(rischi));
        links->FieldByName("SELEZIONATO")->SetAsBoolean(true);
        links->Post();
      }
      if (!current.empty()) rischi.GotoBookmark(current);
    }
  } else if (target.FindField("NATURADATI") != nullptr) {
    const auto links = linkTable("IDBANCHEDATI");
    const auto soggetti = linkTable("SOGGETTI");
    for (source.First(); !source.Eof(); source.Next()) {
      CopiaCampi(source, target, true, true);
      // One row per subject of the practice, with all four rights off: three copied activities and
      // four subjects make twelve rows.
      for (soggetti->First(); !soggetti->Eof(); soggetti->Next()) {
        links->Append();
        links->FieldByName("ID")->SetAsInteger(target.FieldByName("IDUNICO")->AsInteger());
        links->FieldByName("IDSOGGETTO")->SetAsString(Chiave(*soggetti));
        for (const char* right : {"SELEZIONATOL", "SELEZIONATOM", "SELEZIONATOI", "SELEZIONATOC"})
          links->FieldByName(right)->SetAsBoolean(false);
        links->Post();
      }
    }
  } else if (target.FindField("VALUTAZIONERISCHIO") != nullptr) {
    for (source.First(); !source.Eof(); source.Next()) {
      // Rows with PADRE 0 or less are passed over.
      if (source.FieldByName("PADRE")->AsInteger() <= 0) continue;
      const platform::TVariant title(source.FieldByName("TITOLO")->AsString());
      // Without search options the title must match in case too, unlike the subjects' names.
      if (!target.Locate("TITOLO", title, {})) CopiaCampi(source, target, true, true);
    }
  }
}

void TCopiaDatiForm::Importa() {
  SalvaTabelleForm(FPratica, true);
  try {
    // Lives inside the try block, so the busy cursor is gone before either message appears.
    const platform::THourGlass hourGlass;
    const std::pair<QCheckBox*, const char*> tables[] = {{cxCheckBoxSOGGETTI, "SOGGETTI"},
                                                         {cxCheckBoxFORMAZIONE, "FORMAZIONE"},
                                                         {cxCheckBoxBANCHEDATI, "BANCHEDATI"}};
    for (const auto& [box, name] : tables)
      if (box->isChecked()) CopiaTabella(name);
    // New subjects and new activities both leave gaps in the rows that pair them, so either box
    // calls for the completion.
    if (cxCheckBoxSOGGETTI->isChecked() || cxCheckBoxBANCHEDATI->isChecked())
      RiallineaSoggettiFormazioneBancheDati(FPratica);
    // The copy wrote through other table objects; refreshing makes the practice's own tables show
    // the new rows.
    for (arca::TArcaTable* table : FPratica.TabellePrincipali()) table->Refresh();
    for (arca::TArcaTable* table : FPratica.TabelleCollegamenti()) table->Refresh();
  } catch (const std::exception& error) {
    platform::MostraErrore(error.what());
    accept();
    return;
  }
  platform::MostraInformazione("Operazione terminata");
  accept();
}

void CopiaDatiDaPratica(TTabellePratica& fPraticaForm, const std::string& cSourceDir) {
  TCopiaDatiForm form(fPraticaForm, cSourceDir);
  form.exec();
}

}  // namespace tessaro

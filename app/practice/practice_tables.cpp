/*
 * Creates the table components of one practice and opens and closes them as a set. Arrays that run
 * in parallel tie the parts together: one slot number selects the same table in FMain,
 * FMainSources and aTbPos, and one index pairs a link table in FLinks with its master in
 * FLinkMasters. ApriTutto opens the main tables before the links, and ChiudiTutto closes the links
 * first. The bookmarks that ChiudiTutto takes are used up by the next ApriTutto. BindEvents leads
 * the posts and deletes of both kinds of table to SegnaPraticaModificata.
 */
#include "app/practice/practice_tables.h"

#include <memory>

#include "app/practice/link_names.h"
#include "app/practice/risks.h"
#include "app/settings/settings_globals.h"
#include "app/tables/field_hooks.h"
#include "app/tables/table_routines.h"
#include "platform/data/field.h"

namespace tessaro {
TTabellePratica::TTabellePratica(const std::string& name) : TComponent(nullptr) {
  SetName(name);
  ArcaSessionPRATICA = new arca::TArcaSession(this);
  ArcaSessionPRATICA->SetSessionName("Session_" + name);
  ArcaSessionPRATICA->SetPrivateDir(cTempPath);
  FMain = {NuovaTabella("DATI", DataSourceDATI),
           NuovaTabella("SOGGETTI", DataSourceSOGGETTI),
           NuovaTabella("LUOGHI", DataSourceLUOGHI),
           NuovaTabella("SOFTWARE", DataSourceSOFTWARE),
           NuovaTabella("HARDWARE", DataSourceHARDWARE),
           NuovaTabella("BANCHEDATI", DataSourceBANCHEDATI),
           NuovaTabella("RISCHI", DataSourceRISCHI),
           NuovaTabella("FORMAZIONE", DataSourceFORMAZIONE),
           NuovaTabella("SCADENZARIO", DataSourceSCADENZARIO)};
  ArcaTableDATI = FMain[0];
  ArcaTableSOGGETTI = FMain[1];
  ArcaTableLUOGHI = FMain[2];
  ArcaTableSOFTWARE = FMain[3];
  ArcaTableHARDWARE = FMain[4];
  ArcaTableBANCHEDATI = FMain[5];
  ArcaTableRISCHI = FMain[6];
  ArcaTableFORMAZIONE = FMain[7];
  ArcaTableSCADENZARIO = FMain[8];
  // Must follow the filling of FMain: NuovaTabella sets these members through its reference
  // parameter, and before that they hold no valid pointer.
  FMainSources = {DataSourceDATI,     DataSourceSOGGETTI,   DataSourceLUOGHI,
                  DataSourceSOFTWARE, DataSourceHARDWARE,   DataSourceBANCHEDATI,
                  DataSourceRISCHI,   DataSourceFORMAZIONE, DataSourceSCADENZARIO};
  FLinks = {NuovaTabella("IDSOFTWARE", DataSourceIDSOFTWARE),
            NuovaTabella("IDHARDWARE", DataSourceIDHARDWARE),
            NuovaTabella("IDSOGGETTI", DataSourceIDSOGGETTI),
            NuovaTabella("IDLUOGHI", DataSourceIDLUOGHI),
            NuovaTabella("IDFORMAZIONE", DataSourceIDFORMAZIONE),
            NuovaTabella("IDHARDWARESW", DataSourceIDHARDWARESW),
            NuovaTabella("IDBANCHEDATI", DataSourceIDBANCHEDATI)};
  ArcaTableIDSOFTWARE = FLinks[0];
  ArcaTableIDHARDWARE = FLinks[1];
  ArcaTableIDSOGGETTI = FLinks[2];
  ArcaTableIDLUOGHI = FLinks[3];
  ArcaTableIDFORMAZIONE = FLinks[4];
  ArcaTableIDHARDWARESW = FLinks[5];
  ArcaTableIDBANCHEDATI = FLinks[6];
  // Same order as FLinks. DataSourceHARDWARE stands twice because IDHARDWARE (index 1) and
  // IDHARDWARESW (index 5) are both details of it.
  FLinkMasters = {DataSourceSOFTWARE,   DataSourceHARDWARE, DataSourceSOGGETTI,  DataSourceLUOGHI,
                  DataSourceFORMAZIONE, DataSourceHARDWARE, DataSourceBANCHEDATI};
}

TTabellePratica::~TTabellePratica() {
  // Details before masters, tables before their session.
  for (arca::TArcaTable* table : FLinks) table->Close();
  for (arca::TArcaTable* table : FMain) table->Close();
  ArcaSessionPRATICA->Close();
}

// The suffix gives all the names: "DATI" yields ArcaTableDATI, DataSourceDATI and the table name
// DATI. Both components are created with this object as owner.
arca::TArcaTable* TTabellePratica::NuovaTabella(const char* table, platform::TDataSource*& source) {
  auto* component = new arca::TArcaTable(this);
  component->SetName(std::string("ArcaTable") + table);
  component->SetTableName(table);
  source = new platform::TDataSource(this);
  source->SetName(std::string("DataSource") + table);
  source->SetDataSet(component);
  return component;
}

void TTabellePratica::BindEvents(arca::TArcaTable* table) {
  // The callback is tested when the event fires, so it may be assigned after the tables are open,
  // or left unset.
  const auto segna = [this](platform::TDataSet*) {
    if (SegnaPraticaModificata) SegnaPraticaModificata();
  };
  table->AfterPost = segna;
  table->AfterDelete = segna;
}

void TTabellePratica::ApriTabella(arca::TArcaTable* table, const std::string& folder, int slot) {
  ApriTabellaDB(*table, ArcaSessionPRATICA, folder, table->TableName(), "", false, false);
  // aTbPos is empty unless ChiudiTutto ran before, and a slot's bookmark is empty if its table had
  // no rows then.
  if (!aTbPos.empty() && !table->IsEmpty() && !aTbPos[size_t(slot)].empty()) {
    table->GotoBookmark(aTbPos[size_t(slot)]);
    aTbPos[size_t(slot)].clear();
  }
  // Handlers are matched by field name, so one loop serves all nine tables. A later test wins: a
  // memo field with one of the names below would get that name's OnGetText.
  for (int32_t i = 0; i < table->FieldCount(); ++i) {
    platform::TField* field = table->Fields()[i];
    const std::string& name = field->FieldName();
    if (field->DataType() == platform::ftMemo) field->OnGetText = TestoCampoMemo;
    if (name == "TIPOTABELLA") field->OnGetText = TestoTipoTabella;
    if (name == "NATURADATI") field->OnChange = CambioNaturaDati;
    if (name == "PROBABILITARISCHIO" || name == "ENTITADANNORISCHIO")
      field->OnChange = CalcolaValutazioneRischio;
    if (name == "VALUTAZIONERISCHIO") field->OnGetText = TestoCampoValutazioneRischio;
  }
  BindEvents(table);
  table->Refresh();
  // Ends the DisableControls that ChiudiTutto left in force across the closing.
  if (table->ControlsDisabled()) table->EnableControls();
}

void TTabellePratica::ApriTabellaCollegamenti(arca::TArcaTable* table, const std::string& folder,
                                              platform::TDataSource* master) {
  ApriTabellaDB(*table, ArcaSessionPRATICA, folder, table->TableName(), "", false, false);
  // The master link is set on the closed table and takes effect with the Open below.
  table->Close();
  table->SetMasterSource(master);
  table->SetMasterFields("IDUNICO");
  table->Open();
  for (const auto& [fieldName, lookup] : CampiCollegati()) {
    if (platform::TField* field = table->FindField(fieldName))
      field->OnGetText = [this, lookup](platform::TField* sender, std::string& text, bool) {
        text = TestoIdCollegato(*ArcaSessionPRATICA, *sender, lookup);
      };
  }
  BindEvents(table);
  table->Refresh();
  if (table->ControlsDisabled()) table->EnableControls();
}

void TTabellePratica::ApriTutto(const std::string& folder) {
  if (!ArcaSessionPRATICA->Active()) ArcaSessionPRATICA->Open();
  // Slot 0 keeps its data set; the other sources stay detached until all tables, links included,
  // are open and positioned.
  for (int slot = 1; slot < kSlotCount; ++slot) FMainSources[size_t(slot)]->SetDataSet(nullptr);
  for (int slot = 0; slot < kSlotCount; ++slot) ApriTabella(FMain[size_t(slot)], folder, slot);
  for (size_t i = 0; i < FLinks.size(); ++i)
    ApriTabellaCollegamenti(FLinks[i], folder, FLinkMasters[i]);
  // Drops bookmarks that were not used, such as that of a table now empty, so no later opening
  // sees them.
  aTbPos.clear();
  // FORMAZIONE, BANCHEDATI, RISCHI, SOFTWARE, HARDWARE, LUOGHI, SOGGETTI, SCADENZARIO.
  for (int slot : {7, 5, 6, 3, 4, 2, 1, 8})
    FMainSources[size_t(slot)]->SetDataSet(FMain[size_t(slot)]);
}

void TTabellePratica::ChiudiTutto() {
  // Has to come first, while the tables are still open and can post.
  SalvaTabelleForm(*this, true);
  aTbPos.assign(kSlotCount, {});
  for (arca::TArcaTable* table : FLinks) table->Close();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    arca::TArcaTable* table = FMain[size_t(slot)];
    // The bookmark must be taken before Close; a closed or empty table leaves its slot empty.
    if (table->Active() && !table->IsEmpty()) aTbPos[size_t(slot)] = table->GetBookmark();
    if (!table->ControlsDisabled()) table->DisableControls();
    table->Close();
  }
  if (ArcaSessionPRATICA->Active()) ArcaSessionPRATICA->Close();
}

}  // namespace tessaro

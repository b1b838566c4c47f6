// TTabellePratica: the data of one open practice. It owns the practice's session, the nine main
// tables with their data sources (slots 0 to 8, each on its primary index) and the seven link
// tables, each a detail of its main table whose IDUNICO it matches with its field ID. ApriTutto
// opens them all in the practice's work folder; ChiudiTutto posts, flushes and closes them and the
// session (so that the folder's files can be packed), remembering the current row of each main
// table, to which the next ApriTutto returns once.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/components/arca_session.h"
#include "dbengine/components/arca_table.h"
#include "platform/data/data_source.h"
#include "platform/rtl/component.h"

namespace tessaro {

class TTabellePratica : public platform::TComponent {
 public:
  static constexpr int kSlotCount = 9;

  // name: the owning window's component name, unique among open practices; the session is named
  // "Session_" + name. cTempPath is its private folder.
  explicit TTabellePratica(const std::string& name);
  ~TTabellePratica() override;

  arca::TArcaSession* ArcaSessionPRATICA;
  // Slot order.
  arca::TArcaTable *ArcaTableDATI, *ArcaTableSOGGETTI, *ArcaTableLUOGHI, *ArcaTableSOFTWARE,
      *ArcaTableHARDWARE, *ArcaTableBANCHEDATI, *ArcaTableRISCHI, *ArcaTableFORMAZIONE,
      *ArcaTableSCADENZARIO;
  platform::TDataSource *DataSourceDATI, *DataSourceSOGGETTI, *DataSourceLUOGHI,
      *DataSourceSOFTWARE, *DataSourceHARDWARE, *DataSourceBANCHEDATI, *DataSourceRISCHI,
      *DataSourceFORMAZIONE, *DataSourceSCADENZARIO;
  // Opening order.
  arca::TArcaTable *ArcaTableIDSOFTWARE, *ArcaTableIDHARDWARE, *ArcaTableIDSOGGETTI,
      *ArcaTableIDLUOGHI, *ArcaTableIDFORMAZIONE, *ArcaTableIDHARDWARESW, *ArcaTableIDBANCHEDATI;
  platform::TDataSource *DataSourceIDSOFTWARE, *DataSourceIDHARDWARE, *DataSourceIDSOGGETTI,
      *DataSourceIDLUOGHI, *DataSourceIDFORMAZIONE, *DataSourceIDHARDWARESW,
      *DataSourceIDBANCHEDATI;

  // One bookmark per slot while the tables are closed for a save; empty otherwise.
  std::vector<platform::TBookmark> aTbPos;

  // Called after every post and delete of one of these tables.
  std::function<void()> SegnaPraticaModificata;

  // The main tables in slot order, the link tables in opening order.
  const std::array<arca::TArcaTable*, kSlotCount>& TabellePrincipali() const { return FMain; }
  const std::array<arca::TArcaTable*, 7>& TabelleCollegamenti() const { return FLinks; }

  // Opens the session (when closed) and every table in the folder.
  void ApriTutto(const std::string& folder);
  // Posts pending edits and flushes every table, remembers the rows, closes tables and session.
  void ChiudiTutto();

 private:
  arca::TArcaTable* NuovaTabella(const char* table, platform::TDataSource*& source);
  void ApriTabella(arca::TArcaTable* table, const std::string& folder, int slot);
  void ApriTabellaCollegamenti(arca::TArcaTable* table, const std::string& folder,
                               platform::TDataSource* master);
  void BindEvents(arca::TArcaTable* table);

  std::array<arca::TArcaTable*, kSlotCount> FMain{};
  std::array<platform::TDataSource*, kSlotCount> FMainSources{};
  std::array<arca::TArcaTable*, 7> FLinks{};
  std::array<platform::TDataSource*, 7> FLinkMasters{};
};

}  // namespace tessaro

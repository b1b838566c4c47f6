// A practice window on the real tables: its own session (private folder cTempPath) in which it
// opens every practice table but MULTIPLI of its work folder, posts and closes them on ChiudiTutto,
// and deletes its work folder when it goes.
#pragma once

#include <QAction>
#include <memory>
#include <vector>

#include "app/practice/practice_window.h"
#include "app/schema/practice_schema.h"
#include "app/settings/settings_globals.h"
#include "app/shared/file_routines.h"
#include "app/tables/table_routines.h"
#include "dbengine/components/arca_session.h"
#include "dbengine/components/arca_table.h"

namespace tessaro {

class TPraticaSuTabelle : public TPraticaFormBase {
 public:
  explicit TPraticaSuTabelle(TMainForm& mainForm) : TPraticaFormBase(mainForm) {
    static int number = 0;
    ArcaSessionPRATICA.SetSessionName("Session_PraticaSuTabelle" + std::to_string(++number));
    for (const char* name : kTabellePratica)
      if (std::string(name) != "MULTIPLI") {
        Tabelle.push_back(std::make_unique<arca::TArcaTable>());
        Tabelle.back()->SetName(std::string("ArcaTable") + name);
      }
  }
  ~TPraticaSuTabelle() override {
    ChiudiTutto();
    EliminaCartella(cArchivioPath);
  }

  void InizializzaDocumento() override {
    ArcaSessionPRATICA.SetPrivateDir(cTempPath);
    ApriTutto();
  }
  void ApriTutto() override {
    ArcaSessionPRATICA.Open();
    size_t i = 0;
    for (const char* name : kTabellePratica)
      if (std::string(name) != "MULTIPLI")
        ApriTabellaDB(*Tabelle[i++], &ArcaSessionPRATICA, cArchivioPath, name, "", false, false);
  }
  void ChiudiTutto() override {
    for (auto& table : Tabelle) {
      SalvaTabella(*table);
      table->Close();
    }
    ArcaSessionPRATICA.Close();
  }
  void Trafficator(int) override {}
  void ActionStampaDocumentiExecute(QAction*) override {}
  void ImportaDatiDaVexoStudioTecnico() override {}
  int PaginaAttiva() const override { return 0; }

  arca::TArcaTable& Tabella(const std::string& name) {
    for (auto& table : Tabelle)
      if (table->TableName() == name) return *table;
    throw std::out_of_range(name);
  }

  arca::TArcaSession ArcaSessionPRATICA{nullptr};
  std::vector<std::unique_ptr<arca::TArcaTable>> Tabelle;

 protected:
  bool PuoChiudere() override { return true; }
};

}  // namespace tessaro

/*
 * Brings the tables of an existing practice up to the present layout. Each step first looks for
 * what it would add and does nothing when it is there, so running AggiornaPratica again is
 * harmless.
 */
#include "app/schema/practice_upgrades.h"

#include "app/schema/practice_schema.h"
#include "app/schema/table_upgrade.h"
#include "app/tables/table_routines.h"
#include "dbengine/components/arca_table.h"
#include "platform/data/field.h"

namespace tessaro {
namespace {

// The table is local, so it is gone before the caller goes on to alter BANCHEDATI.
bool HaCampo(const std::string& folder, arca::TArcaSession& session, const std::string& field) {
  arca::TArcaTable table;
  ApriTabellaDB(table, &session, folder, "BANCHEDATI", "", false, false);
  return table.FindField(field) != nullptr;
}

}  // namespace

void AggiornaStampeRegistro(const std::string& folder, arca::TArcaSession& session) {
  // This test also protects the user's choices: once the field exists, flags cleared later are not
  // set again.
  if (HaCampo(folder, session, "STAMPAANALISI")) return;
  const std::vector<std::string> flags = {"STAMPAANALISI", "STAMPAMISURE", "STAMPAINCARICATI"};
  AggiungiCampi(folder, "BANCHEDATI", flags, {"ftBoolean", "ftBoolean", "ftBoolean"},
                {"0", "0", "0"}, false, &session);
  arca::TArcaTable table;
  ApriTabellaDB(table, &session, folder, "BANCHEDATI", "", false, false);
  // The flags are not part of the primary key, so posting a row does not move it and the loop
  // meets each row once.
  for (table.First(); !table.Eof(); table.Next()) {
    table.Edit();
    for (const std::string& flag : flags) table.FieldByName(flag)->SetAsBoolean(true);
    table.Post();
  }
}

void AggiornaMultipli(const std::string& folder, arca::TArcaSession& session) {
  arca::TArcaTable table;
  table.SetSessionName(session.SessionName());
  table.SetDatabaseName(folder);
  table.SetTableName("MULTIPLI");
  if (!table.Exists()) CreaTabellaSOGGETTI(folder, session, "MULTIPLI");
}

void AggiornaDateRegistro(const std::string& folder, arca::TArcaSession& session) {
  // DATACREAZIONE stands for both fields: when it is present, DATALASTUPDATE is not looked for.
  if (HaCampo(folder, session, "DATACREAZIONE")) return;
  AggiungiCampi(folder, "BANCHEDATI", {"DATACREAZIONE", "DATALASTUPDATE"}, {"ftDate", "ftDate"},
                {"0", "0"}, false, &session);
}

void AggiornaPratica(const std::string& folder, arca::TArcaSession& session) {
  AggiornaStampeRegistro(folder, session);
  AggiornaMultipli(folder, session);
  AggiornaDateRegistro(folder, session);
}

}  // namespace tessaro

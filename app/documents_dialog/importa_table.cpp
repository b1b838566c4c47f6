/*
 * Sets up and removes the in-memory table of chosen subjects. Creation goes through the removal
 * routine first, which both points the component at the table and clears away an earlier one, so
 * creating it again loses the previous rows.
 */
#include "app/documents_dialog/importa_table.h"

namespace tessaro {

void CreaTabellaIMPORTA(arca::TArcaTable& ArcaTableIMPORTA) {
  EliminaTabellaIMPORTA(ArcaTableIMPORTA);
  arca::TArcaTable& table = ArcaTableIMPORTA;
  table.FieldDefs().Clear();
  table.FieldDefs().Add("RAGIONESOCIALE", platform::ftString, 100);
  table.FieldDefs().Add("IDUNICO", platform::ftAutoInc);
  table.FieldDefs().Add("INDIRIZZO", platform::ftString, 100);
  table.FieldDefs().Add("CAP", platform::ftString, 5);
  table.FieldDefs().Add("COMUNE", platform::ftString, 100);
  table.FieldDefs().Add("PROVINCIA", platform::ftString, 2);
  table.FieldDefs().Add("CODICEFISCALE", platform::ftString, 16);
  table.FieldDefs().Add("PARTITAIVA", platform::ftString, 11);
  table.FieldDefs().Add("SELEZIONATO", platform::ftBoolean);
  table.IndexDefs().Clear();
  // IDUNICO closes the key so that namesakes can coexist: two rows "ROSSI MARIO" numbered 1 and 2
  // have different keys, while the name alone would clash in a unique index.
  table.IndexDefs().Add("", "RAGIONESOCIALE;IDUNICO",
                        platform::ixPrimary | platform::ixUnique | platform::ixCaseInsensitive);
  table.IndexDefs().Add("CODINDEX", "IDUNICO", platform::ixUnique);
  table.CreateTable();
  table.Open();
}

void EliminaTabellaIMPORTA(arca::TArcaTable& ArcaTableIMPORTA) {
  // The component is closed before it is pointed at another table, and Exists and DeleteTable then
  // act on the name just set.
  ArcaTableIMPORTA.Close();
  ArcaTableIMPORTA.SetSessionName("");
  ArcaTableIMPORTA.SetDatabaseName("MEMORY");
  ArcaTableIMPORTA.SetTableName("IMPORTA");
  if (ArcaTableIMPORTA.Exists()) ArcaTableIMPORTA.DeleteTable();
}

}  // namespace tessaro

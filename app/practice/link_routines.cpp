/*
 * Opens private table components on the practice's data and uses them to create and copy link rows
 * without moving the window's cursors. Duplicating an entity takes three calls in a fixed order:
 * DuplicaCollegamenti while the original is current, DuplicaRigaCorrente, which makes the copy
 * current, then RiassegnaCollegamenti, which hands the parked links to the copy.
 */
#include "app/practice/link_routines.h"

#include <vector>

#include "platform/data/field.h"

namespace tessaro {
namespace {

// For SOFTWARE this gives IDSOFTWARE alone, for HARDWARE both IDHARDWARE and IDHARDWARESW.
std::vector<std::string> LinkTables(const arca::TArcaTable& entity) {
  std::vector<std::string> names{"ID" + entity.TableName()};
  if (entity.TableName() == "HARDWARE") names.push_back("IDHARDWARESW");
  return names;
}

}  // namespace

std::unique_ptr<arca::TArcaTable> TabellaSeparata(TTabellePratica& tabelle,
                                                  const std::string& table) {
  auto component = std::make_unique<arca::TArcaTable>(nullptr);
  component->SetSessionName(tabelle.ArcaSessionPRATICA->SessionName());
  component->SetDatabaseName(tabelle.ArcaTableDATI->DatabaseName());
  component->SetTableName(table);
  component->Open();
  return component;
}

void CreaCollegamentiRischi(TTabellePratica& tabelle, arca::TArcaTable& link, int32_t category) {
  auto risks = TabellaSeparata(tabelle, "RISCHI");
  for (risks->First(); !risks->Eof(); risks->Next()) {
    if (risks->FieldByName("PADRE")->AsInteger() != category) continue;
    // No ID is set in this loop: it relies on the link table being a detail of the new entity,
    // which must therefore be posted and current.
    link.Append();
    link.FieldByName("IDRISCHIO")->SetAsString(risks->FieldByName("IDUNICO")->AsString());
    link.FieldByName("SELEZIONATO")->SetAsBoolean(true);
    link.Post();
  }
  link.First();
}

void DuplicaCollegamenti(TTabellePratica& tabelle, arca::TArcaTable& entity) {
  const int32_t id = entity.FieldByName("IDUNICO")->AsInteger();
  for (const std::string& name : LinkTables(entity)) {
    auto source = TabellaSeparata(tabelle, name);
    // Reading and writing use two components, so an append does not move the reading cursor.
    auto target = TabellaSeparata(tabelle, name);
    source->SetRange({platform::TVariant(id)}, {platform::TVariant(id)});
    for (source->First(); !source->Eof(); source->Next()) {
      target->Append();
      for (int32_t i = 0; i < source->FieldCount(); ++i)
        target->Fields()[i]->AssignField(*source->Fields()[i]);
      // Replaces the ID just copied from the source, which also keeps the new row out of the range
      // being read.
      target->FieldByName("ID")->SetAsInteger(-1);
      target->Post();
    }
  }
}

void RiassegnaCollegamenti(TTabellePratica& tabelle, arca::TArcaTable& entity) {
  const int32_t id = entity.FieldByName("IDUNICO")->AsInteger();
  for (const std::string& name : LinkTables(entity)) {
    auto links = TabellaSeparata(tabelle, name);
    links->SetRange({platform::TVariant(int32_t(-1))}, {platform::TVariant(int32_t(-1))});
    // Giving a row its new ID takes it out of the range on -1, so the loop goes back to the first
    // remaining row each time; Next could skip rows.
    for (links->First(); !links->Eof(); links->First()) {
      links->Edit();
      links->FieldByName("ID")->SetAsInteger(id);
      links->Post();
    }
  }
}

void DuplicaRigaCorrente(arca::TArcaTable& table) {
  table.SetCopyOnAppend(true);
  try {
    table.Insert();
    table.Post();
  } catch (...) {
    // Left switched on, the flag would make later new rows of this table start as copies.
    table.SetCopyOnAppend(false);
    throw;
  }
  table.SetCopyOnAppend(false);
}

}  // namespace tessaro

// The engine's headers come before Qt's, whose "slots" macro they would meet.
#include "dbengine/components/arca_table.h"

#include "app/archive_editors/archive_tree.h"

#include <QTreeWidget>
#include <map>
#include <vector>

#include "app/settings/settings_globals.h"
#include "platform/data/field.h"

namespace tessaro {

std::unique_ptr<arca::TArcaTable> ApriTabellaArchivio(const char* name) {
  auto table = std::make_unique<arca::TArcaTable>();
  table->SetDatabaseName(cSystemPath);
  table->SetTableName(name);
  table->Open();
  return table;
}

int Intero(const arca::TArcaTable& table, const char* field) {
  return table.FieldByName(field)->AsInteger();
}

bool VaiA(arca::TArcaTable& table, int idUnico) {
  if (!table.IsEmpty() && Intero(table, "IDUNICO") == idUnico) return true;
  for (table.First(); !table.Eof(); table.Next())
    if (Intero(table, "IDUNICO") == idUnico) return true;
  return false;
}

void RiempiAlbero(QTreeWidget& tree, arca::TArcaTable& table, const char* captionField,
                  int current) {
  const QSignalBlocker blocker(tree);
  tree.clear();
  std::map<int, QTreeWidgetItem*> items;
  std::vector<std::pair<int, QTreeWidgetItem*>> parents;  // a parent may come later
  for (table.First(); !table.Eof(); table.Next()) {
    auto* item =
        new QTreeWidgetItem({QString::fromStdString(table.FieldByName(captionField)->AsString())});
    const int id = Intero(table, "IDUNICO");
    item->setData(0, Qt::UserRole, id);
    items[id] = item;
    parents.emplace_back(Intero(table, "PADRE"), item);
  }
  for (const auto& [parent, item] : parents) {
    const auto found = items.find(parent);
    if (parent != 0 && found != items.end())
      found->second->addChild(item);
    else
      tree.addTopLevelItem(item);
  }
  tree.expandAll();
  const auto selected = items.find(current);
  if (selected != items.end()) tree.setCurrentItem(selected->second);
}

}  // namespace tessaro

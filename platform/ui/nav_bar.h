// TNavBar: a navigation bar of groups, each a caption over its items (links) and, optionally, one
// control of its own below them. Items are numbered by their position in the bar's item list (the
// order they were added in), whatever group shows them; a click reports that number.
#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace platform {

class TNavBar : public QWidget {
  Q_OBJECT

 public:
  explicit TNavBar(QWidget* parent = nullptr);

  // Returns the group's number.
  int AddGroup(const std::string& name, const QString& caption);
  void SetGroupVisible(int group, bool visible);
  bool GroupVisible(int group) const;
  // Puts a control of the group below its items.
  void SetGroupControl(int group, QWidget* control);
  // Returns the item's position in the item list.
  int AddItem(int group, const std::string& name, const QString& caption);
  int ItemCount() const { return int(FItems.size()); }
  QPushButton* Item(int index) const { return FItems[size_t(index)].Button; }
  // The item is shown: its group is visible.
  bool ItemVisible(int index) const { return GroupVisible(FItems[size_t(index)].Group); }
  // Marks the item of the shown page.
  void SetSelected(int index);

 Q_SIGNALS:
  void LinkClicked(int index);

 private:
  struct TGroup {
    QWidget* Frame;
    QVBoxLayout* Items;
  };
  struct TItem {
    QPushButton* Button;
    int Group;
  };
  QVBoxLayout* FLayout;
  std::vector<TGroup> FGroups;
  std::vector<TItem> FItems;
};

}  // namespace platform

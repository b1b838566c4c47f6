/*
 * Builds a vertical stack of group frames, each with a title, a layout for its items and room for
 * a control, above a stretch that takes the spare height. AddGroup and AddItem return positions in
 * FGroups and FItems, which the other methods use directly as indexes, so a number must come from
 * the matching call. Qt parents own the widgets; the vectors only refer to them.
 */
#include "platform/ui/nav_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform {

TNavBar::TNavBar(QWidget* parent) : QWidget(parent), FLayout(new QVBoxLayout(this)) {
  FLayout->setContentsMargins(7, 6, 7, 6);
  FLayout->setSpacing(6);
  FLayout->addStretch(1);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Mid);
}

int TNavBar::AddGroup(const std::string& name, const QString& caption) {
  auto* frame = new QWidget(this);
  frame->setObjectName(QString::fromStdString(name));
  frame->setAutoFillBackground(true);
  frame->setBackgroundRole(QPalette::Base);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 6);
  layout->setSpacing(2);
  auto* title = new QLabel(caption, frame);
  title->setAutoFillBackground(true);
  title->setBackgroundRole(QPalette::Highlight);
  title->setForegroundRole(QPalette::HighlightedText);
  title->setContentsMargins(6, 4, 6, 4);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  auto* items = new QVBoxLayout;
  items->setContentsMargins(6, 0, 6, 0);
  items->setSpacing(0);
  layout->addLayout(items);
  // The last layout entry is the stretch, so the frame goes in before it to keep the groups packed
  // at the top.
  FLayout->insertWidget(FLayout->count() - 1, frame);
  FGroups.push_back({frame, items});
  return int(FGroups.size()) - 1;
}

void TNavBar::SetGroupVisible(int group, bool visible) {
  FGroups[size_t(group)].Frame->setVisible(visible);
}

bool TNavBar::GroupVisible(int group) const {
  // isHidden reports the group's own setting; isVisible would also be false while the bar itself
  // is not shown.
  return !FGroups[size_t(group)].Frame->isHidden();
}

void TNavBar::SetGroupControl(int group, QWidget* control) {
  auto* layout = static_cast<QVBoxLayout*>(FGroups[size_t(group)].Frame->layout());
  control->setParent(FGroups[size_t(group)].Frame);
  layout->addWidget(control, 1);
  // The group with a control takes over the spare height, so the stretch at the end gives up its
  // share.
  FLayout->setStretch(FLayout->indexOf(FGroups[size_t(group)].Frame), 1);
  FLayout->setStretch(FLayout->count() - 1, 0);
}

int TNavBar::AddItem(int group, const std::string& name, const QString& caption) {
  auto* button = new QPushButton(caption, FGroups[size_t(group)].Frame);
  button->setObjectName(QString::fromStdString(name));
  button->setFlat(true);
  button->setCheckable(true);
  button->setStyleSheet("text-align: left; padding: 3px 8px;");
  button->setCursor(Qt::PointingHandCursor);
  FGroups[size_t(group)].Items->addWidget(button);
  const int index = int(FItems.size());
  FItems.push_back({button, group});
  connect(button, &QPushButton::clicked, this, [this, index] { Q_EMIT LinkClicked(index); });
  return index;
}

void TNavBar::SetSelected(int index) {
  // A click toggles a checkable button by itself, so each button is set again; an index matching
  // none, such as -1, clears them all.
  for (size_t i = 0; i < FItems.size(); ++i) FItems[i].Button->setChecked(int(i) == index);
}

}  // namespace platform

// Data-aware editors. Each shows one field of its data source's current record and writes back
// what the user changes: the first change puts the dataset into edit state (an empty dataset into
// insert state), the value is written into the field when the editor is left or the record is
// posted. An editor whose value is "posted at once" posts the record right after writing it.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/data_link.h"
#include "platform/data/data_source.h"

namespace platform {

// The link of one editor: Show paints the field (null when there is none), Write stores the
// editor's value into it.
class TEditorLink {
 public:
  TEditorLink(TDataSource* source, const std::string& fieldName, std::function<void(TField*)> show,
              std::function<void(TField*)> write);
  TField* Field() const { return FLink.Field(); }
  // The user changed the value: edit state first (the editor's value survives it).
  void Changed(const std::function<void()>& keepValue);
  // Writes a pending change into the field; with post, posts the record afterwards.
  void Store(bool post);

 private:
  TFieldDataLink FLink;
  bool FShowing = false;
};

class TDBEdit : public QLineEdit {
 public:
  // upperCase: what is typed is shown and stored in upper case.
  TDBEdit(TDataSource* source, const std::string& fieldName, bool upperCase = false,
          QWidget* parent = nullptr);
  TEditorLink& Link() { return FLink; }

 private:
  TEditorLink FLink;
};

class TDBMemo : public QPlainTextEdit {
 public:
  TDBMemo(TDataSource* source, const std::string& fieldName, QWidget* parent = nullptr);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool FLoading = false;
  TEditorLink FLink;
};

// A null value shows unchecked.
class TDBCheckBox : public QCheckBox {
 public:
  TDBCheckBox(TDataSource* source, const std::string& fieldName, const QString& caption,
              QWidget* parent = nullptr);

 private:
  bool FLoading = false;
  TEditorLink FLink;
};

// One item per value; the value is posted at once.
class TDBComboBox : public QComboBox {
 public:
  TDBComboBox(TDataSource* source, const std::string& fieldName,
              std::vector<std::pair<int32_t, QString>> items, QWidget* parent = nullptr);

 private:
  bool FLoading = false;
  TEditorLink FLink;
};

// An integer bit set edited as a list of check boxes (bit 0 first) and shown as the ticked items
// joined by "; " (a single blank when none); posted at once.
class TDBCheckedList : public QToolButton {
 public:
  TDBCheckedList(TDataSource* source, const std::string& fieldName, std::vector<QString> items,
                 QWidget* parent = nullptr);
  // The item's check box (for tests and keyboard use).
  QAction* Item(int bit) const { return FItems[size_t(bit)]; }

 private:
  void ShowValue(int32_t value);
  std::vector<QAction*> FItems;
  bool FLoading = false;
  TEditorLink FLink;
};

}  // namespace platform

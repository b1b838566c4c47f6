/*
 * Connects Qt editor widgets to dataset fields through TEditorLink, which takes one callback that
 * paints the field and one that stores the widget's value. A user change goes to Changed, which
 * gets the dataset into edit state and marks the link modified; Store then has the pending value
 * written to the field and can post the record. In the editors other than TDBEdit, painting raises
 * the same Qt signal as a user change, so FLoading and FShowing mark the signals to be ignored.
 */
#include "platform/ui/db_controls.h"

#include <QMenu>

#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace platform {
namespace {

QString TextOf(TField* field) {
  return field != nullptr ? QString::fromStdString(field->Text()) : QString();
}

}  // namespace

TEditorLink::TEditorLink(TDataSource* source, const std::string& fieldName,
                         std::function<void(TField*)> show, std::function<void(TField*)> write) {
  FLink.OnDataChange = [this, show = std::move(show)] {
    FShowing = true;
    show(FLink.Field());
    FShowing = false;
  };
  FLink.OnUpdateData = [this, write = std::move(write)] { write(FLink.Field()); };
  FLink.OnActiveChange = [this] { FLink.Reset(); };
  FLink.SetDataSource(source);
  FLink.SetFieldName(fieldName);
}

// keepValue puts the user's value back into the widget after Edit has repainted it from the
// record. It runs with FShowing off, so an editor whose signal also fires on program changes must
// guard it with its own flag.
void TEditorLink::Changed(const std::function<void()>& keepValue) {
  if (FShowing || FLink.Field() == nullptr) return;
  if (!FLink.Editing()) {
    // Entering edit or insert state repaints the editor from the record: keep what was typed.
    FShowing = true;
    const bool editing = FLink.Edit();
    FShowing = false;
    if (!editing) return;
    keepValue();
  }
  FLink.SetModified();
}

void TEditorLink::Store(bool post) {
  if (!FLink.Active()) return;
  FLink.UpdateRecord();
  TDataSet* dataSet = FLink.DataSet();
  // Only an edit or insert state has something to post; a browsing dataset is left alone.
  if (post && (dataSet->State() == dsEdit || dataSet->State() == dsInsert)) dataSet->Post();
}

TDBEdit::TDBEdit(TDataSource* source, const std::string& fieldName, bool upperCase, QWidget* parent)
    : QLineEdit(parent),
      FLink(
          source, fieldName, [this](TField* field) { setText(TextOf(field)); },
          [this](TField* field) {
            if (field != nullptr) field->SetText(text().toStdString());
          }) {
  connect(this, &QLineEdit::textEdited, this, [this, upperCase](const QString& typed) {
    if (upperCase && typed != typed.toUpper()) {
      // setText moves the cursor to the end, so typing b between A and C would leave it at 3
      // instead of 2 without the restore. It does not emit textEdited, so the handler is not
      // entered again.
      const int position = cursorPosition();
      setText(typed.toUpper());
      setCursorPosition(position);
    }
    const QString value = text();
    FLink.Changed([this, value] { setText(value); });
  });
  connect(this, &QLineEdit::editingFinished, this, [this] { FLink.Store(false); });
}

TDBMemo::TDBMemo(TDataSource* source, const std::string& fieldName, QWidget* parent)
    : QPlainTextEdit(parent),
      FLink(
          source, fieldName,
          [this](TField* field) {
            FLoading = true;
            setPlainText(TextOf(field));
            FLoading = false;
          },
          [this](TField* field) {
            if (field != nullptr) field->SetAsString(toPlainText().toStdString());
          }) {
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // textChanged also fires for setPlainText, so text put in by the program has to be told apart
    // from typing.
    if (FLoading) return;
    const QString value = toPlainText();
    FLink.Changed([this, value] {
      FLoading = true;
      setPlainText(value);
      FLoading = false;
    });
  });
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  FLink.Store(false);
  QPlainTextEdit::focusOutEvent(event);
}

TDBCheckBox::TDBCheckBox(TDataSource* source, const std::string& fieldName, const QString& caption,
                         QWidget* parent)
    : QCheckBox(caption, parent),
      FLink(
          source, fieldName,
          [this](TField* field) {
            FLoading = true;
            setChecked(field != nullptr && !field->IsNull() && field->AsBoolean());
            FLoading = false;
          },
          [this](TField* field) {
            if (field != nullptr) field->SetAsBoolean(isChecked());
          }) {
  connect(this, &QCheckBox::toggled, this, [this](bool checked) {
    if (FLoading) return;
    FLink.Changed([this, checked] {
      FLoading = true;
      setChecked(checked);
      FLoading = false;
    });
    // The tick is written into the field at once, without waiting for the focus to leave, but the
    // record stays unposted.
    FLink.Store(false);
  });
}

TDBComboBox::TDBComboBox(TDataSource* source, const std::string& fieldName,
                         std::vector<std::pair<int32_t, QString>> items, QWidget* parent)
    : QComboBox(parent),
      FLink(
          source, fieldName,
          [this](TField* field) {
            FLoading = true;
            setCurrentIndex(field != nullptr && !field->IsNull() ? findData(field->AsInteger())
                                                                 : -1);
            FLoading = false;
          },
          [this](TField* field) {
            if (field == nullptr) return;
            // No selection is stored as null, matching the way a null field is shown.
            if (currentIndex() < 0)
              field->Clear();
            else
              field->SetAsInteger(currentData().toInt());
          }) {
  FLoading = true;
  for (const auto& [value, caption] : items) addItem(caption, value);
  // The link could not have found a value while the box was still empty, and the first item added
  // becomes current by itself. The field is therefore shown again; a null or a value without an
  // item gives -1, no selection.
  TField* field = FLink.Field();
  setCurrentIndex(field != nullptr && !field->IsNull() ? findData(field->AsInteger()) : -1);
  FLoading = false;
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (FLoading) return;
    FLink.Changed([this, index] {
      FLoading = true;
      setCurrentIndex(index);
      FLoading = false;
    });
    FLink.Store(true);
  });
}

TDBCheckedList::TDBCheckedList(TDataSource* source, const std::string& fieldName,
                               std::vector<QString> items, QWidget* parent)
    : QToolButton(parent),
      FLink(
          source, fieldName,
          [this](TField* field) {
            ShowValue(field != nullptr && !field->IsNull() ? field->AsInteger() : 0);
          },
          [this](TField* field) {
            int32_t value = 0;
            // Item n gives bit n: ticks on items 0 and 2 store 1 | 4 = 5. The int32_t value limits
            // the list to 32 items.
            for (size_t bit = 0; bit < FItems.size(); ++bit)
              if (FItems[bit]->isChecked()) value |= int32_t(1) << bit;
            if (field != nullptr) field->SetAsInteger(value);
          }) {
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto* menu = new QMenu(this);
  for (const QString& caption : items) {
    QAction* action = menu->addAction(caption);
    action->setCheckable(true);
    FItems.push_back(action);
    connect(action, &QAction::toggled, this, [this] {
      if (FLoading) return;
      // The ticks are copied before Changed, because entering edit state can repaint the boxes
      // from the record and lose the new tick.
      std::vector<bool> ticks;
      for (QAction* item : FItems) ticks.push_back(item->isChecked());
      FLink.Changed([this, ticks] {
        FLoading = true;
        for (size_t bit = 0; bit < FItems.size(); ++bit) FItems[bit]->setChecked(ticks[bit]);
        FLoading = false;
      });
      FLink.Store(true);
    });
  }
  setMenu(menu);
  ShowValue(FLink.Field() != nullptr && !FLink.Field()->IsNull() ? FLink.Field()->AsInteger() : 0);
}

// Setting a box emits toggled, so FLoading covers the loop. With items A, B and C, value 5 ticks A
// and C and the button reads "A; C".
void TDBCheckedList::ShowValue(int32_t value) {
  FLoading = true;
  QStringList ticked;
  for (size_t bit = 0; bit < FItems.size(); ++bit) {
    const bool on = (value & (int32_t(1) << bit)) != 0;
    FItems[bit]->setChecked(on);
    if (on) ticked << FItems[bit]->text();
  }
  setText(ticked.isEmpty() ? QStringLiteral(" ") : ticked.join(QStringLiteral("; ")));
  FLoading = false;
}

}  // namespace platform

// The engine's headers come before Qt's, whose "slots" macro they would meet.
#include "dbengine/components/arca_table.h"

#include "app/browser/db_browser_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/settings/settings_globals.h"
#include "platform/rtl/thousands_text.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {

// Builds a modal window that shows one engine table at a time in a grid, fed by a dataset model
// placed over the table component. The Apri button and the edit check box lead to the same
// routine, ApriTabella, which takes the file name from OpenDialog1 and the read-only state from
// the check box. Toggling the box therefore reopens the current file, and does nothing while no
// name is set. The table must exist before the model, which is built on it.
TDBBrowserForm::TDBBrowserForm() {
  setObjectName("DBBrowserForm");
  setWindowTitle("Database Browser");
  setModal(true);
  resize(800, 500);
  OpenDialog1.Filter = "DAT|*.DAT";
  OpenDialog1.DefaultExt = "DAT";
  ArcaTable1 = std::make_unique<arca::TArcaTable>();
  FModel = std::make_unique<platform::TDataSetTableModel>(*ArcaTable1);
  cxGrid1DBTableView1 = new QTableView(this);
  cxGrid1DBTableView1->setObjectName("cxGrid1DBTableView1");
  cxGrid1DBTableView1->setModel(FModel.get());
  cxButtonAPRI = new QPushButton("Apri", this);
  cxButtonAPRI->setObjectName("cxButtonAPRI");
  cxButtonCHIUDI = new QPushButton("Chiudi", this);
  cxButtonCHIUDI->setObjectName("cxButtonCHIUDI");
  cxCheckBoxMODIFICA = new QCheckBox("Consenti modifiche", this);
  cxCheckBoxMODIFICA->setObjectName("cxCheckBoxMODIFICA");
  connect(cxButtonAPRI, &QPushButton::clicked, this, [this] { cxButtonAPRIClick(); });
  connect(cxButtonCHIUDI, &QPushButton::clicked, this, &QDialog::reject);
  connect(cxCheckBoxMODIFICA, &QCheckBox::toggled, this, [this] {
    if (!OpenDialog1.FileName.empty()) ApriTabella();
  });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cxCheckBoxMODIFICA);
  buttons->addStretch();
  buttons->addWidget(cxButtonAPRI);
  buttons->addWidget(cxButtonCHIUDI);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(cxGrid1DBTableView1);
  layout->addLayout(buttons);
}

// The grid is a child widget, deleted by the base class only after FModel and ArcaTable1 are gone,
// so it lets go of the model here first.
TDBBrowserForm::~TDBBrowserForm() {
  cxGrid1DBTableView1->setModel(nullptr);
  ArcaTable1->Close();
}

void TDBBrowserForm::showEvent(QShowEvent* event) {
  // A folder set by the caller before exec wins; the data folder only fills an empty one.
  if (OpenDialog1.InitialDir.empty()) OpenDialog1.InitialDir = cDataPath;
  QDialog::showEvent(event);
}

void TDBBrowserForm::cxButtonAPRIClick() {
  if (const auto name = platform::Dialogs().OpenFileName(OpenDialog1)) OpenDialog1.FileName = *name;
  // After a cancelled dialog the earlier file, if there is one, is opened again.
  if (!OpenDialog1.FileName.empty()) ApriTabella();
}

void TDBBrowserForm::ApriTabella() {
  const std::string& fileName = OpenDialog1.FileName;
  try {
    // The read-only state and the table name are changed only while the table is closed.
    ArcaTable1->Close();
    FModel->Reset();
    ArcaTable1->SetReadOnly(!cxCheckBoxMODIFICA->isChecked());
    ArcaTable1->SetTableName(fileName);
    ArcaTable1->Open();
  } catch (const std::exception& error) {
    ArcaTable1->Close();
    FModel->Reset();
    platform::MostraErrore(error.what());
    return;
  }
  FModel->Reset();
  // The title shows the part after the last slash: "/dati/SOFTWARE.DAT" gives "SOFTWARE.DAT", and
  // a name without a slash is kept whole.
  const size_t slash = fileName.find_last_of('/');
  setWindowTitle(QString::fromStdString(
      "Database Browser [" + fileName.substr(slash == std::string::npos ? 0 : slash + 1) + " - " +
      platform::FormatThousands(ArcaTable1->RecordCount()) + " records]"));
}

bool MostraDatabaseBrowser(const std::string& folder) {
  TDBBrowserForm form;
  form.OpenDialog1.InitialDir = folder;
  form.exec();
  return form.lResult;
}

}  // namespace tessaro

/*
 * Fills a fixed two-column list from a snapshot of the system facts, taken once before the window
 * opens and not refreshed while it is shown; MostraInfoSistema gathers the facts and keeps the
 * dialog on its own stack for as long as exec runs.
 */
#include "online/system_info_form.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessaro {

TInfoSistemaForm::TInfoSistemaForm(const TInfoSistema& info) {
  setObjectName("InfoSistemaForm");
  setWindowTitle("Informazioni di sistema");
  setModal(true);
  Lista = new QTreeWidget(this);
  Lista->setObjectName("Lista");
  Lista->setColumnCount(2);
  Lista->setHeaderHidden(true);
  Lista->setRootIsDecorated(false);
  Lista->setSelectionBehavior(QAbstractItemView::SelectRows);
  Lista->setColumnWidth(0, 180);
  Lista->setColumnWidth(1, 300);
  // Naming the list as the item's parent both appends the row at the end and gives the list its
  // ownership, so the order of the calls below is the order on screen. An empty caption and value
  // make the blank row that separates the groups.
  const auto row = [this](const QString& caption, const std::string& value) {
    new QTreeWidgetItem(Lista, {caption, QString::fromStdString(value)});
  };
  const auto separator = [&row] { row("", ""); };
  row("Sistema operativo", TestoSistemaOperativo(info));
  row("Numero seriale", info.ProductId);
  separator();
  row("CPU", info.Cpu);
  row("Memoria totale", std::to_string(info.MemoriaTotaleMb) + " Mb.");
  row("Memoria disponibile", std::to_string(info.MemoriaDisponibileMb) + " Mb.");
  separator();
  row("Risoluzione schermo",
      std::to_string(info.LarghezzaSchermo) + " x " + std::to_string(info.AltezzaSchermo));
  separator();
  row("Internet Explorer", info.InternetExplorer);
  row("BDE", info.BDE);
  row("ADO", info.ADO);

  cxButtonCHIUDI = new QPushButton("Chiudi", this);
  cxButtonCHIUDI->setObjectName("cxButtonCHIUDI");
  connect(cxButtonCHIUDI, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Lista);
  layout->addWidget(cxButtonCHIUDI, 0, Qt::AlignRight);
  setFixedSize(520, 320);
}

void MostraInfoSistema() {
  TInfoSistemaForm form(LeggiInfoSistema());
  form.exec();
}

}  // namespace tessaro

// TInfoSistemaForm: "Informazioni di sistema", a fixed dialog listing the facts of
// online/system_info.h in two columns without headers, and "Chiudi" (also Esc).
#pragma once

#include <QDialog>

#include "online/system_info.h"

class QPushButton;
class QTreeWidget;

namespace tessaro {

class TInfoSistemaForm : public QDialog {
 public:
  explicit TInfoSistemaForm(const TInfoSistema& info);
  QTreeWidget* Lista = nullptr;
  QPushButton* cxButtonCHIUDI = nullptr;
};

// Shows the window modally with the running system's facts and frees it.
void MostraInfoSistema();

}  // namespace tessaro

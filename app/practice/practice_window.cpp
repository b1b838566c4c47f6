/*
 * Lowers nMdiChilds once per window: an accepted close does it and sets FChiusa, so neither a
 * further close event nor the destructor lowers it again.
 */
#include "app/practice/practice_window.h"

#include <QCloseEvent>

#include "app/main/main_form.h"

namespace tessaro {

TPraticaFormBase::TPraticaFormBase(TMainForm& mainForm) : FMainForm(mainForm) {
  ++FMainForm.nMdiChilds;
}

TPraticaFormBase::~TPraticaFormBase() {
  if (!FChiusa) --FMainForm.nMdiChilds;
}

void TPraticaFormBase::closeEvent(QCloseEvent* event) {
  if (FChiusa) return event->accept();
  if (!PuoChiudere()) return event->ignore();
  FChiusa = true;
  --FMainForm.nMdiChilds;
  event->accept();
}

}  // namespace tessaro

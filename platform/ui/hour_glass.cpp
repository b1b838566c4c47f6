/*
 * The constructor records whether a GUI application exists, so the destructor pops Qt's cursor
 * stack only after a matching push.
 */
#include "platform/ui/hour_glass.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform {

THourGlass::THourGlass() : FActive(qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
  if (FActive) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

THourGlass::~THourGlass() {
  if (FActive) QGuiApplication::restoreOverrideCursor();
}

}  // namespace platform

// Commands of a widget's context menu: each an action on the widget whose handler's error is
// shown in an error box instead of leaving the event loop.
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QString>
#include <QWidget>
#include <functional>

namespace platform {

// Adds the command to the widget's context menu (the widget shows its actions as that menu).
QAction* AggiungiComandoContestuale(QWidget& widget, const QString& caption,
                                    std::function<void()> handler,
                                    const QKeySequence& keys = QKeySequence());

}  // namespace platform

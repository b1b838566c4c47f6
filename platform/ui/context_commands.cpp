/*
 * Builds the menu from the widget's own action list, so each call adds one entry and no QMenu is
 * needed.
 */
#include "platform/ui/context_commands.h"

#include <exception>
#include <utility>

#include "platform/ui/message_boxes.h"

namespace platform {

QAction* AggiungiComandoContestuale(QWidget& widget, const QString& caption,
                                    std::function<void()> handler, const QKeySequence& keys) {
  widget.setContextMenuPolicy(Qt::ActionsContextMenu);
  // The widget owns the action and deletes it; callers don't.
  auto* action = new QAction(caption, &widget);
  if (!keys.isEmpty()) action->setShortcut(keys);
  // Only exceptions derived from std::exception are caught here.
  QObject::connect(action, &QAction::triggered, &widget, [handler = std::move(handler)] {
    try {
      handler();
    } catch (const std::exception& error) {
      MostraErrore(error.what());
    }
  });
  widget.addAction(action);
  return action;
}

}  // namespace platform

// Two small input behaviours of the room list window, each an event filter
// of its own so that the window keeps only its handlers.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>
#include <optional>

class QWidget;

namespace kivo {

// Dragging a window by its own background (where no control is) moves it:
// through the window system where it can, else by following the mouse.
class BackgroundDrag : public QObject {
  public:
    // Watches window; owned by it.
    explicit BackgroundDrag(QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* window_;
    std::optional<QPoint> dragOffset_;  // set while following the mouse
};

// Enter (or Return) on a widget does what a double-click on it does.
class EnterActivates : public QObject {
  public:
    // Watches widget; owned by it.
    EnterActivates(QWidget* widget, std::function<void()> activate);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> activate_;
};

}  // namespace kivo

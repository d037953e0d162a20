/*
 * Two event filters, each made a child of the widget it watches so that it is deleted along with
 * it. One moves a window dragged by its bare background; the other turns Return or Enter into a
 * callback.
 */
#include "app/window_input.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace kivo {

BackgroundDrag::BackgroundDrag(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
}

bool BackgroundDrag::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* press = static_cast<QMouseEvent*>(event);
            // Controls keep their clicks.
            if (press->button() != Qt::LeftButton ||
                window_->childAt(press->position().toPoint()) != nullptr) {
                return false;
            }
            press->accept();
            QWindow* handle = window_->windowHandle();
            // startSystemMove hands the drag to the window system. When there is no native window
            // or the system declines, the offset is kept instead: a frame at (100, 100) pressed at
            // (130, 110) keeps (30, 10), and a move to (200, 150) puts the window at (170, 140).
            if (handle == nullptr || !handle->startSystemMove()) {
                dragOffset_ =
                    press->globalPosition().toPoint() - window_->frameGeometry().topLeft();
            }
            return true;
        }
        case QEvent::MouseMove: {
            auto* move = static_cast<QMouseEvent*>(event);
            if (!dragOffset_ || !(move->buttons() & Qt::LeftButton)) {
                return false;
            }
            window_->move(move->globalPosition().toPoint() - *dragOffset_);
            move->accept();
            return true;
        }
        case QEvent::MouseButtonRelease:
            // Returning false lets the window still receive its own release.
            dragOffset_.reset();
            return false;
        default:
            return false;
    }
}

EnterActivates::EnterActivates(QWidget* widget, std::function<void()> activate)
    : QObject(widget), activate_(std::move(activate)) {
    widget->installEventFilter(this);
}

bool EnterActivates::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        return false;
    }
    // Both keys are consumed, so the widget itself never sees them; all other keys pass on.
    activate_();
    return true;
}

}  // namespace kivo

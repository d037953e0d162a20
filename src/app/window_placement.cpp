#include "app/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kivo {

void centreOnPrimaryScreen(QWidget& window, QSize outerSize) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window.move(screen.x() + (screen.width() - outerSize.width()) / 2,
                screen.y() + (screen.height() - outerSize.height()) / 2);
}

}  // namespace kivo

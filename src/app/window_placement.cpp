/*
 * Places top-level windows by their frame: it centres a window on the primary screen, reads a
 * window's position and client size, and restores a saved place only when the whole framed window
 * fits inside one screen's available area.
 */
#include "app/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kivo {

void centreOnPrimaryScreen(QWidget& window, QSize outerSize) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // With a 1920×1080 screen at (0, 0) and a 319×457 outer size, the frame's corner goes to (800,
    // 311); odd remainders round down.
    window.move(screen.x() + (screen.width() - outerSize.width()) / 2,
                screen.y() + (screen.height() - outerSize.height()) / 2);
}

WindowPlace placeOf(const QWidget& window) {
    const QPoint corner = window.pos();
    return {corner.x(), corner.y(), window.width(), window.height()};
}

bool restorePlace(QWidget& window, const std::optional<WindowPlace>& place, bool withSize) {
    if (!place) {
        return false;
    }
    const QSize size = withSize ? QSize(place->width, place->height) : window.size();
    // A size smaller than the window's minimum is refused before anything moves.
    if (size.width() < window.minimumWidth() || size.height() < window.minimumHeight()) {
        return false;
    }
    // The frame around the client area, as the window has it or (not shown
    // yet) as ordinary frames are.
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    const QMargins margins =
        window.isVisible()
            ? QMargins(client.left() - frame.left(), client.top() - frame.top(),
                       frame.right() - client.right(), frame.bottom() - client.bottom())
            : QMargins(3, 23, 3, 3);
    // The corner is the frame's, so only the right and bottom edges grow: a place (10, 20,
    // 313×431) with margins (3, 23, 3, 3) must fit as 319×457 at (10, 20). A window that straddles
    // two screens is refused.
    const QRect wanted = QRect(QPoint(place->x, place->y), size)
                             .marginsAdded(QMargins(0, 0, margins.left() + margins.right(),
                                                    margins.top() + margins.bottom()));
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(wanted)) {
            if (withSize) {
                window.resize(size);
            }
            window.move(place->x, place->y);
            return true;
        }
    }
    return false;
}

}  // namespace kivo

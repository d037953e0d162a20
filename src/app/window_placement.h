// Where the program's windows appear: centred at first, then where the user
// left them, when that still fits on a screen.
#pragma once

#include <QSize>
#include <optional>

#include "store/browser_state.h"

class QWidget;

namespace kivo {

// Moves window so that a frame of outerSize (the window with its border and
// title bar) stands in the middle of the primary screen.
void centreOnPrimaryScreen(QWidget& window, QSize outerSize);

// The window's place: its frame's top-left corner and its client size.
WindowPlace placeOf(const QWidget& window);
// Puts window where place says (and at its size when withSize) when the
// window, so placed, lies wholly on one of the screens there are now;
// answers whether it did. A window without a place stays where it is.
bool restorePlace(QWidget& window, const std::optional<WindowPlace>& place, bool withSize);

}  // namespace kivo

// Where the program's windows first appear.
#pragma once

#include <QSize>

class QWidget;

namespace kivo {

// Moves window so that a frame of outerSize (the window with its border and
// title bar) stands in the middle of the primary screen.
void centreOnPrimaryScreen(QWidget& window, QSize outerSize);

}  // namespace kivo

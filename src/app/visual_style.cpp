/*
 * Sets one application-wide look: the Fusion style, a palette built from one of three colour sets,
 * and a push-button style sheet drawn in the same colours. Each call sets style, palette and sheet
 * whole, so the last call wins.
 */
#include "app/visual_style.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace kivo {
namespace {

struct Scheme {
    QColor frame;      // window frames, borders and selection
    QColor face;       // button face and window background
    QColor highlight;  // selected rows
};

// Any number other than 1 or 3, including 0 or an out-of-range stored value, gets the same set as
// 2.
Scheme schemeFor(int scheme) {
    switch (scheme) {
        case 1:
            return {QColor(0, 84, 227), QColor(236, 233, 216), QColor(49, 106, 197)};
        case 3:
            return {QColor(165, 164, 189), QColor(224, 223, 227), QColor(178, 180, 191)};
        case 2:
        default:
            return {QColor(164, 185, 127), QColor(236, 233, 216), QColor(147, 160, 112)};
    }
}

}  // namespace

void applyVisualStyle(int scheme) {
    const Scheme colours = schemeFor(scheme);
    // Fusion draws the same everywhere, so the palette alone decides the look.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The palette is taken after setStyle, so the roles not set below keep Fusion's own values.
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, colours.face);
    palette.setColor(QPalette::Button, colours.face);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Highlight, colours.highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Mid, colours.frame);
    // darker(130) divides the frame colour's brightness by 1.3 to give the darker shade.
    palette.setColor(QPalette::Dark, colours.frame.darker(130));
    QApplication::setPalette(palette);
    // %1 is the frame colour, %2 the face and %3 the highlight: buttons shade from white down to
    // the face colour and turn flat face colour while pressed.
    qApp->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 3px;"
                       " padding: 4px; background: qlineargradient(x1:0, y1:0,"
                       " x2:0, y2:1, stop:0 #ffffff, stop:1 %2); }"
                       "QPushButton:hover { border-color: %3; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(colours.frame.name(), colours.face.name(), colours.highlight.name()));
}

}  // namespace kivo

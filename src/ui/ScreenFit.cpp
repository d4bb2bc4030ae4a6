/*
 * Caps a window's client size so that it and its frame fit the screen.
 */
#include "ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QSize SizeOnScreen(const QWidget* near, const QSize& wanted) {
    const QScreen* screen = near ? near->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    // Its frame will be as wide as the main window's.
    QSize frame;
    if (near)
        frame = near->window()->frameGeometry().size() - near->window()->geometry().size();
    // Width and height are capped separately: 1044 x 631 wanted with 1000 x 700 left gives 1000 x
    // 631.
    return wanted.boundedTo(screen->availableGeometry().size() - frame);
}

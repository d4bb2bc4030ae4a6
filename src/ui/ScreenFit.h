#pragma once

#include <QSize>

class QWidget;

// `wanted`, no larger than the free area of the screen `near` is on (the
// main screen when it is on none yet): a window built for a large screen
// still opens whole on a small or scaled one.
QSize SizeOnScreen(const QWidget* near, const QSize& wanted);

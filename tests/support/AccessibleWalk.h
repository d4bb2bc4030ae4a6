#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// What a screen reader finds wrong in a window, read through Qt's
// accessibility interface as the platform's bridge reads it: every
// interactive element (a button, box, field, tab, menu item, or anything
// that takes the focus) without a name, and every grid cell whose column
// title is not reported or differs from the grid's header. Hidden parts
// are left out; a grid is checked on its first rows.
QStringList AccessibilityProblems(QWidget* window);

// The widgets Tab visits in `window`, in order, from its first focusable
// one round to it again (visible, enabled ones only).
QList<QWidget*> TabChain(QWidget* window);

// Where Tab goes against the reading order (top to bottom, then left to
// right within a row): one line per pair visited out of order.
QStringList TabOrderProblems(QWidget* window);
// The same for the widgets of `window` in the order given.
QStringList ReadingOrderProblems(QWidget* window, const QList<QWidget*>& chain);

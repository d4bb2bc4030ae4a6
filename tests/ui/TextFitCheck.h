#pragma once

#include <QStringList>

class QWidget;

// Finds the texts a window shows that do not fit where they are shown, as
// a user would see them cut or shortened: labels, buttons, check boxes,
// boxes' titles, date fields, column titles and the cells in sight (a cell
// whose tooltip holds its whole text may be shortened), the menu bar's
// titles and each menu, and the entries of a chart's legend.
namespace TextFitCheck {

// One line for each text cut: where it is, the text, the room it has and
// the room it needs. `looked`, when given, counts the texts looked at.
QStringList Misfits(QWidget& window, int* looked = nullptr);
int TextsLookedAt(QWidget& window);

} // namespace TextFitCheck

#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QTableView;

// A grid's columns as wide as what they show: the column's title in the
// header's font and the texts of its cells in the grid's font, with the
// margins the style draws around them, in whatever language and at
// whatever font size. A column only ever widens: a width the user gave or
// the program remembered that already shows the texts is kept, and a
// column never gets narrower than the width it was given at first. A cell
// whose tooltip holds its whole text (a note, a name) may be shortened
// and does not widen its column.

// The width column `column` of `view` needs for its title and for `text`
// in one of its cells.
int HeaderWidth(const QTableView& view, int column);
int CellWidth(const QTableView& view, const QString& text);

// Widens each column to its title and to the cells of the first
// `mostRows` rows (the rows a user first sees; a grid that reads its rows
// a window at a time is not read further).
void WidenColumns(QTableView& view, int mostRows);

// Keeps `view`'s columns widened: after its model is reset or gains rows,
// after its titles change and after a change of language, once for each
// turn of the event loop however many changes came in it.
class TColumnFit : public QObject {
    Q_OBJECT
public:
    TColumnFit(QTableView& view, int mostRows);

    // Widens now, not at the next turn of the event loop.
    void Widen();

private:
    void Later();

    QTableView& View;
    int MostRows;
    QTimer Pending;
};

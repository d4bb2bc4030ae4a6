#pragma once

#include <QList>
#include <QRect>

// Where the main window was and how its parts were divided when it last
// closed: a section of its own in the settings file (WINDOW), which
// LoadSettings and SaveSettings never touch.
struct TWindowSettings {
    // The window's normal (not maximised) geometry without its frame;
    // invalid when none was kept.
    QRect Normal;
    bool Maximized = false;
    // The History page's division between the chart and the grid, and
    // between the chart and its statistics; each empty when none was kept.
    QList<int> HistorySplit;
    QList<int> TrendsSplit;
    // The History grid's column widths, left to right.
    QList<int> HistoryColumns;
};

// A missing file, section or key yields what was never kept; a value that
// is not a list of numbers counts as missing.
TWindowSettings LoadWindowSettings();
// Raises "Unable to write to %s" like SaveSettings.
void SaveWindowSettings(const TWindowSettings& settings);

// Where a window kept as `kept` goes on a screen whose free area is
// `available`: its size no larger than that area (nor smaller than
// `minimum`) and moved, not shrunk further, until it lies inside it. A
// window kept on a larger screen or one no longer attached stays reachable.
QRect PlaceOnScreen(const QRect& kept, const QRect& available, const QSize& minimum);

#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// The colours the program draws with beyond the palette's own roles (the
// chart, the flags, a problem line), one set for each kind of desktop
// theme. Each set is made to be read on its own background: every text and
// flag colour keeps a contrast ratio of at least 4.5:1 against it.

enum class TPaletteKind { Light, Dark, HighContrast };

// The kind of a palette: light when its window is lighter than its text
// (a black-on-white high-contrast theme too: the light colours keep their
// contrast there), high contrast when a dark window's text stands out at
// 20:1 or more (white or yellow on black), dark otherwise.
TPaletteKind PaletteKindOf(const QPalette& palette);

struct TChartColours {
    QColor Background;
    QColor Text; // axis labels and titles, legend, the empty-period line
    QColor GridLine;
    QColor Mmol; // the results line in each unit
    QColor Mgdl;
    QColor Target; // target lines and their values
    QColor TargetBand;
    QColor Highlight; // the ring around the selected point
    QColor High;      // the flags: HI, LO, "<", ">", control tests
    QColor Low;
    QColor Below;
    QColor Above;
    QColor Control;
};

TChartColours ChartColours(TPaletteKind kind);

// A line that says what is wrong, as in a dialog, readable on the palette's
// window.
QColor ProblemTextColour(const QPalette& palette);
// Gives the label that colour on its own palette; its text says what is
// wrong, so the colour is never the only sign.
void ShowAsProblemText(QWidget& label);

// The contrast ratio of two colours as the accessibility guidelines compute
// it, from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

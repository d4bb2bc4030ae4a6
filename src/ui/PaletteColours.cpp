/*
 * Chooses fixed drawing colours to suit the theme a palette belongs to. PaletteKindOf sorts a
 * palette by the luminance of its window and window text, and ProblemTextColour and
 * ShowAsProblemText build on that result. ChartColours takes the kind from its caller, so the
 * chart must be given the kind of the palette it is drawn beside.
 */
#include "PaletteColours.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Black on the light grey of an ordinary light theme reaches about 18:1;
// a high-contrast theme's white on black is 21:1.
constexpr double HighContrastRatio = 20;

// Turns an sRGB channel from 0 to 1 into linear light: a straight line near black, a power curve
// above it.
double Linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    // The weights add up to 1, so white gives 1 and black gives 0.
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // The 0.05 keeps the divisor above zero: white on black is 1.05 / 0.05 = 21. Taking the larger
    // value first makes the order of the arguments irrelevant.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TPaletteKind PaletteKindOf(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    // Equal luminances count as light.
    if (RelativeLuminance(window) >= RelativeLuminance(text))
        return TPaletteKind::Light;
    return ContrastRatio(window, text) >= HighContrastRatio ? TPaletteKind::HighContrast
                                                            : TPaletteKind::Dark;
}

TChartColours ChartColours(TPaletteKind kind) {
    switch (kind) {
    case TPaletteKind::Dark:
        // The values fill TChartColours in the order of its fields, in all three sets; moving a
        // field there without moving its colour here swaps colours without an error. The fourth
        // value of the band is its alpha out of 255.
        return {QColor(0x1e, 0x1e, 0x1e),     QColor(0xe0, 0xe0, 0xe0), QColor(0x3c, 0x3c, 0x3c),
                QColor(0x64, 0xb5, 0xf6),     QColor(0xce, 0x93, 0xd8), QColor(0x81, 0xc7, 0x84),
                QColor(0x81, 0xc7, 0x84, 36), QColor(0xff, 0xff, 0xff), QColor(0xff, 0x8a, 0x80),
                QColor(0xff, 0xb7, 0x4d),     QColor(0x4d, 0xd0, 0xe1), QColor(0xf4, 0x8f, 0xb1),
                QColor(0xbd, 0xbd, 0xbd)};
    case TPaletteKind::HighContrast:
        // Few, saturated colours on black; the shapes of the markers tell
        // the flags apart as much as their colours do.
        return {QColor(0x00, 0x00, 0x00),     QColor(0xff, 0xff, 0xff), QColor(0x80, 0x80, 0x80),
                QColor(0x40, 0xc4, 0xff),     QColor(0xe0, 0x40, 0xfb), QColor(0x00, 0xff, 0x00),
                QColor(0x00, 0xff, 0x00, 40), QColor(0xff, 0xff, 0x00), QColor(0xff, 0x6e, 0x6e),
                QColor(0xff, 0xd0, 0x00),     QColor(0x00, 0xe5, 0xff), QColor(0xff, 0x80, 0xff),
                QColor(0xff, 0xff, 0xff)};
    case TPaletteKind::Light:
        break;
    }
    return {QColor(0xff, 0xff, 0xff),     QColor(0x20, 0x20, 0x20), QColor(0xdd, 0xdd, 0xdd),
            QColor(0x1f, 0x5f, 0xa8),     QColor(0x6a, 0x3d, 0x9a), QColor(0x1b, 0x5e, 0x20),
            QColor(0x2e, 0x7d, 0x32, 28), QColor(0x00, 0x00, 0x00), QColor(0xc6, 0x28, 0x28),
            QColor(0xa1, 0x4a, 0x00),     QColor(0x00, 0x70, 0x7a), QColor(0xad, 0x14, 0x57),
            QColor(0x61, 0x61, 0x61)};
}

QColor ProblemTextColour(const QPalette& palette) {
    switch (PaletteKindOf(palette)) {
    case TPaletteKind::Dark:
        return QColor(0xff, 0x8a, 0x80);
    case TPaletteKind::HighContrast:
        // The theme's own text colour is kept, as it already has the contrast that made the
        // palette high contrast.
        return palette.color(QPalette::WindowText);
    case TPaletteKind::Light:
        break;
    }
    return QColor(0xb0, 0x00, 0x00);
}

void ShowAsProblemText(QWidget& label) {
    QPalette palette = label.palette();
    // Without a colour group, setColor changes the active, inactive and disabled text alike. The
    // colour is worked out once, from the palette the label has at this call.
    palette.setColor(QPalette::WindowText, ProblemTextColour(palette));
    label.setPalette(palette);
}

#pragma once

#include <QFont>
#include <QString>

// What the summary document, the table of results and the page painter
// agree on.
namespace ReportLayout {

// The foot of every page the document leaves free for the footer.
inline constexpr double FooterHeightMm = 9;

// Type sizes, in points.
inline constexpr double BodyPt = 10;
inline constexpr double TitlePt = 18;
inline constexpr double HeadingPt = 12.5;

// Qt's text layout takes the lengths of formats (margins, padding,
// borders) in pixels of 96 dpi and scales them to the device itself; the
// table, painted by hand, scales them the same way.
inline constexpr double FormatDpi = 96;

inline QFont ReportFont(double points, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace ReportLayout

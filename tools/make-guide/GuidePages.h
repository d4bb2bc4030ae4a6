#pragma once

#include <QRectF>
#include <QString>
#include <vector>

class QPagedPaintDevice;
class QTextDocument;

// Where the guide's text goes on a printed page, in the device's pixels:
// the text column, and below it the foot with the page number, which no
// text, shading or picture of the column ever reaches.
struct TGuidePage {
    QRectF Column;
    double FootBaseline = 0;
    double Width = 0;
    double Height = 0;
    double PointsPerPixel = 0;
};
TGuidePage GuidePageOf(const QPagedPaintDevice& device, double sideMillimetres,
                       double topMillimetres, double bottomMillimetres);

// A heading where it is printed: Page from 0, Top from the page's top edge
// in PDF points.
struct TGuideHeading {
    QString Title;
    int Level = 0;
    int Page = 0;
    double Top = 0;
};

// Lays the document out on the device's pages: a heading moves to the page
// of what follows it, a short code block is kept on one page, and each
// chapter of the Contents list gets its page number. False, with failure
// set, when the list no longer matches the chapters.
bool LayOutGuide(QTextDocument& document, QPagedPaintDevice& device, const TGuidePage& page,
                 QString& failure);

// The headings of level 2 and 3 (chapters and their sections), in order.
std::vector<TGuideHeading> GuideHeadings(const QTextDocument& document, const TGuidePage& page);

// Prints the laid-out document, page by page, with the title and the page
// number in each page's foot.
bool PrintGuide(QTextDocument& document, QPagedPaintDevice& device, const TGuidePage& page,
                const QString& title);

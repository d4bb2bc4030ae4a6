/*
 * Paints a finished report document page by page onto a paged device and adds the footers.
 * WriteReportPdf and PrintReport both build the document for their device and hand it to
 * PaintReport with that same device, because page size and positions are in its pixels. The
 * document holds no footers, only the room for them and the program text as a property. Failures
 * come back as false from PaintReport; for a PDF they pass through SaveWhole's callback.
 */
#include "ReportDocument.h"

#include "ReportLayout.h"
#include "Translation.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QIODevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <algorithm>

namespace Report {

namespace {

const QString PageText = QStringLiteral(TR_NOOP("Page %1 of %2"));
constexpr double FooterPt = 8;
const QColor FooterColour(0x55, 0x5B, 0x63);

// Expects page coordinates with the origin at the page's top left, not the document's. The program
// text and the page number share one rectangle, aligned to its left and right.
void PaintFooter(QPainter& painter, const QRectF& page, double footerHeight, int n, int pages,
                 const QString& program) {
    painter.save();
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    font.setPointSizeF(FooterPt);
    painter.setFont(font);
    // Width 0 is a cosmetic pen: one device pixel at any resolution.
    painter.setPen(QPen(FooterColour, 0));
    // The rule sits at 60 % of the footer's height: of 9 mm, 3.6 mm stay free below the results
    // and 5.4 mm are left for the text.
    const double top = page.bottom() - footerHeight * 0.6;
    painter.drawLine(QPointF(page.left(), top), QPointF(page.right(), top));
    const QRectF text(page.left(), top, page.width(), page.bottom() - top);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignBottom, program);
    painter.drawText(text, Qt::AlignRight | Qt::AlignBottom,
                     TranslateText(PageText).arg(n).arg(pages));
    painter.restore();
}

} // namespace

bool PaintReport(QTextDocument& document, QPagedPaintDevice& device, int first, int last) {
    const QSizeF size = document.pageSize();
    const QRectF page(QPointF(0, 0), size);
    const int pages = document.pageCount();
    // Brings the range within the document: of 5 pages, 0 and 0 give 1 to 5, and 2 and 9 give 2 to
    // 5.
    first = std::max(first, 1);
    last = last <= 0 ? pages : std::min(last, pages);
    const double footerHeight = ReportLayout::FooterHeightMm / 25.4 * device.logicalDpiY();
    const QString program = document.property(ReportLayout::FooterProperty).toString();

    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (int n = first; n <= last; ++n) {
        // begin() has already opened the first page, so a new one is asked for only between pages.
        if (n > first && !device.newPage()) {
            painter.end();
            return false;
        }
        painter.save();
        // The layout is one tall column in which page n starts at (n - 1) page heights. At a
        // height of 1000, page 3 covers 2000 to 3000 and is moved up by 2000.
        const QRectF clip(0, (n - 1) * size.height(), size.width(), size.height());
        painter.translate(0, -clip.top());
        painter.setClipRect(clip);
        QAbstractTextDocumentLayout::PaintContext context;
        // Lets the layout skip blocks outside this page.
        context.clip = clip;
        document.documentLayout()->draw(&painter, context);
        // Takes back the shift and the clip, so the footer is placed in page coordinates.
        painter.restore();
        PaintFooter(painter, page, footerHeight, n, pages, program);
    }
    return painter.end();
}

TSaveResult WriteReportPdf(const QString& fileName, const TReportInput& input) {
    // Refused before SaveWhole is called, so no file is touched.
    if (input.Records.empty())
        return {TSaveStatus::NoResults, {}};
    return SaveWhole(fileName, [&](QIODevice& file) {
        QPdfWriter writer(&file);
        UseReportPage(writer);
        writer.setTitle(TranslateText(QStringLiteral("Cholesterol results")));
        writer.setCreator(input.Program.isEmpty() ? ProgramNameAndVersion() : input.Program);
        // Declared after the writer and so destroyed before it, as the document's layout points to
        // the writer.
        const std::unique_ptr<QTextDocument> document = BuildReportDocument(input, writer);
        return PaintReport(*document, writer);
    });
}

bool PrintReport(const TReportInput& input, QPagedPaintDevice& printer, int first, int last) {
    // Uses the page layout the printer already has.
    const std::unique_ptr<QTextDocument> document = BuildReportDocument(input, printer);
    return PaintReport(*document, printer, first, last);
}

} // namespace Report

#include "GuidePages.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>
#include <algorithm>
#include <cmath>

namespace {

// A code block up to this many lines is never split across two pages.
constexpr int KeptCodeLines = 16;
constexpr double FootPointSize = 8.5;
const QColor FootColour(90, 100, 115);

// The layout is brought up to date whole after each change: left to itself
// it moves the blocks after a change lazily, and reads the old places.
void Settle(QTextDocument& document) {
    document.markContentsDirty(0, document.characterCount());
    document.pageCount();
}

bool IsCode(const QTextBlock& block) {
    return block.isValid() && block.blockFormat().hasProperty(QTextFormat::BlockCodeFence);
}

QRectF BoundsOf(const QTextDocument& document, const QTextBlock& block) {
    return document.documentLayout()->blockBoundingRect(block);
}

int PageOf(double y, const TGuidePage& page) {
    return static_cast<int>(std::floor(y / page.Column.height()));
}

// The blocks of one code block, from its first line.
QTextBlock LastCodeLine(QTextBlock block) {
    while (IsCode(block.next()))
        block = block.next();
    return block;
}

int Lines(QTextBlock first, const QTextBlock& last) {
    int lines = 0;
    for (;; first = first.next()) {
        lines += first.layout()->lineCount();
        if (first == last)
            return lines;
    }
}

// How far down the page what starts at block must reach for it not to be
// left alone at the page's foot: a short code block whole, else two lines.
double KeptBottom(const QTextDocument& document, const QTextBlock& block) {
    if (IsCode(block)) {
        const QTextBlock last = LastCodeLine(block);
        if (Lines(block, last) <= KeptCodeLines)
            return BoundsOf(document, last).bottom();
    }
    const QRectF bounds = BoundsOf(document, block);
    const QTextLayout* layout = block.layout();
    if (layout->lineCount() < 2)
        return bounds.bottom();
    return bounds.top() + layout->lineAt(1).rect().bottom();
}

void BreakBefore(const QTextBlock& block) {
    QTextCursor cursor(block);
    QTextBlockFormat format = block.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.setBlockFormat(format);
}

void KeepTogether(QTextDocument& document, const TGuidePage& page) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const bool heading = block.blockFormat().headingLevel() > 0;
        const bool code = IsCode(block) && !IsCode(block.previous());
        if (!heading && !code)
            continue;
        const QRectF bounds = BoundsOf(document, block);
        const double bottom = heading && block.next().isValid() ? KeptBottom(document, block.next())
                                                                : KeptBottom(document, block);
        // Already at a page's top: moving it would only leave a gap.
        const double pageTop = PageOf(bounds.top(), page) * page.Column.height();
        if (PageOf(bottom - 1, page) != PageOf(bounds.top(), page) && bounds.top() > pageTop + 1) {
            BreakBefore(block);
            Settle(document);
        }
        if (code)
            block = LastCodeLine(block);
    }
}

struct TContentsEntry {
    QTextBlock Item;
    QTextBlock Chapter;
};

// The Contents list beside the chapters it names: its n-th item is the n-th
// heading of level 2 after it, with the item's number in front.
bool ContentsEntries(const QTextDocument& document, std::vector<TContentsEntry>& entries,
                     QString& failure) {
    QTextBlock block = document.begin();
    while (block.isValid() &&
           !(block.blockFormat().headingLevel() == 2 && block.text() == QStringLiteral("Contents")))
        block = block.next();
    if (!block.isValid()) {
        failure = QStringLiteral("the guide has no Contents");
        return false;
    }
    std::vector<QTextBlock> items;
    for (block = block.next(); block.isValid() && block.blockFormat().headingLevel() == 0;
         block = block.next())
        if (block.textList())
            items.push_back(block);
    std::size_t next = 0;
    for (; block.isValid() && next < items.size(); block = block.next()) {
        if (block.blockFormat().headingLevel() != 2)
            continue;
        const QTextBlock& item = items[next];
        const QString expected =
            QStringLiteral("%1. %2").arg(item.textList()->itemNumber(item) + 1).arg(item.text());
        if (block.text() != expected) {
            failure = QStringLiteral("the Contents name \"%1\" where the guide has \"%2\"")
                          .arg(expected, block.text());
            return false;
        }
        entries.push_back({item, block});
        ++next;
    }
    if (next != items.size()) {
        failure = QStringLiteral("the Contents name %1 chapters, the guide has %2")
                      .arg(items.size())
                      .arg(next);
        return false;
    }
    return true;
}

// Writes each chapter's page after its name, at the column's right edge.
void NumberContents(const std::vector<TContentsEntry>& entries, QTextDocument& document,
                    const TGuidePage& page) {
    for (const TContentsEntry& entry : entries) {
        const int number = PageOf(BoundsOf(document, entry.Chapter).top(), page) + 1;
        QTextCursor cursor(entry.Item);
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        const QString name = entry.Item.text().section(u'\t', 0, 0);
        cursor.insertText(name + u'\t' + QString::number(number));
    }
    Settle(document);
}

std::vector<int> ChapterPages(const std::vector<TContentsEntry>& entries,
                              const QTextDocument& document, const TGuidePage& page) {
    std::vector<int> pages;
    for (const TContentsEntry& entry : entries)
        pages.push_back(PageOf(BoundsOf(document, entry.Chapter).top(), page));
    return pages;
}

} // namespace

TGuidePage GuidePageOf(const QPagedPaintDevice& device, double sideMillimetres,
                       double topMillimetres, double bottomMillimetres) {
    const double perMillimetre = device.logicalDpiX() / 25.4;
    TGuidePage page;
    page.Width = device.width();
    page.Height = device.height();
    page.Column = QRectF(sideMillimetres * perMillimetre, topMillimetres * perMillimetre,
                         page.Width - 2 * sideMillimetres * perMillimetre,
                         page.Height - (topMillimetres + bottomMillimetres) * perMillimetre);
    page.FootBaseline = page.Column.bottom() + bottomMillimetres * perMillimetre / 2;
    page.PointsPerPixel = 72.0 / device.logicalDpiY();
    return page;
}

bool LayOutGuide(QTextDocument& document, QPagedPaintDevice& device, const TGuidePage& page,
                 QString& failure) {
    std::vector<TContentsEntry> entries;
    if (!ContentsEntries(document, entries, failure))
        return false;
    // The layout measures fonts and pictures for the device, as
    // QTextDocument::print does; its pages are the text column alone.
    document.documentLayout()->setPaintDevice(&device);
    document.setPageSize(page.Column.size());
    Settle(document);
    // Tab positions are in the document's units, not the device's.
    const double unitsPerPixel = 96.0 / device.logicalDpiX();
    for (const TContentsEntry& entry : entries) {
        QTextCursor cursor(entry.Item);
        QTextBlockFormat format = entry.Item.blockFormat();
        const double indent =
            BoundsOf(document, entry.Item).left() + entry.Item.layout()->lineAt(0).x();
        format.setTabPositions({QTextOption::Tab((page.Column.width() - indent) * unitsPerPixel,
                                                 QTextOption::RightTab)});
        cursor.setBlockFormat(format);
    }
    // Numbers first, so the lines of the Contents are as long as they will be.
    NumberContents(entries, document, page);
    KeepTogether(document, page);
    // A number can only move a chapter when the Contents grow a line; then
    // the numbers are written again until they hold.
    for (int pass = 0; pass < 3; ++pass) {
        const std::vector<int> before = ChapterPages(entries, document, page);
        NumberContents(entries, document, page);
        if (ChapterPages(entries, document, page) == before)
            return true;
    }
    failure = QStringLiteral("the Contents' page numbers do not settle");
    return false;
}

std::vector<TGuideHeading> GuideHeadings(const QTextDocument& document, const TGuidePage& page) {
    std::vector<TGuideHeading> headings;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level != 2 && level != 3)
            continue;
        const QRectF bounds = BoundsOf(document, block);
        const int number = PageOf(bounds.top(), page);
        const double top = page.Column.top() + bounds.top() - number * page.Column.height();
        headings.push_back({block.text(), level, number, top * page.PointsPerPixel});
    }
    return headings;
}

bool PrintGuide(QTextDocument& document, QPagedPaintDevice& device, const TGuidePage& page,
                const QString& title) {
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    QFont foot(QStringLiteral("DejaVu Sans"));
    foot.setPointSizeF(FootPointSize);
    const int pages = document.pageCount();
    for (int number = 0; number < pages; ++number) {
        if (number > 0 && !device.newPage())
            return false;
        painter.save();
        const QRectF shown(0, number * page.Column.height(), page.Column.width(),
                           page.Column.height());
        painter.translate(page.Column.left(), page.Column.top() - shown.top());
        // A hair short of the column's foot: a picture that starts the
        // next page would otherwise leave its top row here.
        painter.setClipRect(shown.adjusted(0, 0, 0, -2));
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = shown;
        context.palette.setColor(QPalette::Text, Qt::black);
        document.documentLayout()->draw(&painter, context);
        painter.restore();

        painter.setFont(QFont(foot, &device));
        painter.setPen(FootColour);
        const QFontMetricsF metrics(painter.font());
        const QString numberText = QString::number(number + 1);
        painter.drawText(QPointF(page.Column.left(), page.FootBaseline), title);
        painter.drawText(
            QPointF(page.Column.right() - metrics.horizontalAdvance(numberText), page.FootBaseline),
            numberText);
    }
    return painter.end();
}

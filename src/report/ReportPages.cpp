/*
 * Makes the report in two passes over the results: PlanReport lays the rows out without painting
 * and notes where the table's pages begin, and PaintReport reads them again, lays them out the
 * same way and gives up when a page would begin elsewhere. Both passes use the same table layout
 * and flow with the same arguments, so equal results break at equal places, and a plan holds only
 * for a device with the same page and resolution. WriteReportPdf and PrintReport make a plan when
 * given none that fits, compare its rows with the known count and only then paint.
 */
#include "ReportDocument.h"

#include "ReportLayout.h"
#include "ReportTable.h"
#include "ReportTexts.h"
#include "Translation.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QIODevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace Report {

namespace {

using namespace ReportTable;

// Kept untranslated: TranslateText is applied at each use, before arg() puts the numbers in, so
// the lookup sees the text with its placeholders.
const QString PageText = QStringLiteral(TR_NOOP("Page %1 of %2"));
const QString ShortText =
    QStringLiteral(TR_NOOP("The report held %1 of the %2 results of the period."));
const QString ChangedText =
    QStringLiteral(TR_NOOP("The results changed while the report was made."));
constexpr double FooterPt = 8;
// Results laid out between two calls of the progress: a call costs nothing
// beside them, and a stop is seen within a few milliseconds.
constexpr qint64 RowsPerProgress = 256;
const QColor FooterColour(0x55, 0x5B, 0x63);

// In device pixels, with the margins as the rectangle's offset. Painting starts at (0, 0), so the
// code that paints takes only its size.
QRectF PaintRect(const QPagedPaintDevice& device) {
    return device.pageLayout().paintRectPixels(device.logicalDpiX());
}

// How far down a page the content may reach: the footer takes the rest.
double ContentBottom(const QPagedPaintDevice& device) {
    // At 300 dpi the footer keeps 9 / 25.4 * 300, about 106 pixels. TPageOutput works out the
    // footer's height the same way, so table and footer cannot overlap.
    return PaintRect(device).height() - ReportLayout::FooterHeightMm / 25.4 * device.logicalDpiY();
}

QString ShortfallText(qint64 held, qint64 meant) {
    return TranslateText(ShortText).arg(held).arg(meant);
}

void PaintFooter(QPainter& painter, const QRectF& page, double footerHeight, int n, int pages,
                 const QString& program) {
    painter.save();
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    font.setPointSizeF(FooterPt);
    painter.setFont(font);
    painter.setPen(QPen(FooterColour, 0));
    // Of the 9 mm, the rule and the text take the lower 5.4 mm; the 3.6 mm above stay empty
    // between the content and the rule.
    const double top = page.bottom() - footerHeight * 0.6;
    painter.drawLine(QPointF(page.left(), top), QPointF(page.right(), top));
    const QRectF text(page.left(), top, page.width(), page.bottom() - top);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignBottom, program);
    painter.drawText(text, Qt::AlignRight | Qt::AlignBottom,
                     TranslateText(PageText).arg(n).arg(pages));
    painter.restore();
}

// Oldest first, as the doctor reads a course of results.
std::vector<const THistoryRecord*> Chronological(const std::vector<THistoryRecord>& records) {
    // Pointers spare copying the records; they hold only while the input's vector is left as it
    // is.
    std::vector<const THistoryRecord*> rows;
    rows.reserve(records.size());
    for (const THistoryRecord& r : records)
        rows.push_back(&r);
    std::stable_sort(
        rows.begin(), rows.end(), [](const THistoryRecord* a, const THistoryRecord* b) {
            // NaN compares false with everything, which would break the strict ordering the sort
            // needs. Taken as minus infinity, results without a date come first, ordered among
            // themselves by Id.
            const double ka = std::isnan(a->TestDateTime) ? -HUGE_VAL : a->TestDateTime;
            const double kb = std::isnan(b->TestDateTime) ? -HUGE_VAL : b->TestDateTime;
            return ka != kb ? ka < kb : a->Id < b->Id;
        });
    return rows;
}

// One pass over the input's results, oldest first.
bool ForEachResult(const TReportInput& input, const THistoryVisitor& visit) {
    // Rows wins when both are set, as in KnownCount, and must itself hand the results over oldest
    // first; only Records are sorted here.
    if (input.Rows)
        return input.Rows(visit);
    for (const THistoryRecord* r : Chronological(input.Records))
        if (!visit(*r))
            return false;
    return true;
}

// Planning and writing both set their writers up here, which is what makes a plan from PlanPdf fit
// the writer of the file.
void SetUpPdf(QPdfWriter& writer, const TReportInput& input) {
    UseReportPage(writer);
    writer.setTitle(TranslateText(QStringLiteral("Cholesterol results")));
    writer.setCreator(input.Program.isEmpty() ? ProgramNameAndVersion() : input.Program);
}

// The pages of one painting: each begun on the device when it lies in the
// range asked for, with its footer; told to the progress when done.
class TPageOutput {
public:
    TPageOutput(QPainter& painter, QPagedPaintDevice& device, int first, int last, int pages,
                QString program, const TProgress& progress)
        : Painter(painter), Device(device), First(first), Last(last), Pages(pages),
          Program(std::move(program)), Progress(progress), Page(PaintRect(device)),
          FooterHeight(ReportLayout::FooterHeightMm / 25.4 * device.logicalDpiY()) {}

    bool InRange(int n) const { return n >= First && n <= Last; }
    // Page n (from 1) begun on the device; false when the device refused.
    // A stop of the progress raises TCancelled.
    bool Begin(int n) {
        // The page before is counted first, because the test of Painted below relies on it.
        if (!Finish())
            return false;
        // Beginning the painter has already opened the device's first page, so a new one is asked
        // for only from the second painted page on. A range starting at page 4 thus gets no blank
        // pages in front.
        if (Painted > 0 && !Device.newPage()) {
            Refused = true;
            return false;
        }
        Open = true;
        PaintFooter(Painter, QRectF(QPointF(0, 0), Page.size()), FooterHeight, n, Pages, Program);
        return true;
    }
    // The page begun last is done.
    bool Finish() {
        // With no page open there is nothing to count, so this may be called before the first page
        // as well as after the last.
        if (!Open)
            return true;
        Open = false;
        ++Painted;
        // Counted within the range: pages 3 to 5 are told as 1, 2 and 3 of 3.
        Advance(Progress, Painted, Last - First + 1);
        return true;
    }
    int Done() const { return Painted; }
    // Lets PaintReport tell a device that gave up from results that no longer match the plan.
    bool Refused = false;

private:
    QPainter& Painter;
    QPagedPaintDevice& Device;
    int First;
    int Last;
    int Pages;
    QString Program;
    const TProgress& Progress;
    QRectF Page;
    double FooterHeight;
    int Painted = 0;
    bool Open = false;
};

// The document is laid out as one tall strip of pages. With pages 1000 pixels high, page 3 is the
// strip from 2000 to 3000, moved up by 2000.
void PaintSummaryPage(QPainter& painter, QTextDocument& document, int n) {
    const QSizeF size = document.pageSize();
    painter.save();
    const QRectF clip(0, (n - 1) * size.height(), size.width(), size.height());
    painter.translate(0, -clip.top());
    // Set after the translation, so the clip is in the document's coordinates; it keeps the
    // neighbouring pages' content off this one.
    painter.setClipRect(clip);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}

} // namespace

bool TReportPlan::Fits(const QPagedPaintDevice& device) const {
    // Exact comparison of doubles works here because PlanReport filled both values from the same
    // expressions.
    return Dpi == device.logicalDpiY() && Page == PaintRect(device);
}

std::optional<qint64> KnownCount(const TReportInput& input) {
    if (input.Rows)
        return input.Count;
    return static_cast<qint64>(input.Records.size());
}

TReportPlan PlanReport(const TReportInput& input, QPagedPaintDevice& device,
                       const TProgress& progress) {
    const std::optional<qint64> known = KnownCount(input);
    Advance(progress, 0, known.value_or(0));
    TReportPlan plan;
    plan.Dpi = device.logicalDpiY();
    plan.Page = PaintRect(device);
    // Whether the meal and note columns are needed is known only at the
    // end, so the rows are laid out in both tables at once.
    const double bottom = ContentBottom(device);
    // Both layouts have the same width, but the note columns narrow the others, so their rows may
    // wrap and break differently.
    const TTableLayout plainTable(device, plan.Page.width(), false, input.Unit);
    const TTableLayout annotatedTable(device, plan.Page.width(), true, input.Unit);
    TTableFlow plain(plainTable, bottom);
    TTableFlow annotated(annotatedTable, bottom);
    ReportTexts::TResultFacts facts;
    TRowLines lines;
    // The visitor never asks to stop; a cancelled plan leaves this pass as an exception from
    // Advance.
    ForEachResult(input, [&](const THistoryRecord& r) {
        const TRowCells cells = RowCells(r, input.Unit);
        // Once set it stays set, and it is set before measuring, so the first row with a note is
        // already left out of the plain flow.
        plan.Annotated = plan.Annotated || cells.Annotated;
        // Once a result has a note, the table without its column is moot.
        if (!plan.Annotated) {
            plainTable.Measure(cells, lines);
            plain.Place(plan.Rows, lines.Count);
        }
        annotatedTable.Measure(cells, lines);
        // Without a sink the flow only records the page starts. It needs the number of lines, not
        // the lines, so one buffer serves both tables.
        annotated.Place(plan.Rows, lines.Count);
        facts.Add(r);
        ++plan.Rows;
        if (plan.Rows % RowsPerProgress == 0)
            Advance(progress, plan.Rows, known.value_or(0));
        return true;
    });
    if (plan.Rows > 0)
        for (const TTableFlow::TStart& start : (plan.Annotated ? annotated : plain).Starts())
            plan.TablePages.push_back({start.Row, start.Line});
    // These texts must be in the plan before the summary is built, since the summary takes them
    // from there and its page count depends on them.
    plan.PeriodText = facts.PeriodText(input.Period);
    plan.MetersText = facts.MetersText();
    plan.SummaryPages = BuildSummaryDocument(input, plan, device)->pageCount();
    // The total never falls below what was read: 120 rows against a count of 100 are told as 120
    // of 120, 90 rows as 90 of 100.
    Advance(progress, plan.Rows, std::max(known.value_or(0), plan.Rows));
    return plan;
}

TReportPlan PlanPdf(const TReportInput& input, const TProgress& progress) {
    // A writer that never begins a page writes nothing.
    QBuffer nowhere;
    nowhere.open(QIODevice::WriteOnly);
    QPdfWriter writer(&nowhere);
    SetUpPdf(writer, input);
    return PlanReport(input, writer, progress);
}

namespace {

// Compares page and resolution only, on a throwaway writer set up like the file's; it says nothing
// about the results.
bool PlanPdfFits(const TReportPlan& plan, const TReportInput& input) {
    QBuffer nowhere;
    nowhere.open(QIODevice::WriteOnly);
    QPdfWriter writer(&nowhere);
    SetUpPdf(writer, input);
    return plan.Fits(writer);
}

// The pass a report makes for itself when it was given no plan: nothing
// of its pages is known yet, so the progress hears only that it goes on.
TProgress Unknown(const TProgress& progress) {
    if (!progress)
        return {};
    // Holds the caller's progress by reference, so it must not outlive the call it is made for.
    // The answer is passed on, so a stop still works during this pass.
    return [&progress](qint64, qint64) { return progress(0, 0); };
}

} // namespace

TPaintEnd PaintReport(const TReportInput& input, const TReportPlan& plan, QPagedPaintDevice& device,
                      int first, int last, const TProgress& progress) {
    const int pages = plan.Pages();
    // Of 5 pages, 0 and 0 become 1 to 5, and 4 to 99 becomes 4 to 5. A first page past the last
    // leaves an empty range, which paints no page.
    first = std::max(first, 1);
    last = last <= 0 ? pages : std::min(last, pages);
    if (!plan.Fits(device))
        return TPaintEnd::Incomplete;
    const std::unique_ptr<QTextDocument> summary = BuildSummaryDocument(input, plan, device);
    // The table's page numbers follow on from the summary, so another page count here would shift
    // them all.
    if (summary->pageCount() != plan.SummaryPages)
        return TPaintEnd::Incomplete;

    QPainter painter;
    if (!painter.begin(&device))
        return TPaintEnd::Refused;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    TPageOutput output(painter, device, first, last, pages,
                       input.Program.isEmpty() ? ProgramNameAndVersion() : input.Program, progress);
    bool ok = true;
    for (int n = first; ok && n <= std::min(last, plan.SummaryPages); ++n) {
        ok = output.Begin(n);
        if (ok)
            PaintSummaryPage(painter, *summary, n);
    }

    // The table, read once more and laid out as planned; pages before the
    // range are laid out unpainted, and the reading stops past its end.
    bool wrong = false;
    bool past = false;
    qint64 row = 0;
    // A range that ends within the summary does not read the results at all.
    if (ok && last > plan.SummaryPages) {
        const TTableLayout table(device, plan.Page.width(), plan.Annotated, input.Unit);
        TTableFlow flow(table, ContentBottom(device));
        TRowLines lines;
        ForEachResult(input, [&](const THistoryRecord& r) {
            // One result more than planned is enough to stop, before it is measured or painted.
            if (row >= plan.Rows) {
                wrong = true;
                return false;
            }
            const TRowCells cells = RowCells(r, input.Unit);
            // The plain table has no column for a meal or note, so painting on would drop it from
            // the report.
            if (cells.Annotated && !plan.Annotated) {
                wrong = true;
                return false;
            }
            table.Measure(cells, lines);
            const bool go = flow.Place(row, lines.Count, [&](const TTableFlow::TPiece& piece) {
                // With one summary page, the table's page 0 is page 2 of the report.
                const int n = plan.SummaryPages + piece.Page + 1;
                if (piece.BeginsPage) {
                    const std::size_t page = static_cast<std::size_t>(piece.Page);
                    if (page >= plan.TablePages.size() || plan.TablePages[page].Row != row ||
                        plan.TablePages[page].Line != piece.From) {
                        wrong = true;
                        return false;
                    }
                    // Stopping at the first piece past the range spares reading the remaining
                    // results.
                    if (n > last) {
                        past = true;
                        return false;
                    }
                    if (output.InRange(n)) {
                        if (!output.Begin(n))
                            return false;
                        // The heading stands on the table's first page only; the flow reserves its
                        // height on that page alone.
                        if (piece.Page == 0)
                            table.PaintHeading(painter, 0);
                        table.PaintHeader(painter, (piece.Page == 0 ? table.HeadingHeight() : 0) +
                                                       table.Inset());
                    }
                }
                // Shading goes by the row's number in the whole report, so a row continued on the
                // next page keeps its shade.
                if (output.InRange(n))
                    table.PaintRow(painter, cells, lines, piece.From, piece.To, piece.Top,
                                   row % 2 == 1);
                return true;
            });
            ++row;
            return go;
        });
        // Every result read, on the pages planned, unless the range ended
        // the reading first.
        if (!past && !output.Refused &&
            (row != plan.Rows || flow.Pages() != static_cast<int>(plan.TablePages.size())))
            wrong = true;
    }
    // Finish counts the page still open. After a failure it is skipped, and that page stays
    // uncounted.
    ok = ok && !wrong && output.Finish();
    const bool ended = painter.end();
    // Tested first, because a refusing device also leaves pages missing and would otherwise pass
    // for changed results.
    if (output.Refused || !ended)
        return TPaintEnd::Refused;
    if (!ok || output.Done() != std::max(0, last - first + 1))
        return TPaintEnd::Incomplete;
    return TPaintEnd::Done;
}

TSaveResult WriteReportPdf(const QString& fileName, const TReportInput& input,
                           const TReportPlan* plan, const TProgress& progress) {
    const std::optional<qint64> known = KnownCount(input);
    // An unknown count does not equal 0, so such an input goes on to the pass, and the plan's rows
    // decide below.
    if (known == 0)
        return {TSaveStatus::NoResults, {}};
    TReportPlan own;
    if (!plan || !PlanPdfFits(*plan, input)) {
        own = PlanPdf(input, Unknown(progress));
        plan = &own;
    }
    if (plan->Rows == 0)
        return {TSaveStatus::NoResults, {}};
    // A report without every result of the period is no report.
    const qint64 meant = known.value_or(plan->Rows);
    // With a count of 120 and 118 results read, nothing is written and the text names both
    // numbers. Without a count the plan's own rows are meant, and the test passes.
    if (plan->Rows != meant)
        return {TSaveStatus::Failed, ShortfallText(plan->Rows, meant)};
    TPaintEnd end = TPaintEnd::Done;
    // The callback's bool tells SaveWhole whether the pages are complete, while `end` carries the
    // reason out. The writer is local to the callback, so it is gone before SaveWhole goes on.
    TSaveResult result = SaveWhole(fileName, [&](QIODevice& file) {
        QPdfWriter writer(&file);
        SetUpPdf(writer, input);
        end = PaintReport(input, *plan, writer, 0, 0, progress);
        return end == TPaintEnd::Done;
    });
    // The pages planned were laid out from other results than painted.
    if (end == TPaintEnd::Incomplete)
        result.Detail = TranslateText(ChangedText);
    return result;
}

bool PrintReport(const TReportInput& input, QPagedPaintDevice& printer, int first, int last,
                 const TReportPlan* plan, const TProgress& progress) {
    TReportPlan own;
    if (!plan || !plan->Fits(printer)) {
        own = PlanReport(input, printer, Unknown(progress));
        plan = &own;
    }
    const std::optional<qint64> known = KnownCount(input);
    // Checked before painting starts, so a shortfall is found while the printer has no page yet.
    if (known && plan->Rows != *known)
        return false;
    return PaintReport(input, *plan, printer, first, last, progress) == TPaintEnd::Done;
}

} // namespace Report

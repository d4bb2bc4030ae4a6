/*
 * Lays out the summary part of a report as a QTextDocument: title, patient and period details,
 * statistics, a note on units and, when the input has one, a chart. The details and figures are
 * first gathered as label and value pairs, then poured into borderless tables through one cursor
 * that must stand at the document's end between steps. The chart is only a placeholder character
 * at that point; its painter runs later, when the document is painted. The device needs its page
 * layout set before the document is built, because the page size and chart size are taken from it.
 */
#include "ReportDocument.h"

#include "ReportLayout.h"
#include "ReportTexts.h"
#include "Settings.h"
#include "Translation.h"

#include <QAbstractTextDocumentLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextObjectInterface>
#include <QTextTable>

namespace Report {

namespace {

// These stay untranslated here and go through Tr when the document is built, so the language in
// force at that moment counts.
const QString TitleText = QStringLiteral(TR_NOOP("Cholesterol results"));
const QString PatientText = QStringLiteral(TR_NOOP("Patient"));
const QString BirthDateText = QStringLiteral(TR_NOOP("Date of birth"));
const QString TargetText = QStringLiteral(TR_NOOP("Target range"));
const QString PeriodLabel = QStringLiteral(TR_NOOP("Period"));
const QString MeterText = QStringLiteral(TR_NOOP("Meter"));
const QString ReportDateText = QStringLiteral(TR_NOOP("Report date"));
const QString StatisticsText = QStringLiteral(TR_NOOP("Statistics"));
const QString CourseText = QStringLiteral(TR_NOOP("Course over time"));
// BuildSummaryDocument fills %1 with the unit's text after translation, so a translation has to
// keep the placeholder.
const QString ConvertedText =
    QStringLiteral(TR_NOOP("Values shown in %1 (1 mmol/L = 38.67 mg/dL)."));
const QString AsMeasuredText = QStringLiteral(TR_NOOP("Values shown as measured."));

// Page layout, in millimetres.
constexpr double MarginLeftMm = 18;
constexpr double MarginRightMm = 18;
constexpr double MarginTopMm = 14;
constexpr double MarginBottomMm = 10;
constexpr double ChartHeightMm = 85;

using namespace ReportLayout;

// Qt keeps the numbers below UserObject and UserProperty for itself. The handler is found by this
// type, so InsertChart uses it both to register and to mark the character.
constexpr int ChartObjectType = QTextFormat::UserObject + 1;
constexpr int ChartWidthProperty = QTextFormat::UserProperty + 1;
constexpr int ChartHeightProperty = QTextFormat::UserProperty + 2;

// Draws the caller's chart where the layout placed it, on whatever painter
// paints the page.
class TChartObject final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    TChartObject(TChartPainter paint, QObject* parent) : QObject(parent), Paint(std::move(paint)) {}

    // The size travels in the character's format, where InsertChart put it in device pixels; the
    // handler itself holds none.
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        return {format.doubleProperty(ChartWidthProperty),
                format.doubleProperty(ChartHeightProperty)};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                    const QTextFormat&) override {
        // The painter is shared with the rest of the page, so its state is put back afterwards.
        // Intersecting keeps a clip that is already set.
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
        Paint(*painter, rect);
        painter->restore();
    }

private:
    // A copy that is called after BuildSummaryDocument has returned: whatever it refers to must
    // live as long as the document is painted.
    TChartPainter Paint;
};

QTextCharFormat CharFormat(double points, bool bold = false) {
    QTextCharFormat format;
    format.setFont(ReportFont(points, bold));
    return format;
}

// For sizes in the device's own pixels: the chart's 85 mm give about 1004 pixels at 300 dpi.
double MmToPixels(double mm, const QPagedPaintDevice& device) {
    return mm / 25.4 * device.logicalDpiY();
}

// For margins in text formats, which are counted at FormatDpi whatever the device; not
// interchangeable with MmToPixels.
double MmToFormatPixels(double mm) {
    return mm / 25.4 * FormatDpi;
}

QString Tr(const QString& text) {
    return TranslateText(text);
}

// A borderless table of label and value pairs.
void InsertPairs(QTextCursor& cursor, const QList<std::pair<QString, QString>>& pairs,
                 int pairsPerRow) {
    // Rounds up, so an odd pair gets a row of its own: 11 pairs at two per row give (11 + 2 - 1) /
    // 2 = 6 rows, the last half empty.
    const int rows = static_cast<int>((pairs.size() + pairsPerRow - 1) / pairsPerRow);
    QTextTableFormat format;
    format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    format.setCellPadding(1.5);
    format.setCellSpacing(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    // Labels wide enough for "Above the upper target" on one line.
    const double labelShare = pairsPerRow == 1 ? 22 : 60.0 / pairsPerRow;
    // Percentages that add up to 100: one pair per row gives 22 and 78, two give 30 and 20 twice
    // over.
    QList<QTextLength> widths;
    for (int i = 0; i < pairsPerRow; ++i)
        widths << QTextLength(QTextLength::PercentageLength, labelShare)
               << QTextLength(QTextLength::PercentageLength, 100.0 / pairsPerRow - labelShare);
    format.setColumnWidthConstraints(widths);
    QTextTable* table = cursor.insertTable(rows, 2 * pairsPerRow, format);
    const QTextCharFormat label = CharFormat(BodyPt, true);
    const QTextCharFormat value = CharFormat(BodyPt);
    // Fills row by row, a label column followed by its value column: pair 5 at two per row lands
    // in row 2, columns 2 and 3.
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const int row = static_cast<int>(i / pairsPerRow);
        const int column = static_cast<int>(i % pairsPerRow) * 2;
        table->cellAt(row, column).firstCursorPosition().insertText(pairs[i].first, label);
        QTextCursor cell = table->cellAt(row, column + 1).firstCursorPosition();
        const QStringList lines = pairs[i].second.split(u'\n');
        for (qsizetype l = 0; l < lines.size(); ++l) {
            if (l > 0)
                cell.insertBlock();
            cell.insertText(lines[l], value);
        }
    }
    // insertTable leaves the cursor in the first cell; without this step the next heading would go
    // inside the table.
    cursor.movePosition(QTextCursor::End);
}

void InsertHeading(QTextCursor& cursor, const QString& text, double points, double spaceBefore) {
    QTextBlockFormat block;
    block.setTopMargin(spaceBefore);
    block.setBottomMargin(points * 0.4);
    cursor.insertBlock(block, CharFormat(points, true));
    cursor.insertText(text, CharFormat(points, true));
}

// Name, birth date and target range are left out when not given; period, meter and report date
// always appear.
QList<std::pair<QString, QString>> SummaryPairs(const TReportInput& input,
                                                const TReportPlan& plan) {
    QList<std::pair<QString, QString>> pairs;
    const TPatient& patient = input.Patient;
    if (!patient.Name.trimmed().isEmpty())
        pairs.append({Tr(PatientText), patient.Name.trimmed()});
    if (patient.BirthDate && patient.BirthDate->isValid())
        pairs.append({Tr(BirthDateText), patient.BirthDate->toString(Qt::ISODate)});
    // One limit is enough for the line; NumberText also gets the missing one.
    if (patient.TargetLow || patient.TargetHigh) {
        const QString low = ReportTexts::NumberText(patient.TargetLow, patient.TargetUnit);
        const QString high = ReportTexts::NumberText(patient.TargetHigh, patient.TargetUnit);
        pairs.append(
            {Tr(TargetText), low + QStringLiteral(" - ") + high + u' ' + patient.TargetUnit});
    }
    pairs.append({Tr(PeriodLabel), plan.PeriodText});
    pairs.append({Tr(MeterText), plan.MetersText});
    // A date of 0 means none was given, and the current moment is used.
    const TDateTime reportDate = input.ReportDate != 0 ? input.ReportDate : Now();
    pairs.append({Tr(ReportDateText), ReportTexts::DateText(reportDate)});
    return pairs;
}

QList<std::pair<QString, QString>> StatisticsPairs(const THistoryStatistics& s) {
    const auto count = [](int n) { return QString::number(n); };
    const auto date = [](const std::optional<TDateTime>& d) {
        return d ? ReportTexts::DateText(*d) : QStringLiteral("-");
    };
    // The order is meant for two pairs per row: counts and dates fall on the left, Lowest, Median,
    // Mean and Highest on the right. Inserting a pair shifts all that follow to the other side.
    QList<std::pair<QString, QString>> pairs{
        {Tr(QStringLiteral("Results")), count(s.Count)},
        {Tr(QStringLiteral("Lowest")), ReportTexts::FigureText(s.Minimum, s.Unit)},
        {Tr(QStringLiteral("First")), date(s.First)},
        {Tr(QStringLiteral("Median")), ReportTexts::FigureText(s.Median, s.Unit)},
        {Tr(QStringLiteral("Last")), date(s.Last)},
        {Tr(QStringLiteral("Mean")), ReportTexts::FigureText(s.Mean, s.Unit)},
        {Tr(QStringLiteral("Control tests")), count(s.ControlTests)},
        {Tr(QStringLiteral("Highest")), ReportTexts::FigureText(s.Maximum, s.Unit)},
    };
    // Only a missing count drops the pair; a count of zero is shown.
    if (s.AboveTarget)
        pairs.append({Tr(QStringLiteral("Above the upper target")), count(*s.AboveTarget)});
    if (s.BelowTarget)
        pairs.append({Tr(QStringLiteral("Below the lower target")), count(*s.BelowTarget)});
    pairs.append({Tr(QStringLiteral("HI results")), count(s.High)});
    pairs.append({Tr(QStringLiteral("LO results")), count(s.Low)});
    pairs.append({Tr(QStringLiteral("NA results")), count(s.NotAvailable)});
    return pairs;
}

void InsertChart(QTextCursor& cursor, QTextDocument& document, const TChartPainter& paint,
                 double width, double height) {
    // The document is the handler's parent and deletes it. A second registration under the same
    // type would replace the first, so a document can hold one chart painter.
    document.documentLayout()->registerHandler(ChartObjectType, new TChartObject(paint, &document));
    QTextCharFormat chart;
    chart.setObjectType(ChartObjectType);
    chart.setProperty(ChartWidthProperty, width);
    chart.setProperty(ChartHeightProperty, height);
    QTextBlockFormat block;
    block.setTopMargin(MmToFormatPixels(4));
    cursor.insertBlock(block);
    // The layout treats this single character as the chart because of the object type in its
    // format.
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), chart);
}

} // namespace

QString ProposedFileName(TDateTime now) {
    return QStringLiteral("TELVO Report ") + ReportTexts::DateText(now) + Extension;
}

QString ProgramNameAndVersion() {
    const QString name = GlobalOption.Title.isEmpty() ? SettingsDefault::Title : GlobalOption.Title;
    return name + u' ' + TranslateText(QStringLiteral("version")) + u' ' +
           QStringLiteral(TELVO_VERSION);
}

// Call this before BuildSummaryDocument. On A4 the margins leave 174 by 273 mm.
void UseReportPage(QPagedPaintDevice& device) {
    device.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                    QMarginsF(MarginLeftMm, MarginTopMm, MarginRightMm, MarginBottomMm),
                    QPageLayout::Millimeter));
}

// 210 - 18 - 18 = 174 mm wide, the same margins that UseReportPage sets.
QSizeF ChartSizeMm() {
    return {QPageSize(QPageSize::A4).size(QPageSize::Millimeter).width() - MarginLeftMm -
                MarginRightMm,
            ChartHeightMm};
}

// The caller owns the document, but its layout keeps a plain pointer to `device`, which must
// outlive any layout or painting.
std::unique_ptr<QTextDocument> BuildSummaryDocument(const TReportInput& input,
                                                    const TReportPlan& plan,
                                                    QPagedPaintDevice& device) {
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->documentLayout()->setPaintDevice(&device);
    document->setDefaultFont(ReportFont(BodyPt));
    document->setMetaInformation(QTextDocument::DocumentTitle, Tr(TitleText));

    const QRectF page = device.pageLayout().paintRectPixels(device.logicalDpiX());
    document->setPageSize(page.size());
    // Room at the foot of every page for the footer PaintReport draws.
    QTextFrameFormat root = document->rootFrame()->frameFormat();
    // setMargin sets all four sides, so the bottom margin has to come after it.
    root.setMargin(0);
    root.setBottomMargin(MmToFormatPixels(FooterHeightMm));
    document->rootFrame()->setFrameFormat(root);

    QTextCursor cursor(document.get());
    // Groups the insertions into one change, closed by endEditBlock below.
    cursor.beginEditBlock();
    QTextBlockFormat titleBlock;
    titleBlock.setBottomMargin(TitlePt * 0.8);
    // A new document already has one empty block; the title uses it, where insertBlock would leave
    // a blank line on top.
    cursor.setBlockFormat(titleBlock);
    cursor.insertText(Tr(TitleText), CharFormat(TitlePt, true));
    cursor.insertBlock(QTextBlockFormat(), CharFormat(BodyPt));
    InsertPairs(cursor, SummaryPairs(input, plan), 1);

    InsertHeading(cursor, Tr(StatisticsText), HeadingPt, HeadingPt * 1.2);
    InsertPairs(cursor, StatisticsPairs(input.Statistics), 2);
    const QString unit = ReportTexts::ChoiceUnitText(input.Unit);
    QTextBlockFormat note;
    note.setTopMargin(BodyPt * 0.5);
    cursor.insertBlock(note, CharFormat(BodyPt * 0.9));
    // An empty unit text means the values were not converted to one unit.
    cursor.insertText(unit.isEmpty() ? Tr(AsMeasuredText) : Tr(ConvertedText).arg(unit),
                      CharFormat(BodyPt * 0.9));

    // Without a chart painter the heading is left out too.
    if (input.Chart) {
        InsertHeading(cursor, Tr(CourseText), HeadingPt, HeadingPt * 1.2);
        InsertChart(cursor, *document, input.Chart, page.width(),
                    MmToPixels(ChartHeightMm, device));
    }
    cursor.endEditBlock();
    return document;
}

} // namespace Report

#include "ReportDocument.moc"

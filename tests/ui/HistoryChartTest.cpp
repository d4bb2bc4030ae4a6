/*
 * Checks the trend chart and the panel around it with records made up here. The chart tests hand
 * rows to SetRecords and then look at the result from several sides: the series and axes of the
 * chart, the count of drawn points, painted pixels, tool tips and emitted signals. Mouse and key
 * events are sent directly to the view, so their effects can be checked as soon as the call
 * returns. After a resize the event loop runs once before positions or labels are read. The panel
 * tests create a temporary application folder and call InitAppPaths before the panel, because the
 * panel keeps its unit choice in a settings file.
 */
#include "HistoryChart.h"
#include "HistoryTrendsPanel.h"
#include "Settings.h"
#include "TempAppFolder.h"
#include "TrendLegendItem.h"

#include <QAbstractAxis>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeAxis>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QMouseEvent>
#include <QPainter>
#include <QScatterSeries>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QValueAxis>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A TDateTime counts days, with the time of day as the fraction: Start + 7.375 is 2026-01-08 at
// 09:00.
constexpr TDateTime Start = 46023; // 2026-01-01

// Id and Key are the same number, so a test can ask the chart for a result by the id it gave. A 0
// passed as value with a flag such as HI is a value that is present, not an absent one; the chart
// has to go by the flag.
THistoryRecord Result(qint64 id, double day, std::optional<double> value, const QString& unit,
                      const QString& flag = QString()) {
    THistoryRecord r;
    r.Id = id;
    r.Key = id;
    r.TestDateTime = Start + day;
    r.CholesterolFlag = flag;
    r.Cholesterol = value;
    r.CholesterolUnit = unit;
    r.CholesterolLine = QStringLiteral("Cholesterol: %1").arg(flag);
    return r;
}

// Works on a copy, so the caller must store what is returned. The cholesterol value stays, which
// makes the row count as a result and as a control test.
THistoryRecord WithControl(THistoryRecord r, double value) {
    r.ControlLine = QStringLiteral("Control: %1 mmol/L").arg(value);
    r.Control = value;
    r.ControlUnit = UnitMmolPerL;
    return r;
}

// Ids start at 1 and the results lie a week apart at 09:00: the first on day 7.375 (2026-01-08),
// the second on day 14.375 (2026-01-15). The dates expected in the zoom and keyboard tests are
// derived from this spacing.
std::vector<THistoryRecord> Mmols(std::initializer_list<double> values) {
    std::vector<THistoryRecord> rows;
    qint64 id = 1;
    for (double v : values) {
        rows.push_back(Result(id, static_cast<double>(id) * 7 + 0.375, v, UnitMmolPerL));
        ++id;
    }
    return rows;
}

// The chart is shown and the events are processed before a test begins, so that it has its size of
// 900 by 480 when points are placed and looked up.
struct TChartFixture : testing::Test {
    TChartFixture() {
        Chart.resize(900, 480);
        Chart.show();
        QCoreApplication::processEvents();
    }
    // Matches the start of the name: "Upper target" also finds "Upper target 5.5 mmol/L", and an
    // empty name would match every series.
    QList<QAbstractSeries*> Named(const QString& name) const {
        QList<QAbstractSeries*> found;
        for (QAbstractSeries* s : Chart.Chart()->series())
            if (s->name().startsWith(name))
                found.append(s);
        return found;
    }
    QWidget* Viewport() const { return Chart.findChild<QChartView*>()->viewport(); }
    // The position comes in the chart's coordinates, as PointPosition gives it, and is mapped to
    // the viewport, where a graphics view receives its mouse events. Here button is the one that
    // changed and buttons are those held afterwards: a release passes LeftButton and NoButton, a
    // move during a drag NoButton and LeftButton.
    void Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QWidget* viewport = Viewport();
        const QPointF local = viewport->mapFrom(&Chart, at.toPoint());
        QMouseEvent event(type, local, viewport->mapToGlobal(local), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }
    THistoryChart Chart;
};

TEST_F(TChartFixture, EmptyPeriodSaysSoAndDrawsNothing) {
    Chart.SetRecords({});
    EXPECT_EQ(Chart.DrawnPoints(), 0);
    EXPECT_EQ(Chart.EmptyText(), QStringLiteral("No results in this period"));
    // One result after an empty period must also take the message away again.
    Chart.SetRecords(Mmols({5.0}));
    EXPECT_EQ(Chart.DrawnPoints(), 1);
    EXPECT_TRUE(Chart.EmptyText().isEmpty());
}

// Damaged rows: each case must come back (no hang), draw only what is a
// result, and keep the value axis finite and within what cholesterol can be.
struct TBadCase {
    const char* Name;
    std::vector<THistoryRecord> Rows;
    // How many points the chart must draw of Rows; the others are left out.
    int Drawn;
};

TEST_F(TChartFixture, BadValuesAreLeftOutOrDrawnAtTheLimit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // All four are drawn although their numbers are useless or extreme: the flag says where they
    // belong. The first has a unit with a leading space and the second has none.
    std::vector<THistoryRecord> flagged = {
        Result(1, 1, 0, QStringLiteral(" mmol/L"), QStringLiteral("HI")),
        Result(2, 2, 0, QString(), QStringLiteral("LO")),
        Result(3, 3, 2.6, UnitMmolPerL, QStringLiteral("<")),
        Result(4, 4, 1e308, UnitMmolPerL, QStringLiteral(">"))};
    THistoryRecord badDate = Result(5, 0, 5.0, UnitMmolPerL);
    // A NaN date has no place on the time axis, so this row is dropped although its value of 5.0
    // is good.
    badDate.TestDateTime = nan;
    // The same 1e308 is drawn when flagged ">" and left out when it has no flag. In the third case
    // 0, -4, NaN and 1e308 go, and 5.0 alone remains.
    const std::vector<TBadCase> cases = {
        {"one result", Mmols({5.0}), 1},
        {"every result flagged", flagged, 4},
        {"zero negative NaN huge", Mmols({0, -4, nan, 1e308, 5.0}), 1},
        {"damaged date", {badDate}, 0},
    };
    for (const TBadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Chart.SetRecords(c.Rows);
        EXPECT_EQ(Chart.DrawnPoints(), c.Drawn);
        // A case that leaves the chart without a value axis passes this loop unchecked; the count
        // of drawn points is then what is tested.
        for (QAbstractAxis* axis : Chart.Chart()->axes(Qt::Vertical)) {
            auto* value = qobject_cast<QValueAxis*>(axis);
            ASSERT_NE(value, nullptr);
            EXPECT_TRUE(std::isfinite(value->min()) && std::isfinite(value->max()));
            EXPECT_GE(value->min(), 0);
            EXPECT_LE(value->max(), 60);
        }
    }
}

// Each legend entry reads as its series is named, "<" too.
TEST_F(TChartFixture, TheLegendShowsEveryNameAsWritten) {
    Chart.SetRecords({Result(1, 1, 5.0, UnitMmolPerL), Result(2, 2, 0, UnitMmolPerL, "HI"),
                      Result(3, 3, 2.6, UnitMmolPerL, QStringLiteral("<")),
                      Result(4, 4, 10.3, UnitMmolPerL, QStringLiteral(">"))});
    QCoreApplication::processEvents();
    QSet<QString> shown;
    // The chart's child items are of several kinds, so the type is compared before the cast;
    // casting another item to TTrendLegendItem would be undefined.
    for (QGraphicsItem* item : Chart.Chart()->childItems())
        if (item->type() == TTrendLegendItem::Type)
            for (const TTrendLegendItem::TEntry& entry :
                 static_cast<TTrendLegendItem*>(item)->Entries())
                shown.insert(entry.Text);
    for (const char* name : {"Cholesterol", "HI", "<", ">"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(name))) << name;
}

// A single result (or several equal ones) gives a narrow value range; its
// labels, as the axis prints them, must still differ, at the page's size
// and at a report's.
TEST_F(TChartFixture, ValueLabelsNeverRepeat) {
    const struct {
        const char* Name;
        std::vector<THistoryRecord> Rows;
    } cases[] = {
        {"one mmol/L result", Mmols({5.4})},
        {"equal results", Mmols({5.3, 5.3, 5.3})},
        {"one mg/dL result", {Result(1, 1, 209, UnitMgPerDl)}},
        {"a wide range", Mmols({2.7, 9.8})},
    };
    // The second size is taller than wide: more height leaves room for more ticks, and closer
    // ticks need more decimals to differ.
    for (const QSize size : {QSize(900, 480), QSize(1000, 1400)}) {
        Chart.resize(size);
        QCoreApplication::processEvents();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(size.height()));
            Chart.SetRecords(c.Rows);
            const QList<QAbstractAxis*> axes = Chart.Chart()->axes(Qt::Vertical);
            ASSERT_FALSE(axes.isEmpty());
            for (QAbstractAxis* a : axes) {
                auto* axis = qobject_cast<QValueAxis*>(a);
                ASSERT_NE(axis, nullptr);
                // With fewer than two ticks the division for the step would be by zero or a
                // negative number.
                ASSERT_GE(axis->tickCount(), 2);
                QStringList labels;
                // Ticks are spread evenly, so n ticks have n - 1 gaps. Five ticks from 5.0 to 5.8
                // are 0.2 apart; printed with one decimal they all differ, with none they would
                // read 5, 5, 5, 6, 6.
                const double step = (axis->max() - axis->min()) / (axis->tickCount() - 1);
                for (int i = 0; i < axis->tickCount(); ++i)
                    labels << QString::asprintf(axis->labelFormat().toLatin1().constData(),
                                                axis->min() + i * step);
                // A set keeps one of each text, so the sizes are equal exactly when no label
                // repeats.
                EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size())
                    << labels.join(QStringLiteral(", ")).toStdString();
                // Two ticks would satisfy the check for repeats too easily; a third is required so
                // that the scale between the ends can be read.
                EXPECT_GE(axis->tickCount(), 3) << labels.join(QStringLiteral(", ")).toStdString();
            }
        }
    }
}

// The time axis's labels, as the axis prints them, differ from each other
// whatever the span: a span of a few days, labelled by date alone, had
// several ticks a day, each day's date written two or three times.
TEST_F(TChartFixture, TimeLabelsNeverRepeat) {
    // The spans run from 0.2 days (under five hours) to 400 days, so the label format has to suit
    // both times within a day and dates in different years. The width changes how many ticks fit.
    for (const int width : {560, 900, 1600})
        for (const double days : {0.2, 2.9, 3.5, 6.0, 12.0, 400.0}) {
            SCOPED_TRACE(std::to_string(width) + " wide, " + std::to_string(days) + " days");
            Chart.resize(width, 480);
            QCoreApplication::processEvents();
            Chart.SetRecords(
                {Result(1, 0.3, 5.0, UnitMmolPerL), Result(2, 0.3 + days, 6.0, UnitMmolPerL)});
            auto* axis = qobject_cast<QDateTimeAxis*>(Chart.Chart()->axes(Qt::Horizontal).front());
            ASSERT_NE(axis, nullptr);
            ASSERT_GE(axis->tickCount(), 2);
            // Whole milliseconds: the division drops less than one per step.
            const qint64 step =
                axis->min().msecsTo(axis->max()) / static_cast<qint64>(axis->tickCount() - 1);
            QStringList labels;
            for (int i = 0; i < axis->tickCount(); ++i)
                labels << axis->min().addMSecs(i * step).toString(axis->format());
            EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size())
                << labels.join(QStringLiteral(", ")).toStdString();
        }
}

TEST_F(TChartFixture, HundredThousandResultsAreDecimatedAndASpikeStays) {
    std::vector<THistoryRecord> rows;
    rows.reserve(100000);
    // The results are 0.01 days (14.4 minutes) apart, so the 100000 of them span about 1000 days,
    // with values going round from 5.00 to 5.06.
    for (int i = 0; i < 100000; ++i)
        rows.push_back(Result(i + 1, i * 0.01, 5.0 + (i % 7) * 0.01, UnitMmolPerL));
    // One outlier among near-equal neighbours, which plain thinning by taking each n-th row would
    // most likely lose.
    rows[61234].Cholesterol = 14.0;
    Chart.SetRecords(std::move(rows));
    // At a width of 900 this allows 3602 points for 100000 results. The lower bound that follows
    // catches thinning that goes too far.
    EXPECT_LE(Chart.DrawnPoints(), 4 * Chart.width() + 2);
    EXPECT_GT(Chart.DrawnPoints(), 100);
    auto* axis = qobject_cast<QValueAxis*>(Chart.Chart()->axes(Qt::Vertical).front());
    // The neighbours stay below 5.1, so the axis reaches 14 only if the spike was taken into
    // account.
    EXPECT_GE(axis->max(), 14.0);
}

TEST_F(TChartFixture, UnitsAsMeasuredGetAnAxisEachConvertedShareOne) {
    std::vector<THistoryRecord> rows = Mmols({5.0, 6.0});
    rows.push_back(Result(9, 30, 200, UnitMgPerDl));
    Chart.SetRecords(rows);
    QList<QAbstractAxis*> axes = Chart.Chart()->axes(Qt::Vertical);
    ASSERT_EQ(axes.size(), 2);
    // The two scales must stand on different sides of the plot, or a reader could not tell which
    // one belongs to which unit.
    EXPECT_NE(axes[0]->alignment(), axes[1]->alignment());
    EXPECT_EQ(Named(QStringLiteral("Cholesterol")).size(), 2);
    Chart.SetUnitChoice(TUnitChoice::MgPerDl);
    // The list is fetched again because it is a snapshot of pointers: the change of unit leaves
    // one axis of two, and the old list may name one that is gone.
    axes = Chart.Chart()->axes(Qt::Vertical);
    ASSERT_EQ(axes.size(), 1);
    EXPECT_EQ(axes[0]->titleText(), QStringLiteral("mg/dL"));
    EXPECT_EQ(Named(QStringLiteral("Cholesterol")).size(), 1);
    // Conversion loses no result: two measured in mmol/L and one in mg/dL are still three points.
    EXPECT_EQ(Chart.DrawnPoints(), 3);
}

TEST_F(TChartFixture, ControlTestsAndTargetsOnlyWhenAskedAndSet) {
    std::vector<THistoryRecord> rows = Mmols({5.0, 6.0, 4.0});
    // The middle row now has a control value beside its result, so switching control tests on
    // makes four points of three rows.
    rows[1] = WithControl(rows[1], 5.3);
    Chart.SetRecords(rows);
    EXPECT_TRUE(Named(QStringLiteral("Control tests")).isEmpty());
    Chart.SetShowControlTests(true);
    EXPECT_EQ(Named(QStringLiteral("Control tests")).size(), 1);
    EXPECT_EQ(Chart.DrawnPoints(), 4);

    TPatient patient;
    patient.TargetHigh = 5.5;
    patient.TargetUnit = UnitMmolPerL;
    Chart.SetPatient(patient);
    // An upper target alone gives a line and no band; the band needs both limits, which the lower
    // target of 4.5 then supplies.
    EXPECT_EQ(Named(QStringLiteral("Upper target 5.5 mmol/L")).size(), 1);
    EXPECT_TRUE(Named(QStringLiteral("Target range")).isEmpty());
    patient.TargetLow = 4.5;
    Chart.SetPatient(patient);
    ASSERT_EQ(Named(QStringLiteral("Target range")).size(), 1);
    EXPECT_NE(qobject_cast<QAreaSeries*>(Named(QStringLiteral("Target range")).front()), nullptr);
    EXPECT_EQ(Named(QStringLiteral("Lower target 4.5 mmol/L")).size(), 1);
    // A patient without targets must remove the lines of the one before.
    Chart.SetPatient(TPatient());
    EXPECT_TRUE(Named(QStringLiteral("Upper target")).isEmpty());
}

TEST_F(TChartFixture, ToolTipHasDateTimeValueAndUnit) {
    std::vector<THistoryRecord> rows = {Result(1, 10.5, 5.17, UnitMmolPerL),
                                        Result(2, 11.25, 0, UnitMgPerDl, QStringLiteral("HI"))};
    // The first row carries its time as text, the second does not; there 06:00 comes from the
    // fraction .25 of its date.
    rows[0].TimeText = QStringLiteral("12:00");
    Chart.SetRecords(rows);
    // The stored 5.17 is rounded for display only.
    EXPECT_EQ(Chart.ToolTipText(1), QStringLiteral("2026-01-11 12:00\n5.2 mmol/L"));
    EXPECT_EQ(Chart.ToolTipText(2), QStringLiteral("2026-01-12 06:00\nHI mg/dL"));
    Chart.SetUnitChoice(TUnitChoice::MgPerDl);
    // At about 38.67 mg/dL per mmol/L, 5.17 gives 199.9, shown as 200. Converting the displayed
    // 5.2 would give 201, so this also proves that the stored value is used.
    EXPECT_EQ(Chart.ToolTipText(1), QStringLiteral("2026-01-11 12:00\n200 mg/dL"));
}

TEST_F(TChartFixture, ClickingAPointNamesItsResultAndHighlightsIt) {
    Chart.SetRecords(Mmols({5.0, 7.0, 4.0, 6.0}));
    QSignalSpy clicked(&Chart, &THistoryChart::RecordClicked);
    const std::optional<QPointF> at = Chart.PointPosition(3);
    ASSERT_TRUE(at);
    // Press and release at the same place make a click; a release elsewhere would be a drag, which
    // zooms.
    Mouse(QEvent::MouseButtonPress, *at, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, *at, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.front().front().toLongLong(), 3);
    EXPECT_EQ(Chart.HighlightedRecord(), 3);

    // A highlight set by code, as opposed to the click above. The loop that follows finds its mark
    // as the scatter series without a name, whose one point must lie at 7.0, the value of result
    // 2.
    Chart.HighlightRecord(2);
    QList<QPointF> ring;
    for (QAbstractSeries* s : Chart.Chart()->series())
        if (auto* scatter = qobject_cast<QScatterSeries*>(s); scatter && scatter->name().isEmpty())
            ring = scatter->points();
    ASSERT_EQ(ring.size(), 1);
    EXPECT_DOUBLE_EQ(ring.front().y(), 7.0);
    // The highlight survives a rebuild.
    Chart.SetUnitChoice(TUnitChoice::MgPerDl);
    EXPECT_EQ(Chart.HighlightedRecord(), 2);
}

// Whether a pixel near `at` has about `colour` (the markers are rings).
bool ColourNear(const QImage& image, QPoint at, const QColor& colour) {
    // Searches a square of 15 by 15 pixels, since the centre of a ring shows the background and
    // not the ring's colour.
    for (int y = at.y() - 7; y <= at.y() + 7; ++y)
        for (int x = at.x() - 7; x <= at.x() + 7; ++x) {
            // The square may reach beyond the picture when a point lies near its edge.
            if (!image.valid(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            // The differences of the three channels are added up; a sum below 40 allows for the
            // softened edges of a painted ring.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                40)
                return true;
        }
    return false;
}

// Each kind of point is painted where the chart says it is, in its colour,
// and named and chosen there by the pointer, after a resize too; where no
// point is, nothing is chosen.
TEST_F(TChartFixture, EveryPointIsPaintedAndFoundWhereItIsAfterAResizeToo) {
    Chart.SetRecords({Result(1, 1, 5.0, UnitMmolPerL), Result(2, 8, 0, UnitMmolPerL, "HI"),
                      Result(3, 15, 2.6, UnitMmolPerL, QStringLiteral("<")),
                      Result(4, 22, 10.3, UnitMmolPerL, QStringLiteral(">")),
                      Result(5, 29, 0, UnitMmolPerL, "LO"), Result(6, 36, 6.0, UnitMmolPerL)});
    // The expected colours are taken for the palette in use, so the test holds on a light and on a
    // dark desktop.
    const TChartColours colours = ChartColours(PaletteKindOf(Chart.palette()));
    const std::pair<qint64, QColor> points[] = {{1, colours.Mmol},
                                                {2, colours.High},
                                                {3, colours.Below},
                                                {4, colours.Above},
                                                {5, colours.Low}};
    QSignalSpy clicked(&Chart, &THistoryChart::RecordClicked);
    // The second size is smaller, which moves each point; positions kept from the first size would
    // miss the markers.
    for (const QSize size : {QSize(900, 480), QSize(560, 330)}) {
        SCOPED_TRACE(size.width());
        Chart.resize(size);
        QCoreApplication::processEvents();
        const QImage shot = Chart.grab().toImage();
        for (const auto& [id, colour] : points) {
            SCOPED_TRACE(id);
            const std::optional<QPointF> at = Chart.PointPosition(id);
            ASSERT_TRUE(at);
            EXPECT_TRUE(ColourNear(shot, at->toPoint(), colour));
            // A move with no button held is a hover, and brings up the tool tip.
            Mouse(QEvent::MouseMove, *at, Qt::NoButton, Qt::NoButton);
            EXPECT_EQ(QToolTip::text(), Chart.ToolTipText(id));
            Mouse(QEvent::MouseButtonPress, *at, Qt::LeftButton, Qt::LeftButton);
            Mouse(QEvent::MouseButtonRelease, *at, Qt::LeftButton, Qt::NoButton);
            EXPECT_EQ(Chart.HighlightedRecord(), id);
        }
        // Between the first two results, well above the line.
        const QPointF empty = (*Chart.PointPosition(1) + *Chart.PointPosition(2)) / 2 -
                              QPointF(0, size.height() / 8.0);
        // The clicks on the points are already in the spy, so the count before is what the click
        // on the empty place is compared with.
        const int before = static_cast<int>(clicked.count());
        Mouse(QEvent::MouseMove, empty, Qt::NoButton, Qt::NoButton);
        EXPECT_FALSE(QToolTip::isVisible());
        Mouse(QEvent::MouseButtonPress, empty, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, empty, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(clicked.count(), before);
    }
}

// A flag looks the same in either unit: one legend entry for it.
TEST_F(TChartFixture, AFlagInBothUnitsHasOneLegendEntry) {
    Chart.SetRecords({Result(1, 1, 5.0, UnitMmolPerL), Result(2, 2, 200, UnitMgPerDl),
                      Result(3, 3, 0, UnitMmolPerL, "HI"), Result(4, 4, 0, UnitMgPerDl, "HI")});
    // The values need a series per unit because each has its own axis, while the two HI results
    // share one; the count of four shows that neither was lost by that.
    EXPECT_EQ(Named(QStringLiteral("Cholesterol")).size(), 2);
    EXPECT_EQ(Named(QStringLiteral("HI")).size(), 1);
    EXPECT_EQ(Chart.DrawnPoints(), 4);
}

TEST_F(TChartFixture, DraggingZoomsTheTimeAxisAndDoubleClickGoesBack) {
    Chart.SetRecords(Mmols({5.0, 7.0, 4.0, 6.0, 5.5, 4.5, 6.5, 5.0}));
    QSignalSpy zoomed(&Chart, &THistoryChart::PeriodZoomed);
    // Both positions are taken before the drag, as zooming moves the points.
    const QPointF a = *Chart.PointPosition(2);
    const QPointF b = *Chart.PointPosition(5);
    Mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, (a + b) / 2, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(zoomed.count(), 1);
    const QDateTime from = zoomed.back()[0].toDateTime();
    const QDateTime to = zoomed.back()[1].toDateTime();
    // Results 2 to 5 lie at days 14 to 35, at 09:00.
    EXPECT_NEAR(from.date().toJulianDay(), QDate(2026, 1, 15).toJulianDay(), 1);
    EXPECT_NEAR(to.date().toJulianDay(), QDate(2026, 2, 5).toJulianDay(), 1);
    // Results 1, 6, 7 and 8 lie outside the dragged period and are no longer drawn.
    EXPECT_LT(Chart.DrawnPoints(), 8);

    Mouse(QEvent::MouseButtonDblClick, b, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(zoomed.count(), 2);
    // The first result is on 2026-01-08 and the last on 2026-02-26, both at 09:00, so the full
    // period has to begin and end beyond them. Going back is announced by the same signal as
    // zooming in.
    EXPECT_LT(zoomed.back()[0].toDateTime(), QDateTime(QDate(2026, 1, 9), QTime(0, 0)));
    EXPECT_GT(zoomed.back()[1].toDateTime(), QDateTime(QDate(2026, 2, 26), QTime(0, 0)));
    EXPECT_EQ(Chart.DrawnPoints(), 8);
}

// The keys do what the mouse does on the focused chart: + and - zoom
// around the selected point, Home goes back, the arrows step from result to
// result and select it as a click does.
TEST_F(TChartFixture, TheKeyboardZoomsAndSteps) {
    Chart.SetRecords(Mmols({5.0, 7.0, 4.0, 6.0, 5.5, 4.5, 6.5, 5.0}));
    QWidget* view = Chart.FocusView();
    // Without a focus policy that includes Tab, the keys below could not be reached by keyboard
    // alone.
    EXPECT_EQ(view->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    QSignalSpy zoomed(&Chart, &THistoryChart::PeriodZoomed);
    QSignalSpy clicked(&Chart, &THistoryChart::RecordClicked);

    // With nothing selected the first Right selects result 1, and the second moves on to result 2.
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right);
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked.back().front().toLongLong(), 2);
    EXPECT_EQ(Chart.HighlightedRecord(), 2);
    QTest::keyClick(view, Qt::Key_Left);
    QTest::keyClick(view, Qt::Key_Left); // the first stays the first
    EXPECT_EQ(Chart.HighlightedRecord(), 1);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(view, Qt::Key_Right);
    // Six steps from result 1 end at result 7, whose date is the centre expected for the zoom.
    EXPECT_EQ(Chart.HighlightedRecord(), 7);

    QTest::keyClick(view, Qt::Key_Plus);
    ASSERT_EQ(zoomed.count(), 1);
    const double day = 24 * 3600 * 1000.0;
    // Length in days of the period announced last. It reads the spy at each call, so it follows
    // the keys pressed in between; the spy must hold at least one signal, which the assertion
    // before it makes sure of.
    const auto span = [&] {
        return static_cast<double>(
                   zoomed.back()[0].toDateTime().msecsTo(zoomed.back()[1].toDateTime())) /
               day;
    };
    const double half = span();
    // Eight results a week apart: 49 days and a margin shown, half of it
    // now, around result 7 (2026-02-19).
    EXPECT_NEAR(half, 49 * 1.04 / 2, 0.5);
    EXPECT_LE(zoomed.back()[0].toDateTime(), QDateTime(QDate(2026, 2, 19), QTime(9, 0)));
    EXPECT_GE(zoomed.back()[1].toDateTime(), QDateTime(QDate(2026, 2, 19), QTime(9, 0)));
    EXPECT_LT(Chart.DrawnPoints(), 8);
    QTest::keyClick(view, Qt::Key_Plus);
    // The second press halves the period again, to about 12.7 days, and Minus doubles it back.
    EXPECT_NEAR(span(), half / 2, 0.5);
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_NEAR(span(), half, 0.5);
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(Chart.DrawnPoints(), 8);
    EXPECT_LT(zoomed.back()[0].toDateTime(), QDateTime(QDate(2026, 1, 9), QTime(0, 0)));
    // Zooming out past the whole period is the same as Home.
    const int before = static_cast<int>(zoomed.count());
    QTest::keyClick(view, Qt::Key_Minus);
    // The whole period is already shown, so nothing changes and no signal may be sent.
    EXPECT_EQ(zoomed.count(), before);
}

// A screen reader hears the chart's name and what it shows: the period,
// the count, lowest, median and highest, how many lie above the upper
// target, and the selected result with its flag.
TEST(TrendsPanel, TheChartIsDescribedInWords) {
    TTempAppFolder app;
    InitAppPaths();
    THistoryTrendsPanel panel;
    std::vector<THistoryRecord> rows = Mmols({5.0, 6.0, 4.0});
    // Day 30.5 is 2026-01-31 at 12:00. The stored 0 must not become the lowest value: the
    // description still names 4.0, while the row counts among the 4 results and, being HI, among
    // the 2 above the target together with 6.0.
    rows.push_back(Result(4, 30.5, 0, UnitMmolPerL, QStringLiteral("HI")));
    TPatient patient;
    patient.TargetHigh = 5.5;
    patient.TargetUnit = UnitMmolPerL;
    panel.SetPatient(patient);
    // The end is exclusive: midnight of 2026-02-01 is described as "to 2026-01-31".
    panel.SetPeriod(QDateTime(QDate(2026, 1, 1), QTime(0, 0)),
                    QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
    panel.SetRecords(rows);
    QWidget* view = panel.Chart()->FocusView();
    EXPECT_EQ(view->accessibleName(), QStringLiteral("Trend chart"));
    const QString description = view->accessibleDescription();
    for (const char* part :
         {"from 2026-01-01 to 2026-01-31: 4 results.",
          "Lowest 4.0 mmol/L, median 5.0 mmol/L, highest 6.0 mmol/L.", "2 above the upper target."})
        EXPECT_TRUE(description.contains(QString::fromUtf8(part)))
            << part << "\n in: " << description.toStdString();
    EXPECT_FALSE(description.contains(QStringLiteral("Selected")));

    panel.HighlightRecord(4);
    EXPECT_TRUE(view->accessibleDescription().contains(
        QStringLiteral("Selected: 2026-01-31 12:00, HI mmol/L, flag HI.")))
        << view->accessibleDescription().toStdString();
    // A step with the arrow key tells of the result it selects.
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_TRUE(view->accessibleDescription().contains(QStringLiteral("Selected: 2026-01-22")))
        << view->accessibleDescription().toStdString();
}

// The statistics read as pairs: each value names its label.
TEST(TrendsPanel, EachFigureReadsWithItsLabel) {
    TTempAppFolder app;
    InitAppPaths();
    THistoryTrendsPanel panel;
    panel.SetRecords(Mmols({5.0, 6.0, 4.0}));
    QStringList names;
    // A label's buddy is the widget it names; here the caption points at another label holding the
    // value. The cast gives null for labels without a buddy, so they are passed over.
    for (QLabel* label : panel.findChildren<QLabel*>())
        if (qobject_cast<QLabel*>(label->buddy()))
            names << label->buddy()->accessibleName();
    EXPECT_TRUE(names.contains(QStringLiteral("Results: 3"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Median: 5.0 mmol/L")))
        << names.join(u'|').toStdString();
}

// A million results and dates years apart fit their labels as soon as
// they are shown, before the event loop runs again (a grab, a report).
TEST(TrendsPanel, EveryFigureFitsItsLabelAtOnce) {
    TTempAppFolder app;
    InitAppPaths();
    THistoryTrendsPanel panel;
    panel.resize(1100, 420);
    panel.show();
    QCoreApplication::processEvents();
    THistoryStatistics stats;
    stats.Count = 1000000;
    stats.First = 39428; // 2007-12-12
    stats.Last = 46372;  // 2026-12-16
    stats.Minimum = 1.5;
    stats.Median = 5.2;
    stats.Mean = 5.25;
    stats.Maximum = 12.8;
    stats.Unit = UnitMmolPerL;
    stats.AboveTarget = 512345;
    stats.BelowTarget = 98765;
    stats.High = 48700;
    stats.Low = 48611;
    stats.BelowLimit = 50600;
    stats.AboveLimit = 50433;
    stats.NotAvailable = 48600;
    stats.ControlTests = 398000;
    // The figures are handed over directly, since building a million rows would add nothing here.
    // No events are processed afterwards: that would let the layout catch up and hide a label
    // still too narrow for its new text.
    panel.ShowPeriod(stats, TChartData{}, nullptr, QDateTime(), QDateTime());
    int values = 0;
    for (QLabel* label : panel.findChildren<QLabel*>())
        if (auto* value = qobject_cast<QLabel*>(label->buddy()); value && value->isVisible()) {
            ++values;
            EXPECT_GE(value->width(), value->sizeHint().width())
                << label->text().toStdString() << " " << value->text().toStdString();
        }
    // Without this count the test would pass if the loop found no visible value.
    EXPECT_EQ(values, 13);
}

// The same chart into images of any size: something is drawn in the
// results' colour, and a tiny or huge target neither crashes nor stays blank.
TEST_F(TChartFixture, PaintChartDrawsAtAnySize) {
    Chart.SetRecords(Mmols({5.0, 7.0, 4.0, 6.0}));
    // The sizes differ from the widget's own, so the drawing has to follow the given rectangle and
    // not the window.
    for (const QSize size : {QSize(160, 100), QSize(800, 450), QSize(3300, 2000)}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is read.
            QPainter painter(&image);
            Chart.PaintChart(painter, QRectF(QPointF(0, 0), size));
        }
        int line = 0;
        int nonWhite = 0;
        for (int y = 0; y < image.height(); y += 1)
            for (int x = 0; x < image.width(); x += 1) {
                const QColor c = image.pixelColor(x, y);
                nonWhite += c != Qt::white;
                // Counts pixels whose red, green and blue each lie less than 24 from 1f, 5f and
                // a8; the tolerance takes in softened edges.
                line += std::abs(c.red() - 0x1f) < 24 && std::abs(c.green() - 0x5f) < 24 &&
                        std::abs(c.blue() - 0xa8) < 24;
            }
        SCOPED_TRACE(size.width());
        // More than one pixel in a hundred must be painted: over 160 of the 16000 in the smallest
        // image.
        EXPECT_GT(nonWhite, size.width() * size.height() / 100);
        EXPECT_GT(line, 5);
    }
}

TEST(TrendsPanel, UnitChoiceIsRememberedInItsOwnKey) {
    TTempAppFolder app;
    InitAppPaths();
    // The settings file exists beforehand with a section of its own, to show that saving the unit
    // leaves other entries as they are, line ends included.
    app.WriteFile(QStringLiteral("TELVO.INI"), "[COMM]\r\nPort=4\r\n");
    {
        THistoryTrendsPanel panel;
        EXPECT_EQ(panel.UnitChoice(), TUnitChoice::AsMeasured);
        // Changing the box is what a user does; the choice must be saved by that, with no further
        // call.
        panel.UnitBox()->setCurrentIndex(2);
        EXPECT_EQ(panel.UnitChoice(), TUnitChoice::MgPerDl);
    }
    const QByteArray ini = app.ReadFile(QStringLiteral("TELVO.INI"));
    EXPECT_TRUE(ini.contains("[COMM]\r\nPort=4\r\n")) << ini.constData();
    EXPECT_TRUE(ini.contains("[TRENDS]")) << ini.constData();
    EXPECT_TRUE(ini.contains("Unit=mg/dL")) << ini.constData();
    // A new panel has nothing but the file to learn the choice from.
    THistoryTrendsPanel again;
    EXPECT_EQ(again.UnitChoice(), TUnitChoice::MgPerDl);
}

TEST(TrendsPanel, StatisticsFollowTheUnitAndTargets) {
    TTempAppFolder app;
    InitAppPaths();
    THistoryTrendsPanel panel;
    std::vector<THistoryRecord> rows = Mmols({5.0, 6.0, 4.0});
    // 232.02 mg/dL is 6.0 mmol/L, so in one unit the values are 4, 5, 6 and 6.
    rows.push_back(Result(7, 60, 232.02, UnitMgPerDl));
    panel.SetRecords(rows);
    // Values in two units have no common median, so a dash stands in its place until a unit is
    // chosen.
    EXPECT_TRUE(panel.StatisticsText().contains(QStringLiteral("Median -\n")));
    EXPECT_FALSE(panel.StatisticsText().contains(QStringLiteral("Above upper target")));
    panel.UnitBox()->setCurrentIndex(1);
    // The median of four values is the mean of the middle two, 5 and 6.
    EXPECT_TRUE(panel.StatisticsText().contains(QStringLiteral("Median 5.5 mmol/L\n")))
        << panel.StatisticsText().toStdString();
    TPatient patient;
    patient.TargetHigh = 5.5;
    patient.TargetUnit = UnitMmolPerL;
    panel.SetPatient(patient);
    // The result of 6.0 and the converted one both exceed 5.5. No lower target is set, so its line
    // must be missing and not read zero.
    EXPECT_TRUE(panel.StatisticsText().contains(QStringLiteral("Above upper target 2\n")));
    EXPECT_FALSE(panel.StatisticsText().contains(QStringLiteral("Below lower target")));
}

} // namespace

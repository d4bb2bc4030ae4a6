#include "EngineHandle.h"
#include "HistoryChart.h"
#include "HistoryFilterBar.h"
#include "HistoryGrid.h"
#include "HistoryGridModel.h"
#include "HistoryPage.h"
#include "HistoryPeopleCommands.h"
#include "HistoryTrendsPanel.h"
#include "UiFixture.h"

#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

namespace {

// The History page over a history written straight into the database:
// `count` results six hours apart from 2020-01-01, key and fID 1 the oldest.
class HistoryPageRows : public TUiFixture {
protected:
    void Fill(int count) { FillHistory(count); }
    void Show() {
        Page = std::make_unique<THistoryPage>();
        Page->SetConnection(&Dm->adoConn);
        Page->resize(1100, 800);
        Page->show();
        QCoreApplication::processEvents();
    }
    int Listed() const { return Page->Grid()->Model()->rowCount(); }
    void Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        THistoryChart* chart = Page->Trends()->Chart();
        QWidget* viewport = chart->findChild<QChartView*>()->viewport();
        const QPointF local = viewport->mapFrom(chart, at.toPoint());
        QMouseEvent event(type, local, viewport->mapToGlobal(local), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }
    std::unique_ptr<THistoryPage> Page;
};

TEST_F(HistoryPageRows, AClickOnAPointSelectsItsRowFarBeyondTheRowsRead) {
    Fill(3000);
    // Removed rows between shift the places of the older ones.
    THistoryStore(Dm->adoConn).SetRemoved({2, 3}, true);
    Show();
    ASSERT_EQ(Listed(), 2998);
    // The starts of every window were walked while the page waited.
    EXPECT_EQ(Page->Grid()->Model()->KnownStarts(),
              (2998 + THistoryGridModel::WindowRows - 1) / THistoryGridModel::WindowRows);
    emit Page->Trends()->RecordClicked(1);
    EXPECT_EQ(Page->Grid()->currentIndex().row(), 2997);
    ASSERT_NE(Page->Grid()->Model()->RecordAt(2997), nullptr);
    EXPECT_EQ(Page->Grid()->Model()->RecordAt(2997)->Key, 1);
    EXPECT_EQ(Page->Grid()->Model()->CurrentRow(), 2997);
    emit Page->Trends()->RecordClicked(1500);
    EXPECT_EQ(Page->Grid()->Model()->RecordAt(Page->Grid()->currentIndex().row())->Key, 1500);
    // A removed result is not listed: the current row stays.
    emit Page->Trends()->RecordClicked(2);
    EXPECT_EQ(Page->Grid()->Model()->RecordAt(Page->Grid()->currentIndex().row())->Key, 1500);
}

TEST_F(HistoryPageRows, RemovingAndRestoringWorkOnRowsReadAWindowAtATime) {
    Fill(1000);
    Show();
    const QModelIndex far = Page->Grid()->Model()->index(900, 0);
    Page->Grid()->setCurrentIndex(far);
    Page->Grid()->selectionModel()->select(Page->Grid()->Model()->index(901, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const qint64 key = Page->Grid()->Model()->RecordAt(900)->Key;
    Dialogs.ExpectText(QStringLiteral("Warning"),
                       QStringLiteral("Remove the 2 selected results from the history?"), IDYES);
    Page->People()->RemoveSelected();
    EXPECT_EQ(Listed(), 998);
    Page->People()->ShowRemovedBox()->setChecked(true);
    ASSERT_EQ(Listed(), 1000);
    ASSERT_TRUE(Page->Grid()->Model()->RecordAt(900)->Removed);
    EXPECT_EQ(Page->Grid()->Model()->RecordAt(900)->Key, key);
    Page->Grid()->setCurrentIndex(Page->Grid()->Model()->index(900, 0));
    EXPECT_TRUE(Page->People()->RestoreButton()->isEnabled());
    Page->People()->RestoreSelected();
    Page->People()->ShowRemovedBox()->setChecked(false);
    EXPECT_EQ(Listed(), 999);
}

// A period shown a moment ago is shown again from what its pass gave; a
// change to the history in between, by this program or another, is seen.
TEST_F(HistoryPageRows, APeriodShownAgainShowsWhatChangedInTheHistoryMeanwhile) {
    Fill(1000);
    Show();
    Page->FilterBar()->PeriodBox()->setCurrentIndex(THistoryFilterBar::AllResults);
    const QString all = Page->SummaryLabel()->text();
    ASSERT_TRUE(all.startsWith(QStringLiteral("1000 results"))) << qPrintable(all);
    const auto goBackToAll = [this] {
        Page->FilterBar()->PeriodBox()->setCurrentIndex(THistoryFilterBar::LastTwelveMonths);
        Page->FilterBar()->PeriodBox()->setCurrentIndex(THistoryFilterBar::AllResults);
        return Page->SummaryLabel()->text();
    };
    EXPECT_EQ(goBackToAll(), all);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(Dm->adoConn.DatabasePath()).constData(), &other),
              SQLITE_OK);
    KeyEngineHandle(other, QByteArray("7315RQXbzyK"));
    // Results between the first and the last: the period's span stays.
    ASSERT_EQ(sqlite3_exec(other,
                           "UPDATE Result_Log_His SET fRemoved = 1 WHERE fID BETWEEN 500 AND 509",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(goBackToAll(), QString(all).replace(QStringLiteral("1000"), QStringLiteral("990")));
    EXPECT_EQ(Listed(), 990);

    Page->Grid()->setCurrentIndex(Page->Grid()->Model()->index(100, 0));
    Dialogs.ExpectText(QStringLiteral("Warning"),
                       QStringLiteral("Remove the 1 selected results from the history?"), IDYES);
    Page->People()->RemoveSelected();
    EXPECT_EQ(goBackToAll(), QString(all).replace(QStringLiteral("1000"), QStringLiteral("989")));
    EXPECT_EQ(Page->Trends()->Statistics().Count, 989);
}

TEST_F(HistoryPageRows, TheChartIsBuiltOncePerRefreshFromPointsReducedPerColumn) {
    Fill(5000);
    Show();
    THistoryChart* chart = Page->Trends()->Chart();
    const int before = chart->Rebuilds();
    Page->Refresh();
    EXPECT_EQ(chart->Rebuilds() - before, 1);
    EXPECT_GT(chart->DrawnPoints(), 100);
    EXPECT_LT(chart->DrawnPoints(), 5000);
    EXPECT_EQ(Page->Trends()->Statistics().Count, 5000);
    EXPECT_TRUE(Page->SummaryLabel()->text().startsWith(QStringLiteral("5000 results")));
}

TEST_F(HistoryPageRows, ADoubleClickAfterADragZoomGoesBackToThePeriodBefore) {
    Fill(200);
    Show();
    ASSERT_EQ(Page->FilterBar()->PeriodBox()->currentIndex(), THistoryFilterBar::AllResults);
    THistoryChart* chart = Page->Trends()->Chart();
    const std::optional<QPointF> a = chart->PointPosition(60);
    const std::optional<QPointF> b = chart->PointPosition(120);
    ASSERT_TRUE(a && b);
    Mouse(QEvent::MouseButtonPress, *a, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, (*a + *b) / 2, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, *b, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, *b, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Page->FilterBar()->PeriodBox()->currentIndex(), THistoryFilterBar::BetweenDates);
    EXPECT_LT(Listed(), 200);
    EXPECT_TRUE(chart->Zoomed());

    Mouse(QEvent::MouseButtonDblClick, *b, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(Page->FilterBar()->PeriodBox()->currentIndex(), THistoryFilterBar::AllResults);
    EXPECT_EQ(Listed(), 200);
    EXPECT_FALSE(chart->Zoomed());
}

TEST_F(HistoryPageRows, ALockedDatabaseWhileScrollingSaysSoOnceWithoutABoxOrAWait) {
    Fill(3000);
    Show();
    QSignalSpy failed(Page->Grid()->Model(), &THistoryGridModel::FetchFailed);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(Dm->adoConn.DatabasePath()).constData(), &other),
              SQLITE_OK);
    const QByteArray key("7315RQXbzyK");
    KeyEngineHandle(other, key);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(Page->Grid()->Model()->RecordAt(2500), nullptr);
    EXPECT_EQ(Page->Grid()->Model()->RecordAt(2800), nullptr); // no second wait: tried again later
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(Page->FetchLabel()->isVisibleTo(Page.get()));
    EXPECT_TRUE(Page->FetchLabel()->text().contains(QStringLiteral("cannot be read")));
    // Rows read before stay readable.
    EXPECT_NE(Page->Grid()->Model()->RecordAt(0), nullptr);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    Page->Refresh();
    EXPECT_NE(Page->Grid()->Model()->RecordAt(2500), nullptr);
    EXPECT_FALSE(Page->FetchLabel()->isVisibleTo(Page.get()));
}

// The grid's windows read from where they start: a long run of results
// at one moment (one date key) across window boundaries, results without a
// date at the end, removed results among them; windows visited in orders
// that reach each start another way (the window before, the walk of the
// index). Every row is the row the list holds there, removed ones shown or
// not, and again after a removal.
TEST_F(HistoryPageRows, WindowsReadFromWhereTheyStartHoldTheListsRowsInAnyOrderOfVisits) {
    Fill(1300);
    // The serial number keeps them distinct results.
    Dm->adoConn.Execute(
        QStringLiteral("UPDATE Result_Log_His SET fDate = '2021-03-03 03:03:00.000', fSN = rowid "
                       "WHERE rowid BETWEEN 300 AND 950"));
    Dm->adoConn.Execute(QStringLiteral(
        "UPDATE Result_Log_His SET fDate = NULL, fSN = rowid WHERE rowid BETWEEN 1 AND 40"));
    THistoryStore store(Dm->adoConn);
    store.SetRemoved({5, 500, 501, 502, 690, 691, 1200}, true);
    const qint64 windows =
        (1300 + THistoryGridModel::WindowRows - 1) / THistoryGridModel::WindowRows;
    const std::vector<std::vector<qint64>> visits = {
        {0, 1, 2, 3, 4, 5}, // down, each start from the window before
        {5, 4, 3, 2, 1, 0}, // the last first
        {3, 1, 5, 2, 0, 4}, // jumps
    };
    for (const bool withRemoved : {false, true}) {
        for (int removal = 0; removal < 2; ++removal) {
            if (removal == 1)
                store.SetRemoved({255, 256, 257, 700, 701}, true);
            THistoryFilter filter;
            filter.WithRemoved = withRemoved;
            std::vector<qint64> expected;
            std::vector<QString> days;
            store.ForEach(filter, false, [&](const THistoryRecord& r) {
                expected.push_back(r.Key);
                days.push_back(r.StoredDate);
                return true;
            });
            for (const std::vector<qint64>& order : visits) {
                THistoryGridModel model;
                model.SetRows(store.Count(filter),
                              THistoryGridModel::StoreSource(Dm->adoConn, filter));
                ASSERT_EQ(model.rowCount(), static_cast<int>(expected.size()));
                for (const qint64 window : order) {
                    if (window >= windows)
                        continue;
                    const int first = static_cast<int>(window) * THistoryGridModel::WindowRows;
                    const int end = std::min<int>(first + THistoryGridModel::WindowRows,
                                                  static_cast<int>(expected.size()));
                    for (int row = first; row < end; ++row) {
                        const THistoryRecord* r = model.RecordAt(row);
                        ASSERT_NE(r, nullptr) << row;
                        ASSERT_EQ(r->Key, expected[static_cast<std::size_t>(row)])
                            << "row " << row << ", removed shown " << withRemoved
                            << ", after removal " << removal << ", first window " << order[0];
                    }
                }
                // Every start known: a result's row is found from its place
                // (a chart click), ties of one moment across windows too.
                for (std::size_t at = 0; at < expected.size(); at += 37)
                    EXPECT_EQ(model.RowOfPlace({days[at], expected[at]}), static_cast<int>(at))
                        << "key " << expected[at];
            }
        }
        store.SetRemoved({255, 256, 257, 700, 701}, false);
    }
}

// The dates the chart's time axis shows now, as a paint would draw them,
// earliest first (ISO text sorts as the dates do).
std::vector<std::string> TimeLabels(THistoryChart& chart) {
    std::vector<std::string> dates;
    for (QGraphicsItem* item : chart.Chart()->scene()->items())
        if (const auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            if (QDate::fromString(text->toPlainText(), Qt::ISODate).isValid())
                dates.push_back(text->toPlainText().toStdString());
    std::sort(dates.begin(), dates.end());
    return dates;
}

// A new period shows its own dates under the chart at once, before the
// event loop runs again (a grab, a report, a repaint): once the labels of
// the range before stayed on, over years of results "All" read as the
// month the chart showed before its first data.
TEST_F(HistoryPageRows, TheTimeAxisShowsThePeriodsDatesAtOnce) {
    Fill(3000); // 2020-01-01 to 2022-01-19
    Show();
    THistoryChart& chart = *Page->Trends()->Chart();
    Page->FilterBar()->FromEdit()->setDate(QDate(2021, 3, 1));
    Page->FilterBar()->ToEdit()->setDate(QDate(2021, 4, 30));
    Page->FilterBar()->PeriodBox()->setCurrentIndex(THistoryFilterBar::BetweenDates);
    std::vector<std::string> dates = TimeLabels(chart);
    ASSERT_GE(dates.size(), 2u);
    EXPECT_GE(dates.front(), "2021-02-26");
    EXPECT_LE(dates.back(), "2021-05-03");

    Page->FilterBar()->PeriodBox()->setCurrentIndex(THistoryFilterBar::AllResults);
    dates = TimeLabels(chart);
    ASSERT_GE(dates.size(), 2u);
    EXPECT_LE(dates.front(), "2020-01-01");
    EXPECT_GE(dates.front(), "2019-11-01");
    EXPECT_GE(dates.back(), "2022-01-19");
    EXPECT_LE(dates.back(), "2022-03-01");
}

// Rows a damaged or odd history may hold: none, no date, a date that is no
// date, far past and far future.
TEST_F(HistoryPageRows, OddDatesAreListedAndNeitherTheChartNorTheFiguresBreak) {
    Show();
    EXPECT_EQ(Listed(), 0);
    EXPECT_EQ(Page->SummaryLabel()->text(), QStringLiteral("No results in the period"));
    EXPECT_EQ(Page->Trends()->Chart()->DrawnPoints(), 0);
    int key = 1;
    for (const char* date : {"NULL", "'not a date'", "'1900-01-01 00:00:00.000'",
                             "'2099-12-31 23:59:00.000'", "'2024-05-01 08:00:00.000'"})
        Dm->adoConn.Execute(
            QStringLiteral("INSERT INTO Result_Log_His (rowid, fID, fDate, fTELVO_s, fTELVO_v, "
                           "fTELVO_Unit, fRemoved) VALUES (%1, %1, %2, 'Cholesterol: 5.0 "
                           "mmol/L', 5.0, 'mmol/L', 0)")
                .arg(key++)
                .arg(QLatin1String(date)));
    Page->Refresh();
    EXPECT_EQ(Listed(), 5);
    EXPECT_EQ(Page->Trends()->Chart()->DrawnPoints(), 3);
    for (int row = 0; row < 5; ++row)
        EXPECT_NE(Page->Grid()->Model()->RecordAt(row), nullptr) << row;
    EXPECT_TRUE(Page->SummaryLabel()->text().startsWith(QStringLiteral("5 results")));
}

} // namespace

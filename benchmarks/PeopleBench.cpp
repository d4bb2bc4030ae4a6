// Several persons: "Assign to..." on 100,000 selected results of a history
// of 1,000,000, and taking it back; "Assign to..." on all of them as the
// job beside the window does it, and taking that back.

#include "BenchSupport.h"
#include "DataModule.h"
#include "HistoryChoice.h"
#include "HistoryDays.h"
#include "PersonStore.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

// FillHistory numbers its rows from 1 to this, and the keys in Selection, 400001 to 500000, have
// to stay within that range.
constexpr int HistoryRows = 1000000;
constexpr int SelectedRows = 100000;
constexpr int Persons = 10;

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Ten years of results every five minutes, as downloads from ten persons'
// meters leave them: values over the meter's range in both units, flags,
// control tests now and then.
void FillHistory(TSqlConnection& c) {
    // Only a percent sign directly before a digit is a place for arg, so the modulo signs of the
    // SQL keep a space after them. Row i goes to person i % 10 + 1 with serial TV(2300000 + i %
    // 10): row 12 is person 3's, from TV2300002. Even rows are in mmol/L and odd ones in mg/dL:
    // row 2 holds 2.6 + 1.4 = 4.0, row 1 holds 113.
    c.Execute(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO Result_Log_His (rowid, fID, fPatientID, fDateTime, fDate, fTime, "
            "fMeterType, fSN, fTELVO_s, fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_s, "
            "fControl_v, fControl_Unit, fControl_Flag, fTime_String, fRemoved) SELECT i, i, "
            "i % %2 + 1, '2026-01-01 10:00:00.000', strftime('%Y-%m-%d %H:%M:00.000', "
            "'2016-01-01', '+' || (i * 5) || ' minutes'), strftime('%Y-%m-%d %H:%M:00.000', "
            "'2016-01-01', '+' || (i * 5) || ' minutes'), 'TELVO', 'TV' || (i % %2 + 2300000), "
            "'Cholesterol: x', CASE WHEN i % 2 = 0 THEN 2.6 + (i * 7 % 80) / 10.0 ELSE "
            "100 + i * 13 % 400 END, CASE WHEN i % 2 = 0 THEN 'mmol/L' ELSE 'mg/dL' END, "
            "CASE i % 53 WHEN 0 THEN 'HI' WHEN 1 THEN 'LO' WHEN 2 THEN '<' ELSE '' END, "
            "CASE WHEN i % 17 = 0 THEN 'Control: 5.2 mmol/L' ELSE '' END, CASE WHEN i % 17 = "
            "0 THEN 5.2 END, CASE WHEN i % 17 = 0 THEN 'mmol/L' ELSE '' END, '', "
            "strftime('%H:%M', '2016-01-01', '+' || (i * 5) || ' minutes'), 0 FROM n")
            .arg(HistoryRows)
            .arg(Persons));
}

struct TPeopleHistory {
    QTemporaryDir App;
    TPeopleHistory() {
        PrepareAppFolder(App.path(), 0);
        TDM dm;
        TPersonStore store(dm.adoConn);
        // Saved before the history, which refers to persons by the numbers 1 to 10 without looking
        // them up. Their order matters too: person p + 1 owns the serial that FillHistory writes
        // for that number.
        for (int p = 0; p < Persons; ++p) {
            TPatient person;
            person.Name = QStringLiteral("Person %1").arg(p + 1);
            person.Meters = {QStringLiteral("TV%1").arg(2300000 + p)};
            store.Save(person);
        }
        FillHistory(dm.adoConn);
    }
};

// Filled at the first call and kept until the program ends, so the folder outlives every data
// module opened over it.
TPeopleHistory& PeopleHistory() {
    static TPeopleHistory history;
    return history;
}

// A selection as the grid makes it: a run of rows in the list's order.
std::vector<qint64> Selection() {
    std::vector<qint64> keys;
    keys.reserve(SelectedRows);
    for (qint64 k = 400001; k < 400001 + SelectedRows; ++k)
        keys.push_back(k);
    return keys;
}

void BM_AssignSelected(benchmark::State& state) {
    TReportingDialogService dialogs;
    // Filling the history uses a data module of its own, which is gone again before the one below
    // is made.
    UseAppFolder(PeopleHistory().App.path());
    TDM dm;
    TPersonStore store(dm.adoConn);
    const std::vector<qint64> keys = Selection();
    const std::vector<TPatient> persons = store.Persons();
    size_t next = 0;
    double undoSeconds = 0;
    for (auto _ : state) {
        const qint64 to = *persons[next++ % persons.size()].Id;
        const TClock::time_point start = TClock::now();
        const TAssignment done = store.Assign(keys, to);
        state.SetIterationTime(Seconds(TClock::now() - start));
        state.PauseTiming();
        const TClock::time_point undoStart = TClock::now();
        // Takes the rows back to their former persons, so the next pass starts from the same
        // history.
        store.Undo(done);
        undoSeconds = Seconds(TClock::now() - undoStart);
        state.ResumeTiming();
        // Ten persons take turns row by row, so 10,000 of the selected rows already belong to the
        // target and about 90,000 should change; fewer than 80,000 stops the result from counting.
        if (done.Before.size() < SelectedRows * 8 / 10)
            state.SkipWithError("the selection barely changed person");
    }
    state.counters["undo_ms"] = undoSeconds * 1000;
}
BENCHMARK(BM_AssignSelected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Every result of the million chosen as Ctrl+A on the page chooses them (the
// list as it stood), assigned to a person, and the days the figures read
// brought up to date: what the user waits for before the page shows the
// change. Then the same for taking it back. Each run to another person.
void BM_AssignAll(benchmark::State& state) {
    TReportingDialogService dialogs;
    UseAppFolder(PeopleHistory().App.path());
    TDM dm;
    TSqlConnection& conn = dm.adoConn;
    TPersonStore store(conn);
    // The days as the page leaves them once it has shown the history.
    if (!THistoryDays(conn).Refresh()) {
        state.SkipWithError("the days cannot be written");
        return;
    }
    THistoryFilter listed;
    listed.UpToKey = THistoryStore(conn).LastKey();
    const std::vector<TPatient> persons = store.Persons();
    size_t next = 0;
    QList<double> undos;
    for (auto _ : state) {
        const qint64 to = *persons[next++ % persons.size()].Id;
        const TClock::time_point start = TClock::now();
        TAssignment done;
        {
            const THistoryChosen chosen(conn, THistoryChoice::AllOf(listed));
            done = store.Assign(chosen, to);
        }
        const bool current = THistoryDays(conn).Refresh();
        state.SetIterationTime(Seconds(TClock::now() - start));
        state.PauseTiming();
        const TClock::time_point undoStart = TClock::now();
        store.Undo(done);
        const bool currentAfter = THistoryDays(conn).Refresh();
        undos.append(Seconds(TClock::now() - undoStart) * 1000);
        state.ResumeTiming();
        if (!current || !currentAfter)
            state.SkipWithError("the days cannot be written");
        if (done.Before.size() < HistoryRows * 8 / 10)
            state.SkipWithError("the history barely changed person");
    }
    state.counters["undo_ms"] = Percentile(undos, 0.5);
    state.counters["undo_max_ms"] = Percentile(undos, 1.0);
}
BENCHMARK(BM_AssignAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

#pragma once

#include "DialogService.h"
#include "ImportRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// Shared by the benchmark programs: typical meter traffic, an application
// folder holding a database of stored results, and a dialog service that
// reports boxes instead of waiting for a user.

// The bytes a simulated meter sends for `count` stored results.
QByteArray MeterTransfer(int count, std::uint32_t seed);
// The blocks the receive framing makes of that transfer, as the line
// delivers it (at most 128 bytes at a time).
QList<QByteArray> TypicalBlocks(int count, std::uint32_t seed);

// Records as the meter's record queue hands them to the import: the parsed
// records of a simulated meter, repeated as often as needed.
class TTypicalRecords final : public TRecordSource {
public:
    TTypicalRecords(int count, std::uint32_t seed);
    bool Pop(TImportRecord& record) override;

private:
    QList<TImportRecord> Pattern;
    int Left;
    qsizetype Next = 0;
};

// Points the process's paths at `dir`/telvo, creates VEXADATA/Data and a new
// database in it holding `rows` imported results. Raises on failure.
void PrepareAppFolder(const QString& dir, int rows);
// Points the process's paths at an existing application folder.
void UseAppFolder(const QString& dir);

class TSqlConnection;

// A history like one kept for years: `rows` results, one every ten minutes
// up to now (a million span 19 years), with the simulated meters' readings
// (values over the meter's range, both units, HI/LO/</> flags, NA, control
// tests). Written by the engine in one transaction, one prepared insert.
void FillRealHistory(TSqlConnection& connection, int rows);
// An application folder holding such a history of `rows` results and an
// empty list, and the process's paths pointed at it. Built the first time a
// bench program of this build asks (./bench removes it before a run), then
// reused by every program of the run. With `persons`, that many persons
// share the results, each day's one person's, in a folder of its own.
QString RealHistoryFolder(int rows, int persons = 0);

// The build folder this program belongs to.
QString BuildDir();

// Answers every box with its first button and writes it to stderr, so an
// unexpected box shows up in the bench's output instead of blocking it.
class TReportingDialogService final : public IDialogService {
public:
    TReportingDialogService();
    ~TReportingDialogService() override;
    int MessageBox(const TMessageBox& box) override;
    int Shown = 0;
    QString LastText;
    // Keeps the boxes to itself.
    bool Quiet = false;

private:
    IDialogService* Previous;
};

// The process's peak resident memory so far, in MiB.
double PeakResidentMiB();
// Starts the process's peak afresh at what it holds now, so the peak after
// a step is that step's (Linux 4.0 on; false where refused).
bool ResetPeakResident();
// A process's, read from /proc while it runs; negative when unreadable.
double PeakResidentMiB(qint64 pid);

// Medians and percentiles of measured values (the list is sorted).
double Percentile(QList<double> values, double fraction);

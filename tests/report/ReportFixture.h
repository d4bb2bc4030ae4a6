#pragma once

#include "HistoryRecord.h"
#include "HistoryStatistics.h"
#include "QtPrinters.h"
#include "ReportDocument.h"

#include <QByteArray>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <vector>

// Small histories and helpers shared by the report and CSV tests.

// A date-time from its parts; fails the test for a date outside the calendar.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// One plain result: cholesterol `value` in mmol/L, no flags, no control.
THistoryRecord Result(qint64 id, TDateTime test, double value);

// `count` results one day apart from 2025-01-01 08:30, values 3.0 to 7.9,
// every 17th HI, every 23rd LO, every 29th a control test.
std::vector<THistoryRecord> DailyHistory(int count);

// 30 results spread over 2025, with one HI, one LO and two control tests.
std::vector<THistoryRecord> YearOfResults();

// Statistics filled by hand for a history (the tests do not compute them).
THistoryStatistics HandStatistics(int count);

// A patient with every field set.
TPatient FullPatient();

// A plain line chart of the records: enough to see where the chart sits.
TChartPainter SimpleChart(const std::vector<THistoryRecord>& records);

// A program's output, or a failure text.
struct TRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};
TRun RunProgram(const QString& program, const QStringList& arguments);

// The text of a PDF, pages separated by form feeds.
QStringList PdfPages(const QString& file);
// "Pages:" and "Page size:" of pdfinfo.
struct TPdfInfo {
    int Pages = 0;
    QString PageSize;
};
TPdfInfo PdfInfo(const QString& file);

QByteArray ReadAll(const QString& file);
bool WriteFile(const QString& file, const QByteArray& bytes);

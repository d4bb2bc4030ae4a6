#pragma once

#include "MeterRecord.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>

class TMeterRecordQuery;

// The six texts of a record joined by "|", as the expected files hold them.
QByteArray RecordLine(const TMeterRecord& record);
QByteArray RecordLine(const QByteArray& date, const QByteArray& time, const QByteArray& type,
                      const QByteArray& sn, const QByteArray& cholesterol,
                      const QByteArray& control);
// Pops every queued record.
QList<QByteArray> PopAll(TMeterRecordQuery& query);

QByteArray ReadTestData(const QString& name);
QList<QByteArray> ExpectedRecords(const QString& name);

// A frame as the meter sends it.
QByteArray Frame(const QList<QByteArray>& lines);
// A typical record's frame: Time, Meter Type, SN, Cholesterol, Control.
QByteArray TypicalFrame(int n);

// Stands in for the main window: keeps every download message it gets.
class TMessageLog : public QObject {
public:
    struct TEntry {
        int Msg;
        quintptr WParam;
        qintptr LParam;
        bool operator==(const TEntry&) const = default;
    };
    QList<TEntry> Messages;
    // Called for each WM_RECORDSREADY, as the record import is.
    std::function<void()> OnRecordsReady;
    // Called for each WM_TRANSFERDONE, as the end-of-transfer report is.
    std::function<void()> OnTransferDone;
    int Count(int msg) const;

protected:
    bool event(QEvent* e) override;
};

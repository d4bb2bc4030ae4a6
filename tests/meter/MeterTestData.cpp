/*
 * Flattens records to single "|" lines, builds meter frames and reads data files, so that tests
 * can compare a whole record as one byte string. TMessageLog stores each download message before
 * it runs the matching callback, so a callback already finds its own message in Messages.
 */
#include "MeterTestData.h"

#include "PostedMessage.h"
#include "UnitHBMeter.h"

#include <QFile>
#include <gtest/gtest.h>

QByteArray RecordLine(const QByteArray& date, const QByteArray& time, const QByteArray& type,
                      const QByteArray& sn, const QByteArray& cholesterol,
                      const QByteArray& control) {
    return QList<QByteArray>{date, time, type, sn, cholesterol, control}.join('|');
}

QByteArray RecordLine(const TMeterRecord& r) {
    return RecordLine(r.DateStr, r.TimeStr, r.MeterTypeLine, r.SNLine, r.CholesterolLine,
                      r.ControlLine);
}

QList<QByteArray> PopAll(TMeterRecordQuery& query) {
    QList<QByteArray> lines;
    QByteArray d, t, m, s, c, k;
    while (query.Pop(d, t, m, s, c, k))
        lines.append(RecordLine(d, t, m, s, c, k));
    return lines;
}

QByteArray ReadTestData(const QString& name) {
    QFile file(QStringLiteral(TELVO_METER_TEST_DATA "/") + name);
    // An ASSERT cannot be used in a function that returns a value. A missing file therefore marks
    // the test failed and yields empty data.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
    return file.readAll();
}

QList<QByteArray> ExpectedRecords(const QString& name) {
    QList<QByteArray> lines = ReadTestData(name).split('\n');
    // The newline that ends a file leaves an empty last piece: "a\nb\n" splits into three.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray Frame(const QList<QByteArray>& lines) {
    QByteArray frame("\x02\r\n");
    for (const QByteArray& line : lines)
        frame += line + "\r\n";
    return frame + "\x03\r\n";
}

QByteArray TypicalFrame(int n) {
    // The day runs from 10 to 27, always two digits for n from 0 up. Day, minute and cholesterol
    // value together repeat after 90 frames.
    const QByteArray day = QByteArray::number(10 + n % 18);
    return Frame({"Time: 2013-05-" + day + " 14:0" + QByteArray::number(n % 10),
                  "Meter Type: TELVO-C1", "SN: TV2301457",
                  "Cholesterol: " + QByteArray::number(4 + n % 5) + ".2 mmol/L",
                  "Control: 5.1 mmol/L"});
}

int TMessageLog::Count(int msg) const {
    return static_cast<int>(std::count_if(Messages.cbegin(), Messages.cend(),
                                          [msg](const TEntry& e) { return e.Msg == msg; }));
}

bool TMessageLog::event(QEvent* e) {
    const int type = static_cast<int>(e->type());
    if (type == WM_PROGRESS || type == WM_RECORDSREADY || type == WM_TRANSFERDONE) {
        // The cast is unchecked, so it relies on the type test above.
        const auto* message = static_cast<TMessageEvent*>(e);
        Messages.append({message->Msg(), message->WParam, message->LParam});
        if (type == WM_RECORDSREADY && OnRecordsReady)
            OnRecordsReady();
        if (type == WM_TRANSFERDONE && OnTransferDone)
            OnTransferDone();
        return true;
    }
    return QObject::event(e);
}

/*
 * Turns the meter records waiting in a queue into new rows of the result set and has them written
 * as one batch. ImportRecords drives it: each popped record gets an appended row that is filled in
 * stages from the record's texts, then posted or cancelled, and the write comes only after the
 * queue is empty. The RecordText functions do the reading without touching the result set: they
 * split a line into flag, number and unit, and check the test date. SetReading carries their
 * result into the row's fields. A guard object keeps the list suspended and the cursor busy for
 * the whole run.
 */
#include "RecordImport.h"
#include "Translation.h"

#include "DialogService.h"
#include "Exception.h"
#include "FormatSettings.h"
#include "ResultSet.h"
#include "ScreenCursor.h"
#include "StartUp.h"

#include <QRegularExpression>

namespace {

// The same value as NotAssignedPatientID in DatabaseSchema.h, which marks a result that no person
// holds; keep the two equal.
constexpr int RowPatientID = -1000;
// Fallbacks for date parts that are numbers but not integers.
constexpr int DefaultYear = 2010;
constexpr int DefaultMonth = 12;
constexpr int DefaultDay = 1;
constexpr qsizetype MinDateLength = 10;

const QString CRLF = QStringLiteral("\r\n");
const QString MeterTypeLabel = QStringLiteral("Meter Type:");
const QString SNLabel = QStringLiteral("SN:");
const QString CholesterolLabel = QStringLiteral("Cholesterol:");
const QString ControlLabel = QStringLiteral("Control:");
const QString NoMeterType = QStringLiteral("NONE");
const QString ReceivedRecordText = QStringLiteral(TR_NOOP("Received record "));

// Only ASCII digits count; QChar's own isDigit would also accept the digits of other scripts.
bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Whole text an integer (leading spaces and a sign allowed), as the
// run-time library's string-to-integer conversion reads it. "\z", not "$":
// "$" also matches before a final line feed.
int IntegerOr(const QString& text, int fallback) {
    static const QRegularExpression integer(QStringLiteral(R"(^ *[+-]?\d+\z)"));
    if (!integer.match(text).hasMatch())
        return fallback;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QString Latin1(const QByteArray& bytes) {
    return QString::fromLatin1(bytes);
}

// Sets a reading's four fields; raises what the result set raises.
void SetReading(TResultSet& results, const QString& line, const QString& label,
                const QString& prefix) {
    // The prefix selects the field group: "fTELVO" fills fTELVO_s, fTELVO_v, fTELVO_Unit and
    // fTELVO_Flag.
    const RecordText::TStoredReading reading = RecordText::StoredReading(line, label);
    results.FieldByName(prefix + QLatin1String("_s")).SetAsString(line);
    // With no value the _v field is left as Append made it; a line without a readable number still
    // stores 0.
    if (reading.Value)
        results.FieldByName(prefix + QLatin1String("_v")).SetAsFloat(*reading.Value);
    results.FieldByName(prefix + QLatin1String("_Unit")).SetAsString(reading.Unit);
    results.FieldByName(prefix + QLatin1String("_Flag")).SetAsString(reading.Flag);
}

// Restores the list and the cursor however the import ends.
class TImportGuard {
public:
    explicit TImportGuard(TResultSet& results) : Results(results) {
        SetScreenCursor(TScreenCursor::SQLWait);
        Results.DisableControls();
    }
    ~TImportGuard() {
        Results.EnableControls();
        SetScreenCursor(TScreenCursor::Default);
    }
    // A copy would enable the controls and reset the cursor a second time when destroyed.
    TImportGuard(const TImportGuard&) = delete;
    TImportGuard& operator=(const TImportGuard&) = delete;

private:
    TResultSet& Results;
};

} // namespace

namespace RecordText {

// Without the label in the text, the whole text comes back as the number and the flag stays empty.
// With the label but nothing after it, both are empty.
TReading SplitReading(const QString& text, const QString& label) {
    TReading r;
    r.Number = text;
    const qsizetype at = label.isEmpty() ? -1 : text.indexOf(label);
    if (at < 0)
        return r;
    QString number = text.mid(at + label.size());
    // Leading spaces must go first, or the search for the flag's first word below would stop at
    // once and give an empty flag.
    qsizetype lead = 0;
    while (lead < number.size() && number[lead] == u' ')
        ++lead;
    number.remove(0, lead);
    if (number.isEmpty())
        return TReading{};
    // All that stands before the first digit or point is the flag: "LO 2.6 mmol/L" gives first =
    // 3, the flag "LO" once trimmed, and "2.6" after the unit is cut from the end.
    qsizetype first = 0;
    while (first < number.size() && !IsDigit(number[first]) && number[first] != u'.')
        ++first;
    QString flag = number.left(first);
    if (first == number.size()) {
        // No number at all ("HI mg/dL"): the flag is the first word, the
        // unit that follows it is no part of it.
        qsizetype blank = 0;
        while (blank < flag.size() && !BlankTextDetail::IsBlank(flag[blank]))
            ++blank;
        flag.truncate(blank);
    }
    number = number.mid(first);
    qsizetype last = number.size() - 1;
    while (last >= 0 && !IsDigit(number[last]) && number[last] != u'.')
        --last;
    number = number.left(last + 1);
    r.Flag = TrimBlanks(flag);
    double value = 0;
    r.Number = TryReadMeterFloat(number, value) ? number : QString();
    return r;
}

// Scans back to the last digit, point or colon and takes the rest, so "Cholesterol: 5.2 mmol/L"
// gives "mmol/L". A text that ends in one of these characters has no unit.
QString UnitOfReading(const QString& text) {
    if (text.isEmpty())
        return {};
    qsizetype last = text.size() - 1;
    while (last >= 0 && !IsDigit(text[last]) && text[last] != u'.' && text[last] != u':')
        --last;
    if (last == text.size() - 1)
        return {};
    // In a line without digits the scan stops at the label's colon, so a flag such as "HI" lands
    // in front of the unit and is taken off here. The checks run in turn on what is left, and only
    // "NA" must match in case.
    QString unit = TrimBlanks(text.mid(last + 1));
    if (unit.startsWith(QLatin1String("NA")))
        unit.remove(0, 2);
    if (unit.startsWith(QLatin1String("LO"), Qt::CaseInsensitive))
        unit.remove(0, 2);
    if (unit.startsWith(QLatin1String("HI"), Qt::CaseInsensitive))
        unit.remove(0, 2);
    return unit;
}

// The unit comes from the whole line, the flag and number from what follows the label.
// "Cholesterol: HI" therefore gives the flag "HI", an empty unit and the value 0.
TStoredReading StoredReading(const QString& line, const QString& label) {
    TStoredReading stored;
    stored.Line = line;
    stored.Unit = UnitOfReading(line);
    const TReading reading = SplitReading(line, label);
    stored.Flag = reading.Flag;
    // The meter writes "." whatever the computer's regional settings are.
    double value = 0;
    if (!TryReadMeterFloat(reading.Number, value))
        value = 0;
    if (stored.Unit != QLatin1String("NA"))
        stored.Value = value;
    return stored;
}

bool IsNumber(const QString& text) {
    // Digits on both sides of a point, and nothing after the number: "\z",
    // not "$", which also matches before a final line feed.
    static const QRegularExpression number(
        QStringLiteral(R"(^ *[+-]?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?\z)"));
    return number.match(text).hasMatch();
}

bool ReadTestDate(const QString& dateText, TDateTime& date) {
    if (dateText.size() < MinDateLength)
        return false;
    // The characters between the parts are not checked, so "2024-03-07" and "2024/03/07" read
    // alike. A year such as "20.5" passes IsNumber but is no integer, and becomes 2010.
    const QString year = dateText.mid(0, 4);
    const QString month = dateText.mid(5, 2);
    const QString day = dateText.mid(8, 2);
    if (!IsNumber(year) || !IsNumber(month) || !IsNumber(day))
        return false;
    return TryEncodeDate(IntegerOr(year, DefaultYear), IntegerOr(month, DefaultMonth),
                         IntegerOr(day, DefaultDay), date);
}

} // namespace RecordText

void ShowMessage(const QString& text) {
    MessageBox(text, ApplicationTitle(), TMsgIcon::None, TMsgButtons::Ok);
}

void ImportRecords(TRecordSource& queue, TResultSet& results, int& receivedCount,
                   const std::function<void(const QString&)>& showStatus,
                   const std::function<void()>& writeBatch) {
    using namespace RecordText;
    // The guard comes first so that a failing open cannot leave the list
    // suspended and the cursor busy.
    TImportGuard guard(results);
    if (!results.Active())
        results.Open();

    TImportRecord record;
    // A popped record has left the queue for good, even when its row is cancelled below.
    while (queue.Pop(record)) {
        const QString dateText = Latin1(record.DateStr);
        const QString timeText = Latin1(record.TimeStr);
        const QString meterTypeLine = Latin1(record.MeterTypeLine);
        const QString snLine = Latin1(record.SNLine);
        const QString cholesterolLine = Latin1(record.CholesterolLine);
        const QString controlLine = Latin1(record.ControlLine);

        results.Append();
        try {
            results.FieldByName(QStringLiteral("fMeterType"))
                .SetAsString(meterTypeLine.isEmpty() ? NoMeterType
                                                     : ValueAfter(meterTypeLine, MeterTypeLabel));
        } catch (...) {
            // Drops the half-filled row before the exception ends the import; rows posted earlier
            // stay in the set, not written by this call.
            results.Cancel();
            throw;
        }
        const QString sn = snLine.isEmpty() ? QString() : ValueAfter(snLine, SNLabel);
        TDateTime testDate = 0;
        try {
            results.FieldByName(QStringLiteral("fSN")).SetAsString(sn);
            results.FieldByName(QStringLiteral("fPatientID")).SetAsInteger(RowPatientID);
        } catch (...) {
            results.Cancel();
            throw;
        }
        // A record without a usable date is dropped with no message and is not counted; its row
        // was already appended, hence the Cancel.
        if (!ReadTestDate(dateText, testDate)) {
            results.Cancel();
            continue;
        }

        try {
            TDateTime testTime = 0;
            // An unreadable time does not cost the result: it is stored at midnight of its test
            // date, with the meter's own text kept in fTime_String.
            if (!TryReadTimeOfDay(timeText, testTime))
                testTime = 0;
            const TDateTime testMoment = ComposeDateTime(testDate, testTime);
            // fTime and fDate both take the full test moment, while fDateTime takes the moment of
            // the import.
            results.FieldByName(QStringLiteral("fTime")).SetAsDateTime(testMoment);
            results.FieldByName(QStringLiteral("fTime_String")).SetAsString(timeText);
            results.FieldByName(QStringLiteral("fDate")).SetAsDateTime(testMoment);
            results.FieldByName(QStringLiteral("fDateTime")).SetAsDateTime(Now());
        } catch (const std::exception&) {
            // After the message the import goes on with the same row, so it may be posted with
            // some of these fields unset.
            ShowMessage(TranslateText(QStringLiteral("Error Data")) + CRLF + meterTypeLine + CRLF +
                        sn + CRLF + dateText + u' ' + timeText + CRLF + cholesterolLine + CRLF);
        }

        // If the cholesterol reading raises, the control reading is skipped too, but the row still
        // goes on to Post.
        try {
            SetReading(results, cholesterolLine, CholesterolLabel, QStringLiteral("fTELVO"));
            SetReading(results, controlLine, ControlLabel, QStringLiteral("fControl"));
        } catch (const std::exception& e) {
            ShowMessage(ExceptionMessage(e) + CRLF + QStringLiteral("\r\r") + dateText + timeText +
                        meterTypeLine + sn + cholesterolLine);
        }

        try {
            results.Post();
            // Counted only once Post has succeeded; the count is never reset here, so it runs on
            // from the caller's value.
            ++receivedCount;
        } catch (const std::exception&) {
            results.Cancel();
        }
    }

    // Reached for an empty queue as well, and shown before the write, so the count tells of rows
    // posted, not yet of rows written.
    if (showStatus)
        showStatus(TranslateText(ReceivedRecordText) + QString::number(receivedCount));
    if (writeBatch)
        writeBatch();
    else
        results.UpdateBatch();
}

#pragma once

#include "BlankText.h"
#include "DateTimeValue.h"
#include "ImportRecord.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class TResultSet;
class TSqlConnection;

// A step that runs inside the transaction of a written batch, after its
// rows, with the keys they got; raising rolls the whole batch back.
using TBatchWrittenHook =
    std::function<void(TSqlConnection& connection, const std::vector<qint64>& keys)>;

// The texts routines the import reads a meter record with. All return new
// texts and change nothing else.
namespace RecordText {

using ::TrimBlanks;
using ::ValueAfter;

struct TReading {
    QString Flag;
    QString Number;
};
// The flag and the number text of a reading such as "Cholesterol: 5.2 mmol/L";
// the number is read with the meter's ".", never the regional separator.
TReading SplitReading(const QString& text, const QString& label);
// The unit of a reading: what follows its last digit, "." or ":".
QString UnitOfReading(const QString& text);
// What the download stores of a reading line: the line itself, its number
// (none when its unit reads "NA"; 0 when it has no number), unit and flag.
// The CSV import reads the program's own lines through the same steps, so
// a line comes back with the very fields it went out with.
struct TStoredReading {
    QString Line;
    std::optional<double> Value;
    QString Unit;
    QString Flag;
};
TStoredReading StoredReading(const QString& line, const QString& label);
// A plain decimal number ("." as the point, digits on both sides of it)
// after optional leading blanks, with nothing after it.
bool IsNumber(const QString& text);

// The test date of a record's date text (year in characters 1-4, month in
// 6-7, day in 9-10); false when the record must be dropped.
bool ReadTestDate(const QString& dateText, TDateTime& date);

} // namespace RecordText

// Moves every record waiting in `queue` into `results` (the result query)
// as new rows, adds one to `receivedCount` for each row posted, shows
// "Received record <count>" through `showStatus` and then has the pending
// rows written in one batch: by `writeBatch` when given (the data module's
// WriteResults, or a caller that decides when to try again), else by the
// set's own UpdateBatch. A failure of that write is raised; the rows then
// stay pending in `results`.
void ImportRecords(TRecordSource& queue, TResultSet& results, int& receivedCount,
                   const std::function<void(const QString&)>& showStatus,
                   const std::function<void()>& writeBatch = {});

// The platform's plain message box: the text, the application title as
// caption, an OK button, no icon, no translation.
void ShowMessage(const QString& text);

#pragma once

#include "CsvRecords.h"
#include "DateTimeValue.h"
#include "HistoryCsvFormat.h"
#include "HistoryRecord.h"
#include "RecordImport.h"
#include "ResultRule.h"

#include <QString>
#include <array>
#include <optional>

class QIODevice;

// Results read from a CSV: the program's own (its columns in any order, with
// or without the person columns), or what a spreadsheet made of it (";" as
// separator, decimal commas), UTF-8 with or without a byte-order mark; a
// field that is no UTF-8 is read as Latin-1. Each row is taken the way a
// download stores a result, or says why it cannot be.

enum class TRowProblem {
    None,
    NoDate,
    BadDate,       // no date of the calendar, or a form this reader does not know
    AmbiguousDate, // day and month could be either way round (03/04/2024), or a two-digit year
    NoValue,       // neither a cholesterol nor a control reading
    BadValue,      // a value that is no number
    UnknownUnit,
    UnknownFlag,
    OutOfRange, // a value no meter shows as a number
    TooLong,    // a line past what a row can hold
    UnclosedQuote,
    NulByte,
    // What the result rule refuses (ResultRule.h); OutOfRange above too.
    BadTime,        // a time that is no time of day ("25:61")
    FlagWithNumber, // HI or LO beside a number: the number would be lost
    UnknownFasting, // a "fasting" field that is neither "yes", "no" nor empty
    LongNote,       // a note past what the note dialog takes
    FutureDate,     // a test date after today
};
inline constexpr int RowProblemCount = static_cast<int>(TRowProblem::FutureDate) + 1;

// Why a file as a whole cannot be read.
enum class TFileProblem {
    None,
    Empty,        // no header line
    NoDateColumn, // the header names no "date" column
    NoValueColumn,
    Unreadable, // reading the file failed
};

// One reading as the history stores it (the line the meter sent, or would
// have sent, and what the download makes of that line).
using TStoredReading = RecordText::TStoredReading;

struct TImportRow {
    qint64 Line = 0;
    TRowProblem Problem = TRowProblem::None;
    TDateTime Test = 0;     // fDate: test date plus test time
    TDateTime TestTime = 0; // fTime: the date alone when the time text is no time
    QString TimeText;
    QString MeterType;
    QString SerialNumber;
    TStoredReading Cholesterol;
    TStoredReading Control;
    std::optional<TDateTime> Downloaded;
    TMealRelation Meal = TMealRelation::Unknown; // "yes", "no" or nothing, as the export writes
    QString Note;                                // kept whole, as the file gives it
    // The fields as the file gives them, for the preview.
    QString DateField;
    QString CholesterolField;
    QString ControlField;
};

class TCsvImportReader {
public:
    explicit TCsvImportReader(QIODevice& in);
    // Reads the header line; rows follow only when it returns None.
    TFileProblem ReadHeader();
    // The next row that is not blank; false at the end. Without the shown
    // fields (DateField, CholesterolField, ControlField) unless asked:
    // Show fills them for the row just read.
    bool Next(TImportRow& row, bool withShownFields = true);
    void Show(TImportRow& row) const;
    bool ReadFailed() const { return Records.ReadFailed(); }
    QByteArray Digest() const { return Records.Digest(); }
    char Separator() const { return Records.SeparatorInUse(); }

    using TColumn = HistoryCsvFormat::TColumn;

private:
    QString Field(TColumn column) const;
    TCsvRecords Records;
    TCsvRecords::TRecord Record;
    // A reading from the meter's line when the file has it and it says
    // what the reading's cells say, else from the cells.
    // `checked` is the reading as the result rule sees it.
    TRowProblem Reading(const QString& label, TColumn value, TColumn unit, TColumn flag,
                        TColumn line, std::optional<TStoredReading>& reading,
                        TResultReading& checked) const;
    std::array<int, HistoryCsvFormat::ColumnCount> Index{};
    TLocalOffsets Offsets;
    TDateTime Today = Now();
};

namespace CsvImport {

// A date field: "2024-03-04" (year first, "-", "/" or "." between), or day
// and month before a four-digit year, which must tell which is which. A
// time may follow after a blank or "T". False with the problem otherwise.
TRowProblem ReadDate(const QString& text, TDateTime& date, QString& timeText);

// A reading's line as the meter prints it, from the file's value, unit and
// flag texts: "Cholesterol: 5.2 mmol/L", "Cholesterol: HI mg/dL".
// The row's problem for what the result rule refuses.
TRowProblem RowProblemOf(TResultProblem problem);

TRowProblem ReadReading(const QString& label, const QString& value, const QString& unit,
                        const QString& flag, bool decimalComma, std::optional<QString>& line);

} // namespace CsvImport

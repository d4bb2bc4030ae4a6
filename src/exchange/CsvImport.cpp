/*
 * Reads a CSV history into import rows, one per record, each either filled or carrying the problem
 * that stopped it. ReadHeader has to run before Next: it settles the separator and maps column
 * names to positions, which Field then uses. Next takes the date, then both readings, then the
 * rest, and stops at the first problem. A reading comes from the meter's own line when the cells
 * beside it still agree, otherwise from a line rebuilt out of the cells; both are parsed by
 * RecordText::StoredReading. A decimal comma is accepted only in files separated by semicolons.
 */
#include "CsvImport.h"

#include "FormatSettings.h"
#include "HistoryReading.h"
#include "JsonOut.h"
#include "RecordImport.h"
#include "ResultCells.h"
#include "ShownNumbers.h"

#include <QDateTime>
#include <QIODevice>
#include <algorithm>
#include <cmath>

namespace {

using namespace HistoryCsvFormat;

// Longest text a preview cell shows of a field.
constexpr qsizetype ShownChars = 200;

// UTF-8 when the bytes are UTF-8, else each byte one Latin-1 character, so
// nothing a file holds is lost.
QString Decode(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 puts U+FFFD where bytes are not UTF-8, unless the field itself holds that character
    // (EF BF BD). A lone E9 thus becomes "é" through Latin-1. The choice is made for each field,
    // so one file may mix both encodings.
    if (text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        return QString::fromLatin1(bytes);
    return text;
}

// ASCII digits only, where QChar::isDigit also accepts those of other scripts. Empty text is
// refused, which catches the empty part in "2024--05".
bool AllDigits(QStringView text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Returns the constant's own spelling whatever the case in the file, so that later comparisons
// with == hold.
std::optional<QString> KnownUnit(const QString& unit) {
    if (unit.compare(UnitMmolPerL, Qt::CaseInsensitive) == 0)
        return UnitMmolPerL;
    if (unit.compare(UnitMgPerDl, Qt::CaseInsensitive) == 0)
        return UnitMgPerDl;
    return std::nullopt;
}

// The number the way the meter prints it: one decimal in mmol/L, none in
// mg/dL, more only when the value has them.
QString MeterNumber(double value, const QString& unit) {
    // 5 gives round(50) / 10 = 5 and prints as "5.0"; 5.25 gives 53 / 10 = 5.3, which differs, so
    // it keeps its two decimals.
    if (unit == UnitMmolPerL && std::round(value * 10) / 10 == value)
        return QString::number(value, 'f', 1);
    return QString::fromLatin1(ShortestDecimal(value));
}

// A number cell as the writer writes it, or as a spreadsheet saved it
// with a decimal comma.
std::optional<double> CellNumber(const QString& text, bool decimalComma) {
    // Only a single comma without a point is taken as the decimal sign: "5,2" becomes 5.2, while
    // "1,234.5" goes to TryReadMeterFloat unchanged.
    QString number = text;
    if (decimalComma && number.count(u',') == 1 && !number.contains(u'.'))
        number.replace(u',', u'.');
    double parsed = 0;
    // Infinity and NaN are refused too, since no later comparison or rounding could use them.
    if (!TryReadMeterFloat(number, parsed) || !std::isfinite(parsed))
        return std::nullopt;
    return parsed;
}

// A value field as the preview shows it: a number with the separator the
// window shows numbers with, its digits as the file has them; anything
// else as the file gives it, so the row's problem can be seen.
QString ShownValue(const QString& text, bool decimalComma) {
    if (!CellNumber(text, decimalComma))
        return text;
    QString plain = text;
    if (decimalComma)
        plain.replace(u',', u'.');
    return ShownFromPlain(plain);
}

QString Shown(const QString& text) {
    // The ellipsis comes on top of the limit, so a cut text has 201 characters.
    return text.size() > ShownChars ? text.left(ShownChars) + QChar(0x2026) : text;
}

// The milliseconds may come inside `time` or apart in `msec`; they are added, so a caller fills
// one of the two. Gives 0 when the date or the time cannot be encoded.
TDateTime LocalValue(const QDate& day, const QTime& time, int msec = 0) {
    TDateTime date = 0;
    TDateTime timeOfDay = 0;
    if (!TryEncodeDate(day.year(), day.month(), day.day(), date) ||
        !TryEncodeTime(time.hour(), time.minute(), time.second(), time.msec() + msec, timeOfDay))
        return 0;
    return ComposeDateTime(date, timeOfDay);
}

// The number of the ASCII digits text[at..at+count), or -1.
int DigitsAt(QStringView text, qsizetype at, int count) {
    // No bounds are checked here: the caller has made sure of the length. -1 cannot be mistaken
    // for a number, as no sign is read.
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The download moment as local time. The program's own CSV writes it as
// "2024-03-04T14:05:00+01:00", with ".123" after the seconds when it has
// milliseconds, read here directly (one for every row); any other ISO form
// goes through QDateTime, which reads the same.
std::optional<TDateTime> DownloadMoment(QStringView whole, TLocalOffsets& offsets) {
    QStringView text = whole;
    QString withoutMsec;
    int msec = 0;
    // Cuts the four characters ".123" out, which leaves the 25-character form tested below. A
    // non-digit there makes msec -1 and sends the text to QDateTime. The shortened copy is
    // declared outside this block because `text` only views it.
    if (whole.size() == 29 && whole[19] == u'.') {
        msec = DigitsAt(whole, 20, 3);
        withoutMsec = whole.left(19).toString();
        withoutMsec += whole.sliced(23);
        text = withoutMsec;
    }
    if (msec >= 0 && text.size() == 25 && text[4] == u'-' && text[7] == u'-' && text[10] == u'T' &&
        text[13] == u':' && text[16] == u':' && (text[19] == u'+' || text[19] == u'-') &&
        text[22] == u':') {
        const int year = DigitsAt(text, 0, 4);
        const int month = DigitsAt(text, 5, 2);
        const int day = DigitsAt(text, 8, 2);
        const int hour = DigitsAt(text, 11, 2);
        const int minute = DigitsAt(text, 14, 2);
        const int second = DigitsAt(text, 17, 2);
        const int offsetHours = DigitsAt(text, 20, 2);
        const int offsetMinutes = DigitsAt(text, 23, 2);
        // A -1 from DigitsAt fails these tests as well. Whatever fails is not refused yet but left
        // to QDateTime below.
        if (year >= 1 && QDate::isValid(year, month, day) && hour >= 0 && hour < 24 &&
            minute >= 0 && minute < 60 && second >= 0 && second < 60 && offsetHours >= 0 &&
            offsetMinutes >= 0 && (offsetHours < 14 || (offsetHours == 14 && offsetMinutes == 0)) &&
            offsetMinutes < 60) {
            const int offset =
                (text[19] == u'-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
            // Day 2440588 is 1 January 1970, so this gives seconds since then in UTC. For
            // "2024-03-04T14:05:00+01:00": 19786 days * 86400 + 50700 - 3600 = 1709557500, which
            // is 13:05 UTC.
            const qint64 utc = (QDate(year, month, day).toJulianDay() - 2440588) * 86400 +
                               hour * 3600 + minute * 60 + second - offset;
            const qint64 local = utc + offsets.OfUtc(utc);
            // Rounds down also before 1970, where plain division would round towards zero. For
            // local = -1 the day is -1 and secs is 86399: 23:59:59 on 31 December 1969.
            const qint64 localDay = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
            const int secs = static_cast<int>(local - localDay * 86400);
            return LocalValue(QDate::fromJulianDay(localDay + 2440588),
                              QTime(secs / 3600, secs / 60 % 60, secs % 60), msec);
        }
    }
    const QDateTime moment = QDateTime::fromString(whole.toString(), Qt::ISODate);
    if (!moment.isValid())
        return std::nullopt;
    const QDateTime local = moment.toLocalTime();
    return LocalValue(local.date(), local.time());
}

} // namespace

namespace CsvImport {

// Accepts year first, or year last when day and month cannot be confused; a date that reads two
// ways is reported and not guessed. `date` is meaningful only when the result is None. Any text
// after the first space or "T" goes to timeText unchecked.
TRowProblem ReadDate(const QString& text, TDateTime& date, QString& timeText) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return TRowProblem::NoDate;
    qsizetype end = 0;
    while (end < trimmed.size() && trimmed[end] != u' ' && trimmed[end] != u'T')
        ++end;
    const QString day = trimmed.left(end);
    timeText = trimmed.mid(end + 1).trimmed();
    QList<QStringView> parts;
    qsizetype start = 0;
    QChar separator;
    // Runs one step past the end so that the last part is closed like the others.
    for (qsizetype i = 0; i <= day.size(); ++i) {
        if (i < day.size() && day[i].isDigit())
            continue;
        if (i < day.size()) {
            if (day[i] != u'-' && day[i] != u'/' && day[i] != u'.')
                return TRowProblem::BadDate;
            // One separator for the whole date: "2024-03/04" is refused.
            if (!separator.isNull() && day[i] != separator)
                return TRowProblem::BadDate;
            separator = day[i];
        }
        parts.append(QStringView(day).mid(start, i - start));
        start = i + 1;
    }
    // isDigit above lets digits of other scripts through; AllDigits stops them here, along with
    // empty parts.
    if (parts.size() != 3 || !AllDigits(parts[0]) || !AllDigits(parts[1]) || !AllDigits(parts[2]))
        return TRowProblem::BadDate;
    int year = 0;
    int month = 0;
    int dayOfMonth = 0;
    if (parts[0].size() == 4 && parts[1].size() <= 2 && parts[2].size() <= 2) {
        year = parts[0].toInt();
        month = parts[1].toInt();
        dayOfMonth = parts[2].toInt();
    } else if (parts[2].size() == 4 && parts[0].size() <= 2 && parts[1].size() <= 2) {
        const int first = parts[0].toInt();
        const int second = parts[1].toInt();
        year = parts[2].toInt();
        // "05/05/2024" means the same either way, and in "25/03/2024" 25 can only be the day.
        // "03/25/2024" falls to the next branch, and "03/04/2024" is ambiguous. Equal numbers over
        // 12 also pass here, as month 13 for example, and are left to TryEncodeDate.
        if (first == second || (first > 12 && second <= 12)) {
            dayOfMonth = first;
            month = second;
        } else if (second > 12 && first <= 12) {
            month = first;
            dayOfMonth = second;
        } else if (first <= 12 && second <= 12) {
            return TRowProblem::AmbiguousDate;
        } else {
            return TRowProblem::BadDate;
        }
    } else if (parts[0].size() <= 2 && parts[1].size() <= 2 && parts[2].size() <= 2) {
        return TRowProblem::AmbiguousDate; // which part is the year is a guess
    } else {
        return TRowProblem::BadDate;
    }
    // The branches above settle only which part is which; whether that day exists is decided here.
    return TryEncodeDate(year, month, dayOfMonth, date) ? TRowProblem::None : TRowProblem::BadDate;
}

TRowProblem RowProblemOf(TResultProblem problem) {
    // Without a default case, a compiler that warns of unhandled enumerators points here when
    // TResultProblem grows. A value not listed would come out as None, that is, as an acceptable
    // row.
    switch (problem) {
    case TResultProblem::None:
        return TRowProblem::None;
    case TResultProblem::OutOfRange:
        return TRowProblem::OutOfRange;
    case TResultProblem::FlagWithNumber:
        return TRowProblem::FlagWithNumber;
    case TResultProblem::BadTime:
        return TRowProblem::BadTime;
    case TResultProblem::UnknownFasting:
        return TRowProblem::UnknownFasting;
    case TResultProblem::LongNote:
        return TRowProblem::LongNote;
    case TResultProblem::FutureDate:
        return TRowProblem::FutureDate;
    }
    return TRowProblem::None;
}

// Builds the line a meter would have printed from cells that may have been edited. None with an
// empty `line` means the row lacks this reading, which is no error by itself. The label must bring
// its own trailing space.
TRowProblem ReadReading(const QString& label, const QString& value, const QString& unit,
                        const QString& flag, bool decimalComma, std::optional<QString>& line) {
    line.reset();
    const QString v = value.trimmed();
    const QString u = unit.trimmed();
    const QString f = flag.trimmed().toUpper();
    // The program's CSV writes 0 for a row without this reading.
    if (u.isEmpty() && f.isEmpty() && (v.isEmpty() || v == QLatin1String("0")))
        return TRowProblem::None;
    const std::optional<QString> known = KnownUnit(u);
    // Comes before the unit is judged: NA has neither number nor unit, so whatever stands beside
    // it is dropped.
    if (f == QLatin1String("NA")) {
        line = label + f;
        return TRowProblem::None;
    }
    if (!u.isEmpty() && !known)
        return TRowProblem::UnknownUnit;
    // A unit is optional here and a number beside the flag is ignored. An unknown unit has already
    // been refused above.
    if (f == QLatin1String("HI") || f == QLatin1String("LO")) {
        line = known ? label + f + u' ' + *known : label + f;
        return TRowProblem::None;
    }
    if (!f.isEmpty() && f != QLatin1String("<") && f != QLatin1String(">"))
        return TRowProblem::UnknownFlag;
    if (v.isEmpty())
        return TRowProblem::NoValue;
    const std::optional<double> number = CellNumber(v, decimalComma);
    if (!number)
        return TRowProblem::BadValue;
    const double parsed = *number;
    // Only an empty unit gets this far without being known: a number alone does not say which
    // scale it is on.
    if (!known)
        return TRowProblem::UnknownUnit;
    if (ReadingProblem({true, parsed, *known, f, false}) != TResultProblem::None)
        return TRowProblem::OutOfRange;
    // With a decimal comma, "5,2", "MMOL/L" and the flag "<" give the label followed by "<5.2
    // mmol/L".
    line = label + f + MeterNumber(parsed, *known) + u' ' + *known;
    return TRowProblem::None;
}

} // namespace CsvImport

TCsvImportReader::TCsvImportReader(QIODevice& in) : Records(in) {
    // -1 stands for a column the header does not have; Field then returns empty text for it.
    Index.fill(-1);
}

TFileProblem TCsvImportReader::ReadHeader() {
    // Has to come before the first record is read, since the header is itself split at the
    // separator.
    Records.DetectSeparator();
    if (!Records.Next(Record))
        return Records.ReadFailed() ? TFileProblem::Unreadable : TFileProblem::Empty;
    for (int i = 0; i < static_cast<int>(Record.Fields.size()); ++i) {
        const QString name = Decode(Record.Fields[static_cast<std::size_t>(i)]).trimmed();
        // Columns may stand in any order, and unknown names are passed over. When a name occurs
        // twice the first column keeps it, because Index is already set.
        for (int c = 0; c < ColumnCount; ++c)
            if (Index[c] < 0 && name.compare(QLatin1String(ColumnName(static_cast<TColumn>(c))),
                                             Qt::CaseInsensitive) == 0)
                Index[c] = i;
    }
    if (Index[Date] < 0)
        return TFileProblem::NoDateColumn;
    // A flag column is enough on its own, since HI, LO and NA are readings without a number.
    if (Index[Cholesterol] < 0 && Index[CholesterolFlag] < 0 && Index[Control] < 0 &&
        Index[ControlFlag] < 0)
        return TFileProblem::NoValueColumn;
    return TFileProblem::None;
}

QString TCsvImportReader::Field(TColumn column) const {
    const int at = Index[column];
    // A row shorter than the header reads as if its last cells were empty.
    if (at < 0 || at >= static_cast<int>(Record.Fields.size()))
        return {};
    return Unguarded(Decode(Record.Fields[static_cast<std::size_t>(at)]));
}

void TCsvImportReader::Show(TImportRow& row) const {
    const QString date = Field(Date);
    const QString time = Field(Time);
    row.DateField = Shown(time.isEmpty() || date.isEmpty() ? date + time : date + u' ' + time);
    const bool decimalComma = Records.SeparatorInUse() == ';';
    const auto shownReading = [&](TColumn value, TColumn unit, TColumn flag) {
        // The value the program's CSV writes beside HI, LO and NA is no reading.
        const QString flagText = Field(flag).trimmed().toUpper();
        const bool bare = flagText == QLatin1String("HI") || flagText == QLatin1String("LO") ||
                          flagText == QLatin1String("NA");
        QStringList parts;
        // The order is the one a reading is shown in, for example "< 5.2 mmol/L"; empty cells
        // leave no double space.
        for (const TColumn c : {flag, value, unit})
            if (const QString text = Field(c).trimmed(); !text.isEmpty() && !(bare && c == value))
                parts << (c == value ? ShownValue(text, decimalComma) : text);
        return Shown(parts.join(u' '));
    };
    row.CholesterolField = shownReading(Cholesterol, CholesterolUnit, CholesterolFlag);
    row.ControlField = shownReading(Control, ControlUnit, ControlFlag);
}

// False means only that Records gave no further record. A row with a problem still returns true,
// so the caller has to look at row.Problem before using the readings.
bool TCsvImportReader::Next(TImportRow& row, bool withShownFields) {
    for (;;) {
        if (!Records.Next(Record))
            return false;
        const bool blank = std::all_of(Record.Fields.begin(), Record.Fields.end(),
                                       [](const QByteArray& f) { return f.trimmed().isEmpty(); });
        // Rows with only empty cells, such as ";;;", are skipped silently, but one that is also
        // malformed is kept so that it gets reported.
        if (!blank || Record.UnclosedQuote || Record.HasNul || Record.TooLong)
            break;
    }
    // The caller may pass the same row again, so nothing of the previous record may stay in it.
    row = TImportRow();
    row.Line = Record.Line;
    const QString date = Field(Date);
    const QString time = Field(Time);
    // The shown fields, meter type and serial number are filled before any problem returns, so
    // that a refused row can still be displayed and recognised.
    if (withShownFields)
        Show(row);
    row.MeterType = Field(MeterType);
    row.SerialNumber = Field(SerialNumber);

    // A damaged record is refused before its cells are interpreted, as their borders or contents
    // may be wrong. When several marks are set, this order decides which one is reported.
    if (Record.UnclosedQuote) {
        row.Problem = TRowProblem::UnclosedQuote;
        return true;
    }
    if (Record.TooLong) {
        row.Problem = TRowProblem::TooLong;
        return true;
    }
    if (Record.HasNul) {
        row.Problem = TRowProblem::NulByte;
        return true;
    }

    TDateTime day = 0;
    QString timeInDate;
    row.Problem = CsvImport::ReadDate(date, day, timeInDate);
    if (row.Problem != TRowProblem::None)
        return true;
    // A time column wins over a time written behind the date; the latter serves only when the
    // former is empty.
    row.TimeText = time.isEmpty() ? timeInDate : time;
    TDateTime timeOfDay = 0;
    if (TryReadTimeOfDay(row.TimeText, timeOfDay)) {
        row.Test = ComposeDateTime(day, timeOfDay);
        row.TestTime = row.Test;
    } else {
        // An unreadable time does not end the row here. The day alone stands in, and ResultProblem
        // below judges the text itself.
        row.Test = day;
        row.TestTime = day;
    }

    std::optional<TStoredReading> cholesterol;
    std::optional<TStoredReading> control;
    TResultFields result;
    // Fills the stored reading and, beside it, the form ResultProblem checks. The control is read
    // only when the cholesterol gave no problem, so the first one found is the one reported.
    row.Problem = Reading(CholesterolLabel, Cholesterol, CholesterolUnit, CholesterolFlag,
                          CholesterolLine, cholesterol, result.Cholesterol);
    if (row.Problem == TRowProblem::None)
        row.Problem = Reading(ControlLabel, HistoryCsvFormat::Control, ControlUnit, ControlFlag,
                              ControlLine, control, result.Control);
    // Each reading may be absent, but not both.
    if (row.Problem == TRowProblem::None && !cholesterol && !control)
        row.Problem = TRowProblem::NoValue;
    if (row.Problem != TRowProblem::None)
        return true;
    // An absent reading is stored as what an empty line parses to, the same form for both.
    row.Cholesterol = cholesterol.value_or(RecordText::StoredReading({}, CholesterolLabel));
    row.Control = control.value_or(RecordText::StoredReading({}, ControlLabel));

    const QString downloaded = Field(Downloaded).trimmed();
    // A download moment that cannot be read leaves this empty and does not make the row a problem.
    if (!downloaded.isEmpty())
        row.Downloaded = DownloadMoment(downloaded, Offsets);
    row.Note = Field(Note);
    const QString fasting = Field(Fasting);
    result.Test = row.Test;
    result.TimeText = row.TimeText;
    result.FastingWord = fasting;
    result.Note = row.Note;
    // Runs last because it needs the test time, both readings, the note and the fasting word
    // together.
    row.Problem = CsvImport::RowProblemOf(ResultProblem(result, Today));
    if (row.Problem != TRowProblem::None)
        return true;
    row.Meal = MealOfWord(fasting).value_or(TMealRelation::Unknown);
    return true;
}

TRowProblem TCsvImportReader::Reading(const QString& label, TColumn value, TColumn unit,
                                      TColumn flag, TColumn line,
                                      std::optional<TStoredReading>& reading,
                                      TResultReading& checked) const {
    // Both results are cleared first, so an early return or an absent reading leaves nothing from
    // before.
    reading.reset();
    checked = TResultReading();
    const QString valueText = Field(value).trimmed();
    const QString unitText = Field(unit).trimmed();
    const QString flagText = Field(flag).trimmed();
    const bool decimalComma = Records.SeparatorInUse() == ';';
    if (const QString meterLine = Field(line); !meterLine.isEmpty()) {
        // The meter's line, read as the download read it, when the cells
        // the writer made of it are the ones the file holds: a cell changed
        // in a spreadsheet wins over the line beside it.
        TStoredReading stored = RecordText::StoredReading(meterLine, label);
        const TReadingCells cells = ReadingCells(stored.Value, stored.Unit, stored.Flag);
        const std::optional<double> number =
            valueText.isEmpty() ? std::nullopt : CellNumber(valueText, decimalComma);
        // Unit and flag must match to the letter, while numbers are compared as values: "5,2" in a
        // semicolon file agrees with a line holding 5.2, and "5,4" sends the reading to the
        // rebuild below. An empty cell agrees only with a line without a number.
        if (cells.Unit == unitText && cells.Flag == flagText &&
            (valueText.isEmpty() ? !cells.Number : number && cells.Number == number)) {
            // Copied before `stored` is moved from. The last value tells ReadingProblem's rule
            // that the reading is the meter's own line; the rebuilt one below passes false.
            checked = {true, stored.Value, stored.Unit, stored.Flag, true};
            reading = std::move(stored);
            return TRowProblem::None;
        }
    }
    std::optional<QString> rebuilt;
    const TRowProblem problem =
        CsvImport::ReadReading(label + u' ', valueText, unitText, flagText, decimalComma, rebuilt);
    // Without a rebuilt line `reading` stays empty, which Next counts as absent.
    if (problem == TRowProblem::None && rebuilt) {
        reading = RecordText::StoredReading(*rebuilt, label);
        // The rule sees the number the cells give, also the one beside HI
        // or LO that the rebuilt line has no room for.
        std::optional<double> cellNumber = reading->Value;
        if (!valueText.isEmpty())
            if (const std::optional<double> n = CellNumber(valueText, decimalComma))
                cellNumber = n;
        checked = {true, cellNumber, reading->Unit, reading->Flag, false};
    }
    return problem;
}

#include "CsvImport.h"

#include "FormatSettings.h"
#include "HistoryReading.h"
#include "JsonOut.h"
#include "RecordImport.h"

#include <QDateTime>
#include <QIODevice>
#include <algorithm>
#include <cmath>

namespace {

// The names of the columns, as the program's own CSV heads them.
constexpr const char* ColumnNames[TCsvImportReader::ColumnCount] = {
    "date",       "time",         "cholesterol",  "cholesterol_unit", "cholesterol_flag",
    "control",    "control_unit", "control_flag", "meter_type",       "serial_number",
    "downloaded", "fasting",      "note"};

// Longest text a preview cell shows of a field.
constexpr qsizetype ShownChars = 200;

// UTF-8 when the bytes are UTF-8, else each byte one Latin-1 character, so
// nothing a file holds is lost.
QString Decode(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        return QString::fromLatin1(bytes);
    return text;
}

// The program's CSV puts an apostrophe before a text a spreadsheet would
// run as a formula; the text itself comes back without it.
QString Unguarded(QString text) {
    if (text.size() >= 2 && text[0] == u'\'' &&
        (text[1] == u'=' || text[1] == u'+' || text[1] == u'-' || text[1] == u'@'))
        text.remove(0, 1);
    return text;
}

bool AllDigits(QStringView text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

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
    if (unit == UnitMmolPerL && std::round(value * 10) / 10 == value)
        return QString::number(value, 'f', 1);
    return QString::fromLatin1(ShortestDecimal(value));
}

TStoredReading Stored(const QString& line, const QString& label) {
    TStoredReading reading;
    reading.Line = line;
    if (line.isEmpty())
        return reading;
    const RecordText::TReading parts = RecordText::SplitReading(line, label.trimmed());
    reading.Flag = parts.Flag;
    reading.Unit = RecordText::UnitOfReading(line);
    double value = 0;
    if (TryReadMeterFloat(parts.Number, value))
        reading.Value = value;
    return reading;
}

QString Shown(const QString& text) {
    return text.size() > ShownChars ? text.left(ShownChars) + QChar(0x2026) : text;
}

TDateTime LocalMoment(const QDateTime& moment) {
    const QDateTime local = moment.toLocalTime();
    TDateTime date = 0;
    TDateTime time = 0;
    if (!TryEncodeDate(local.date().year(), local.date().month(), local.date().day(), date) ||
        !TryEncodeTime(local.time().hour(), local.time().minute(), local.time().second(),
                       local.time().msec(), time))
        return 0;
    return ComposeDateTime(date, time);
}

} // namespace

namespace CsvImport {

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
    for (qsizetype i = 0; i <= day.size(); ++i) {
        if (i < day.size() && day[i].isDigit())
            continue;
        if (i < day.size()) {
            if (day[i] != u'-' && day[i] != u'/' && day[i] != u'.')
                return TRowProblem::BadDate;
            if (!separator.isNull() && day[i] != separator)
                return TRowProblem::BadDate;
            separator = day[i];
        }
        parts.append(QStringView(day).mid(start, i - start));
        start = i + 1;
    }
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
    return TryEncodeDate(year, month, dayOfMonth, date) ? TRowProblem::None : TRowProblem::BadDate;
}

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
    if (f == QLatin1String("NA")) {
        line = label + f;
        return TRowProblem::None;
    }
    if (!u.isEmpty() && !known)
        return TRowProblem::UnknownUnit;
    if (f == QLatin1String("HI") || f == QLatin1String("LO")) {
        line = known ? label + f + u' ' + *known : label + f;
        return TRowProblem::None;
    }
    if (!f.isEmpty() && f != QLatin1String("<") && f != QLatin1String(">"))
        return TRowProblem::UnknownFlag;
    if (v.isEmpty())
        return TRowProblem::NoValue;
    QString number = v;
    if (decimalComma && number.count(u',') == 1 && !number.contains(u'.'))
        number.replace(u',', u'.');
    double parsed = 0;
    if (!TryReadMeterFloat(number, parsed) || !std::isfinite(parsed))
        return TRowProblem::BadValue;
    if (!known)
        return TRowProblem::UnknownUnit;
    const double mgdl = *known == UnitMgPerDl ? parsed : parsed * MgPerDlPerMmolPerL;
    if (parsed <= 0 || mgdl > MaxPlausibleMgPerDl)
        return TRowProblem::OutOfRange;
    line = label + f + MeterNumber(parsed, *known) + u' ' + *known;
    return TRowProblem::None;
}

} // namespace CsvImport

TCsvImportReader::TCsvImportReader(QIODevice& in) : Records(in) {
    Index.fill(-1);
}

TFileProblem TCsvImportReader::ReadHeader() {
    Records.DetectSeparator();
    if (!Records.Next(Record))
        return Records.ReadFailed() ? TFileProblem::Unreadable : TFileProblem::Empty;
    for (int i = 0; i < static_cast<int>(Record.Fields.size()); ++i) {
        const QString name = Decode(Record.Fields[static_cast<std::size_t>(i)]).trimmed();
        for (int c = 0; c < ColumnCount; ++c)
            if (Index[c] < 0 &&
                name.compare(QLatin1String(ColumnNames[c]), Qt::CaseInsensitive) == 0)
                Index[c] = i;
    }
    if (Index[Date] < 0)
        return TFileProblem::NoDateColumn;
    if (Index[Cholesterol] < 0 && Index[CholesterolFlag] < 0 && Index[Control] < 0 &&
        Index[ControlFlag] < 0)
        return TFileProblem::NoValueColumn;
    return TFileProblem::None;
}

QString TCsvImportReader::Field(TColumn column) const {
    const int at = Index[column];
    if (at < 0 || at >= static_cast<int>(Record.Fields.size()))
        return {};
    return Unguarded(Decode(Record.Fields[static_cast<std::size_t>(at)]));
}

bool TCsvImportReader::Next(TImportRow& row) {
    for (;;) {
        if (!Records.Next(Record))
            return false;
        const bool blank = std::all_of(Record.Fields.begin(), Record.Fields.end(),
                                       [](const QByteArray& f) { return f.trimmed().isEmpty(); });
        if (!blank || Record.UnclosedQuote || Record.HasNul || Record.TooLong)
            break;
    }
    row = TImportRow();
    row.Line = Record.Line;
    const QString date = Field(Date);
    const QString time = Field(Time);
    row.DateField = Shown(time.isEmpty() || date.isEmpty() ? date + time : date + u' ' + time);
    const auto shownReading = [this](TColumn value, TColumn unit, TColumn flag) {
        // The value the program's CSV writes beside HI, LO and NA is no reading.
        const QString flagText = Field(flag).trimmed().toUpper();
        const bool bare = flagText == QLatin1String("HI") || flagText == QLatin1String("LO") ||
                          flagText == QLatin1String("NA");
        QStringList parts;
        for (const TColumn c : {flag, value, unit})
            if (const QString text = Field(c).trimmed(); !text.isEmpty() && !(bare && c == value))
                parts << text;
        return Shown(parts.join(u' '));
    };
    row.CholesterolField = shownReading(Cholesterol, CholesterolUnit, CholesterolFlag);
    row.ControlField = shownReading(Control, ControlUnit, ControlFlag);
    row.MeterType = Field(MeterType);
    row.SerialNumber = Field(SerialNumber);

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
    row.TimeText = time.isEmpty() ? timeInDate : time;
    TDateTime timeOfDay = 0;
    if (TryReadTimeOfDay(row.TimeText, timeOfDay)) {
        row.Test = ComposeDateTime(day, timeOfDay);
        row.TestTime = row.Test;
    } else {
        row.Test = day;
        row.TestTime = day;
    }

    const bool decimalComma = Records.SeparatorInUse() == ';';
    static const QString cholesterolLabel = QStringLiteral("Cholesterol: ");
    static const QString controlLabel = QStringLiteral("Control: ");
    std::optional<QString> cholesterol;
    std::optional<QString> control;
    row.Problem =
        CsvImport::ReadReading(cholesterolLabel, Field(Cholesterol), Field(CholesterolUnit),
                               Field(CholesterolFlag), decimalComma, cholesterol);
    if (row.Problem == TRowProblem::None)
        row.Problem = CsvImport::ReadReading(controlLabel, Field(Control), Field(ControlUnit),
                                             Field(ControlFlag), decimalComma, control);
    if (row.Problem == TRowProblem::None && !cholesterol && !control)
        row.Problem = TRowProblem::NoValue;
    if (row.Problem != TRowProblem::None)
        return true;
    row.Cholesterol = Stored(cholesterol.value_or(QString()), cholesterolLabel);
    row.Control = Stored(control.value_or(QString()), controlLabel);

    const QString downloaded = Field(Downloaded).trimmed();
    if (!downloaded.isEmpty()) {
        const QDateTime moment = QDateTime::fromString(downloaded, Qt::ISODate);
        if (moment.isValid())
            row.Downloaded = LocalMoment(moment);
    }
    // Any other word for the meal relation is not guessed at: not known.
    const QString fasting = Field(Fasting).trimmed();
    if (fasting.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        row.Meal = TMealRelation::Fasting;
    else if (fasting.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        row.Meal = TMealRelation::NotFasting;
    row.Note = Field(Note);
    return true;
}

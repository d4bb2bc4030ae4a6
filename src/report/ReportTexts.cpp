/*
 * Turns stored readings, test dates and meter details into the strings a reader sees. A reading is
 * converted to the chosen unit first and then rounded to the decimals of that unit, while flags
 * and missing values replace or prefix the number. Period and meter texts both come from
 * TResultFacts: records go in through Add one at a time, and the texts can be asked for at any
 * point, covering what was added so far. The order of the records does not matter.
 */
#include "ReportTexts.h"

#include "ReportDocument.h"
#include "ShownNumbers.h"
#include "Translation.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace ReportTexts {

namespace {

// FigureText compares against this text to decide whether a unit follows, so it must stay
// something no formatted number can equal.
const QString NoFigure = QStringLiteral("-");

// The finite check runs first, so NaN and infinities never reach the decoder. The time of day is
// dropped.
std::optional<QDate> DateOf(TDateTime value) {
    TDateTimeParts p;
    if (!std::isfinite(value) || !TryDecodeDateTime(value, p))
        return std::nullopt;
    return QDate(p.Year, p.Month, p.Day);
}

QString ShownNumber(double value, TUnitChoice unit) {
    return ShownDecimal(value, unit == TUnitChoice::MgPerDl ? 0 : 1);
}

} // namespace

QString DateText(TDateTime value) {
    const std::optional<QDate> date = DateOf(value);
    return date ? date->toString(Qt::ISODate) : QString();
}

QString ReadingText(const TReadingCells& cells, TUnitChoice choice) {
    // Tested before the number, so a value stored beside such a flag is not shown.
    if (cells.OutOfRange)
        return cells.Flag.toString();
    if (!cells.Number)
        return cells.NotAvailable ? QStringLiteral("NA") : QString();
    // "<" and ">" say the reading lies beyond the meter's range.
    const QString prefix = cells.Flag == QLatin1String("<") || cells.Flag == QLatin1String(">")
                               ? cells.Flag.toString()
                               : QString();
    const QString unit = cells.Unit.toString();
    const std::optional<double> shown = ConvertCholesterol(*cells.Number, unit, choice);
    // Up to six significant digits, and the unit is added whatever the choice, because the number
    // was not converted to it.
    if (!shown) // a unit this program does not know: the number as stored
        return prefix + ShownFromPlain(QString::number(*cells.Number, 'g', 6)) + u' ' + unit;
    // The dereference relies on ConvertCholesterol having given nothing for a unit that UnitOfText
    // does not know.
    const TUnitChoice shownUnit = choice == TUnitChoice::AsMeasured ? *UnitOfText(unit) : choice;
    QString text = prefix + ShownNumber(*shown, shownUnit);
    if (choice == TUnitChoice::AsMeasured)
        text += u' ' + ChoiceUnitText(shownUnit);
    return text;
}

QString ReadingText(const std::optional<double>& value, const QString& unit, const QString& flag,
                    TUnitChoice choice) {
    return ReadingText(ReadingCells(value, unit, flag), choice);
}

QString FlagsText(const TResultCells& cells) {
    QStringList flags;
    if (!cells.Cholesterol.Flag.isEmpty())
        flags << cells.Cholesterol.Flag.toString();
    // The word keeps the two flags apart: HI for cholesterol and LO for the control read "HI,
    // control LO" before translation.
    if (!cells.Control.Flag.isEmpty())
        flags << TranslateText(QStringLiteral("control")) + u' ' + cells.Control.Flag.toString();
    return flags.join(QStringLiteral(", "));
}

QString ChoiceUnitText(TUnitChoice choice) {
    switch (choice) {
    case TUnitChoice::MmolPerL:
        return UnitMmolPerL;
    case TUnitChoice::MgPerDl:
        return UnitMgPerDl;
    case TUnitChoice::AsMeasured:
        break;
    }
    return {};
}

QString PeriodText(const TReportPeriod& period, const std::vector<THistoryRecord>& records) {
    TResultFacts facts;
    for (const THistoryRecord& r : records)
        facts.Add(r);
    return facts.PeriodText(period);
}

QString MetersText(const std::vector<THistoryRecord>& records) {
    TResultFacts facts;
    for (const THistoryRecord& r : records)
        facts.Add(r);
    return facts.MetersText();
}

void TResultFacts::Add(const THistoryRecord& record) {
    // A record without a usable date leaves both ends alone, but its meter is still counted below.
    if (const std::optional<QDate> date = DateOf(record.TestDateTime)) {
        if (!First || *date < *First)
            First = date;
        // Not an else branch: the first dated record has to set both ends.
        if (!Last || *date > *Last)
            Last = date;
    }
    // Most results come from the meter before them: looked up once.
    auto type = Meters.find(record.MeterType.trimmed());
    if (type == Meters.end())
        type = Meters.emplace(record.MeterType.trimmed(), std::set<QString>()).first;
    type->second.insert(record.SerialNumber.trimmed());
}

// Each end is settled on its own, and a date set in the period wins over the results. With
// neither, that end shows "-".
QString TResultFacts::PeriodText(const TReportPeriod& period) const {
    const std::optional<QDate> first = period.From ? period.From : First;
    const std::optional<QDate> last = period.To ? period.To : Last;
    const QString from = first ? first->toString(Qt::ISODate) : NoFigure;
    const QString to = last ? last->toString(Qt::ISODate) : NoFigure;
    return TranslateText(QStringLiteral("%1 to %2")).arg(from, to);
}

QString TResultFacts::MetersText() const {
    QStringList lines;
    // The map is sorted, so an empty type, shown as the unknown meter, comes first.
    for (const auto& [type, serials] : Meters) {
        QStringList numbers;
        for (const QString& sn : serials)
            if (!sn.isEmpty())
                numbers << sn;
        QString line = type.isEmpty() ? TranslateText(QStringLiteral("unknown meter")) : type;
        if (!numbers.isEmpty())
            line += QStringLiteral(", ") + TranslateText(numbers.size() == 1
                                                             ? QStringLiteral("serial number %1")
                                                             : QStringLiteral("serial numbers %1"))
                                               .arg(numbers.join(QStringLiteral(", ")));
        lines << line;
    }
    return lines.join(u'\n');
}

// The value is taken to be in `unit` already: it is only rounded, to one decimal when the unit is
// unknown.
QString NumberText(const std::optional<double>& value, const QString& unit) {
    if (!value || !std::isfinite(*value))
        return NoFigure;
    const std::optional<TUnitChoice> known = UnitOfText(unit);
    return known ? ShownNumber(*value, *known) : ShownDecimal(*value, 1);
}

QString FigureText(const std::optional<double>& value, const QString& unit) {
    const QString number = NumberText(value, unit);
    return unit.isEmpty() || number == NoFigure ? number : number + u' ' + unit;
}

} // namespace ReportTexts

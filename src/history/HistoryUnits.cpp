/*
 * Turns a stored unit text into one of two known units, converts cholesterol between them, and
 * maps the user's choice to and from its settings key. Conversion starts from the text reading, so
 * a value with an unknown unit yields nothing rather than a number under the wrong unit.
 */
#include "HistoryUnits.h"

#include "ShownNumbers.h"

std::optional<TUnitChoice> UnitOfText(QStringView unit) {
    // The units as the meter and this program write them, before any other
    // spelling: a million rows ask.
    if (unit.isEmpty())
        return std::nullopt;
    if (unit == UnitMmolPerL)
        return TUnitChoice::MmolPerL;
    if (unit == UnitMgPerDl)
        return TUnitChoice::MgPerDl;
    const QStringView u = unit.trimmed();
    if (u.compare(UnitMmolPerL, Qt::CaseInsensitive) == 0)
        return TUnitChoice::MmolPerL;
    if (u.compare(UnitMgPerDl, Qt::CaseInsensitive) == 0)
        return TUnitChoice::MgPerDl;
    return std::nullopt;
}

std::optional<double> ConvertCholesterol(double value, const QString& from, TUnitChoice to) {
    const std::optional<TUnitChoice> measured = UnitOfText(from);
    if (!measured)
        return std::nullopt;
    // The unit was read first, so an unknown one gives none even for AsMeasured.
    if (to == TUnitChoice::AsMeasured || to == *measured)
        return value;
    // 5 mmol/L becomes 193.35 mg/dL; 200 mg/dL becomes about 5.17 mmol/L.
    return to == TUnitChoice::MgPerDl ? value * MgPerDlPerMmolPerL : value / MgPerDlPerMmolPerL;
}

QString CholesterolText(double value, TUnitChoice unit) {
    return ShownDecimal(value, unit == TUnitChoice::MgPerDl ? 0 : 1);
}

QString UnitChoiceKey(TUnitChoice unit) {
    switch (unit) {
    case TUnitChoice::MmolPerL:
        return QStringLiteral("mmol/L");
    case TUnitChoice::MgPerDl:
        return QStringLiteral("mg/dL");
    case TUnitChoice::AsMeasured:
        break;
    }
    return QStringLiteral("measured");
}

TUnitChoice UnitChoiceFromKey(const QString& key) {
    if (key.compare(QStringLiteral("mmol/L"), Qt::CaseInsensitive) == 0)
        return TUnitChoice::MmolPerL;
    if (key.compare(QStringLiteral("mg/dL"), Qt::CaseInsensitive) == 0)
        return TUnitChoice::MgPerDl;
    // "measured" needs no test of its own: it lands here with empty and unknown keys.
    return TUnitChoice::AsMeasured;
}

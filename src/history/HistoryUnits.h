#pragma once

#include <QString>
#include <optional>

// The unit the history page, its chart, its statistics and the report show
// cholesterol in. Results are stored as measured; only what is shown is
// converted.
enum class TUnitChoice { AsMeasured, MmolPerL, MgPerDl };

inline constexpr double MgPerDlPerMmolPerL = 38.67; // total cholesterol

inline const QString UnitMmolPerL = QStringLiteral("mmol/L");
inline const QString UnitMgPerDl = QStringLiteral("mg/dL");

// The stored unit text read as one of the two units; none for any other.
std::optional<TUnitChoice> UnitOfText(QStringView unit);
// `value` measured in `from` shown in `to` (AsMeasured leaves it as it is);
// none when `from` is not a unit this program converts.
std::optional<double> ConvertCholesterol(double value, const QString& from, TUnitChoice to);
// The value as shown: one decimal in mmol/L, none in mg/dL, with the
// separator the list shows (ShownDecimal).
QString CholesterolText(double value, TUnitChoice unit);
// The key of the choice in the settings file and back.
QString UnitChoiceKey(TUnitChoice unit);
TUnitChoice UnitChoiceFromKey(const QString& key);

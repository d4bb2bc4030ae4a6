#include "ShownNumbers.h"

#include "DisplayFields.h"
#include "FormatSettings.h"

#include <QMutex>
#include <algorithm>
#include <cmath>

namespace {

// Past this, thousandths no longer fit a 64-bit count with room to spare.
constexpr double RoundingLimit = 1e12;

bool PlainDigits(const QLocale& locale, QChar separator) {
    return locale.decimalPoint() == QString(separator) &&
           locale.zeroDigit() == QStringLiteral("0") &&
           locale.negativeSign() == QStringLiteral("-");
}

QLocale LocaleWithSeparator(QChar separator) {
    // The user's own locale first, then the one every program knows; only a
    // separator set by hand needs another locale to write it.
    QList<QLocale> candidates{QLocale::system(), QLocale::c()};
    candidates +=
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (QLocale& locale : candidates)
        if (PlainDigits(locale, separator)) {
            locale.setNumberOptions(QLocale::OmitGroupSeparator);
            return locale;
        }
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    return c;
}

} // namespace

QString ShownDecimal(double value, int decimals) {
    const QChar separator = FormatSettings.DecimalSeparator;
    decimals = std::clamp(decimals, 0, 3);
    if (!std::isfinite(value) || std::fabs(value) >= RoundingLimit)
        return StoredNumberText(value, separator);
    const long long thousandths = std::llround(std::nearbyint(value * 1000.0));
    long long step = 1;
    for (int d = decimals; d < 3; ++d)
        step *= 10;
    const long long magnitude = (std::llabs(thousandths) + step / 2) / step;
    QString digits = QString::number(magnitude);
    if (decimals > 0) {
        if (digits.size() <= decimals)
            digits = QString(decimals + 1 - digits.size(), u'0') + digits;
        digits.insert(digits.size() - decimals, separator);
    }
    return thousandths < 0 && magnitude != 0 ? u'-' + digits : digits;
}

QString ShownShortest(double value) {
    return StoredNumberText(value, FormatSettings.DecimalSeparator);
}

QString ShownFromPlain(QString text) {
    return text.replace(u'.', FormatSettings.DecimalSeparator);
}

bool ReadShownNumber(const QString& text, double& value) {
    QString plain = text.trimmed();
    plain.replace(FormatSettings.DecimalSeparator, u'.');
    plain.replace(u',', u'.');
    return TryReadFloat(plain, u'.', value) && std::isfinite(value);
}

QLocale ShownNumberLocale() {
    // The chart asks on every build; the search through Qt's locales is
    // done once a separator.
    static QMutex lock;
    static QChar lastSeparator;
    static QLocale last = QLocale::c();
    const QMutexLocker hold(&lock);
    const QChar separator = FormatSettings.DecimalSeparator;
    if (separator != lastSeparator) {
        last = LocaleWithSeparator(separator);
        lastSeparator = separator;
    }
    return last;
}

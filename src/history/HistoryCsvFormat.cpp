/*
 * Gives the CSV's writer and reader the same column names, formula guard and meal words. The guard
 * test exists for UTF-8 bytes and for UTF-16 text, and both must agree, because Unguarded drops an
 * apostrophe only where that test holds for the text behind it. What MealWord yields, MealOfWord
 * turns back into the same relation.
 */
#include "HistoryCsvFormat.h"

namespace HistoryCsvFormat {

namespace {

// Indexed by TColumn, so the order must follow the enum; a name left out at the end would be a
// null pointer.
constexpr const char* ColumnNames[ColumnCount] = {"date",
                                                  "time",
                                                  "cholesterol",
                                                  "cholesterol_unit",
                                                  "cholesterol_flag",
                                                  "control",
                                                  "control_unit",
                                                  "control_flag",
                                                  "meter_type",
                                                  "serial_number",
                                                  "downloaded",
                                                  "person",
                                                  "fasting",
                                                  "note",
                                                  "cholesterol_line",
                                                  "control_line"};

bool StartsFormula(char16_t c) {
    return c == u'=' || c == u'+' || c == u'-' || c == u'@';
}

// Apostrophes are skipped before tabs and carriage returns, in that order only: '<tab>=1 reaches
// the "=" and needs the guard, while <tab>'=1 stops at the apostrophe and does not.
template <class TText> bool Guarded(const TText& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == '\'')
        ++i;
    while (i < text.size() && (text[i] == '\t' || text[i] == '\r'))
        ++i;
    return i < text.size() && StartsFormula(static_cast<unsigned char>(text[i]));
}

} // namespace

// `column` must be below ColumnCount; nothing checks it.
const char* ColumnName(TColumn column) {
    return ColumnNames[column];
}

bool NeedsGuard(QByteArrayView utf8) {
    return Guarded(utf8);
}

// The steps of Guarded on UTF-16 units; change both together.
bool NeedsGuard(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u'\'')
        ++i;
    while (i < text.size() && (text[i] == u'\t' || text[i] == u'\r'))
        ++i;
    return i < text.size() && StartsFormula(text[i].unicode());
}

// '=1 becomes =1, ''=1 loses one apostrophe and becomes '=1, and 'abc stays whole.
QString Unguarded(const QString& field) {
    // The writer guarded exactly the texts NeedsGuard names; what follows
    // its apostrophe is such a text, and no unguarded text looks so.
    if (field.startsWith(u'\'') && NeedsGuard(QStringView(field).sliced(1)))
        return field.sliced(1);
    return field;
}

QByteArrayView MealWord(TMealRelation meal) {
    switch (meal) {
    case TMealRelation::Fasting:
        return "yes";
    case TMealRelation::NotFasting:
        return "no";
    case TMealRelation::Unknown:
        break;
    }
    return {};
}

std::optional<TMealRelation> MealOfWord(QStringView word) {
    const QStringView w = word.trimmed();
    // A blank field is a valid answer, Unknown, and so differs from the nullopt of an unrecognised
    // word.
    if (w.isEmpty())
        return TMealRelation::Unknown;
    if (w.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return TMealRelation::Fasting;
    if (w.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        return TMealRelation::NotFasting;
    return std::nullopt;
}

} // namespace HistoryCsvFormat

/*
 * Reads and writes single field values and converts them between the stored kinds (integer, float,
 * text, null) and what the caller asks for. TField holds no value: its value getters go through
 * FieldValue, which takes a stored value from the row RowFor picks or a calculated one from
 * CalcValuesFor, and its setters go through SetFieldValue. CurrentState decides what row -1 means
 * and whether a write is allowed. ComputeCalc switches that state while the handler runs, so the
 * handler works through the same TField calls as other callers.
 */
#include "ResultSetRow.h"

#include <cmath>

using namespace ResultSetText;

// ------------------------------------------------------------ conversions

namespace {

// Built once and shared. Rejecting group separators makes "1,234" fail to convert instead of
// reading as 1234, whatever the user's regional settings.
const QLocale& NumberLocale() {
    static const QLocale locale = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
        return c;
    }();
    return locale;
}

} // namespace

namespace ResultSetText {

// Blanks around the number are ignored, but empty text does not convert: AsInteger gives 0 for a
// null field and raises for one holding "".
bool TryTextToInteger(const QString& text, qint64& value) {
    bool ok = false;
    value = NumberLocale().toLongLong(text.trimmed(), &ok);
    return ok;
}

bool TryTextToFloat(const QString& text, double& value) {
    bool ok = false;
    value = NumberLocale().toDouble(text.trimmed(), &ok);
    return ok;
}

QString FloatText(double value) {
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 comes out as 0.3, not
    // 0.30000000000000004.
    return QString::number(value, 'g', 15);
}

Exception NotInteger(const QString& text) {
    return Exception(QStringLiteral("'%1' is not a valid integer value").arg(text));
}
Exception NotFloat(const QString& text) {
    return Exception(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}
Exception NotDateTime(const QString& text) {
    return Exception(QStringLiteral("'%1' is not a valid date and time").arg(text));
}

} // namespace ResultSetText

namespace {

// A float or a date-time (a date-time is a double too): null reads as 0, a
// stored number as it is, a text through `readText`, raising `notValid`
// when it does not read.
double DoubleValue(const QVariant& v, bool (*readText)(const QString&, double&),
                   Exception (*notValid)(const QString&)) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::LongLong:
        return static_cast<double>(v.toLongLong());
    case QMetaType::Double:
        return v.toDouble();
    default: {
        double value = 0;
        if (!readText(v.toString(), value))
            throw notValid(v.toString());
        return value;
    }
    }
}

} // namespace

// ------------------------------------------------------------------ TField

QString TField::FieldName() const {
    return Set->FieldDef(Index).Name;
}

TFieldType TField::DataType() const {
    return Set->FieldDef(Index).Type;
}

bool TField::IsCalculated() const {
    return Set->FieldDef(Index).Calculated;
}

bool TField::IsNull() const {
    return !Set->FieldValue(Index, Row).isValid();
}

QVariant TField::Value() const {
    // A row position names a place, not a row: after a re-sort the same TField reads whichever row
    // then stands there.
    return Set->FieldValue(Index, Row);
}

QString TField::AsString() const {
    const QVariant v = Value();
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        return DataType() == TFieldType::DateTime ? DateTimeToIsoText(v.toDouble())
                                                  : FloatText(v.toDouble());
    default:
        return v.toString();
    }
}

double TField::AsFloat() const {
    return DoubleValue(Value(), TryTextToFloat, NotFloat);
}

qint64 TField::AsInteger() const {
    const QVariant v = Value();
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // llround has no defined result outside the qint64 range, which ends near 9.22e18, so
        // larger values, infinities and NaN raise first. Halves round away from zero: 2.5 gives 3
        // and -2.5 gives -3.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            throw NotInteger(FloatText(d));
        return std::llround(d);
    }
    default: {
        qint64 value = 0;
        if (!TryTextToInteger(v.toString(), value))
            throw NotInteger(v.toString());
        return value;
    }
    }
}

TDateTime TField::AsDateTime() const {
    return DoubleValue(Value(), TryIsoTextToDateTime, NotDateTime);
}

void TField::SetAsString(const QString& value) {
    Set->SetFieldValue(Index, Row, QVariant(value));
}

void TField::SetAsFloat(double value) {
    Set->SetFieldValue(Index, Row, QVariant(value));
}

void TField::SetAsInteger(qint64 value) {
    Set->SetFieldValue(Index, Row, QVariant(static_cast<qlonglong>(value)));
}

void TField::SetAsDateTime(TDateTime value) {
    // A date-time travels as a double tagged by the field's own type; into
    // a text field it goes as its ISO text.
    if (DataType() == TFieldType::Text)
        Set->SetFieldValue(Index, Row, QVariant(DateTimeToIsoText(value)));
    else
        Set->SetFieldValue(Index, Row, QVariant(value));
}

void TField::Clear() {
    Set->SetFieldValue(Index, Row, QVariant());
}

// ---------------------------------------------------------- field access

TResultSet::TRow* TResultSet::RowFor(int row, bool forWrite) {
    // The result points into Rows, EditRow or CalcSource, so use it at once: adding or dropping
    // rows can leave it dangling.
    CheckActive();
    EnsureRows();
    if (row >= 0) {
        if (forWrite)
            throw Exception(RaisePrefix() + QStringLiteral("Dataset not in edit or insert mode"));
        if (row >= RecordCount())
            throw Exception(RaisePrefix() + QStringLiteral("Record index out of range"));
        // Positions go through Order: with Order {2, 0, 1}, position 0 is Rows[2].
        return &Rows[static_cast<size_t>(Order[static_cast<size_t>(row)])];
    }
    switch (CurrentState) {
    case TState::CalcFields:
        return const_cast<TRow*>(CalcSource);
    case TState::Insert:
        return EditRow.get();
    default:
        if (forWrite)
            throw Exception(RaisePrefix() + QStringLiteral("Dataset not in edit or insert mode"));
        if (Current < 0)
            return nullptr; // an empty set reads as empty fields
        return &Rows[static_cast<size_t>(Order[static_cast<size_t>(Current)])];
    }
}

void TResultSet::ComputeCalc(const TRow* source, std::vector<QVariant>& target) {
    // Cleared first, so fields the handler does not set read as null and nothing remains from the
    // row calculated before.
    target.assign(static_cast<size_t>(CalcCount), QVariant());
    if (!OnCalcFields || !source)
        return;
    // Saved because calculations nest: a handler that reads another row's calculated field through
    // FieldAt comes back here, and the outer calculation must then go on with its own source and
    // target.
    const TState savedState = CurrentState;
    const TRow* savedSource = CalcSource;
    std::vector<QVariant>* savedTarget = CalcTarget;
    CurrentState = TState::CalcFields;
    CalcSource = source;
    CalcTarget = &target;
    try {
        OnCalcFields(*this);
    } catch (const std::exception&) {
        // A view asks for these while it paints; a handler that fails
        // leaves the remaining fields empty rather than break the view.
    }
    CurrentState = savedState;
    CalcSource = savedSource;
    CalcTarget = savedTarget;
}

const std::vector<QVariant>& TResultSet::CalcValuesFor(int row) {
    CheckActive();
    if (row < 0) {
        // Hands back the values being filled, so a handler can build one calculated field on
        // another it has already set; calculating again here would recurse without end.
        if (CurrentState == TState::CalcFields)
            return *CalcTarget;
        if (CurrentState == TState::Insert) {
            // Computed again at each read, as the row being appended may have changed since the
            // last one.
            ComputeCalc(EditRow.get(), ScratchCalc);
            return ScratchCalc;
        }
        if (Current < 0) {
            ScratchCalc.assign(static_cast<size_t>(CalcCount), QVariant());
            return ScratchCalc;
        }
        row = Current;
    }
    if (row >= RecordCount())
        throw Exception(RaisePrefix() + QStringLiteral("Record index out of range"));
    const int index = Order[static_cast<size_t>(row)];
    // The cache holds one row, keyed by its index into Rows rather than its position, so
    // re-ordering does not make it stale. Reading several calculated fields of one row in turn
    // runs the handler once.
    if (CachedCalcRow != index) {
        // Filled apart from CachedCalc, since the handler may read another row's calculated field
        // and so replace CachedCalc while this row is still being computed.
        std::vector<QVariant> values;
        ComputeCalc(&Rows[static_cast<size_t>(index)], values);
        CachedCalc = std::move(values);
        CachedCalcRow = index;
    }
    return CachedCalc;
}

QVariant TResultSet::FieldValue(int field, int row) {
    const int slot = Slot.at(static_cast<size_t>(field));
    // Calculated slots are kept as -(n + 1) because 0 is already a stored slot: -1 leads to entry
    // 0, -3 to entry 2.
    if (slot < 0)
        return CalcValuesFor(row).at(static_cast<size_t>(-slot - 1));
    const TRow* r = RowFor(row, false);
    if (!r)
        return {};
    switch (r->Kind(slot)) {
    case TRow::Integer:
        return QVariant(static_cast<qlonglong>(r->IntegerAt(slot)));
    case TRow::Float:
        return QVariant(r->FloatAt(slot));
    case TRow::Text:
        return QVariant(r->TextAt(slot));
    default:
        return {};
    }
}

void TResultSet::SetFieldValue(int field, int row, const QVariant& value) {
    const TFieldDef& def = Fields.at(static_cast<size_t>(field));
    const int slot = Slot.at(static_cast<size_t>(field));
    if (row >= 0)
        throw Exception(RaisePrefix() + QStringLiteral("Dataset not in edit or insert mode"));
    if (slot < 0) {
        if (CurrentState != TState::CalcFields)
            throw Exception(RaisePrefix() +
                            QStringLiteral("Field '%1' cannot be modified").arg(def.Name));
        QVariant stored = value;
        if (def.Type == TFieldType::Text && value.isValid())
            stored = QVariant(value.toString());
        (*CalcTarget)[static_cast<size_t>(-slot - 1)] = stored;
        return;
    }
    // While a handler runs the state is CalcFields, so it cannot change stored fields, not even
    // those of the row being appended.
    if (CurrentState != TState::Insert)
        throw Exception(RaisePrefix() + QStringLiteral("Dataset not in edit or insert mode"));
    if (def.ReadOnly)
        throw Exception(RaisePrefix() +
                        QStringLiteral("Field '%1' cannot be modified").arg(def.Name));
    TRow& r = *EditRow;
    if (!value.isValid()) {
        r.SetNull(slot);
        return;
    }
    // The TField setters pass a QString, a qlonglong or a double, so a value that is neither text
    // nor integer is taken as a double below.
    const bool isText = value.typeId() == QMetaType::QString;
    const bool isInteger = value.typeId() == QMetaType::LongLong;
    switch (def.Type) {
    case TFieldType::Text:
        if (isText)
            r.SetText(slot, value.toString());
        else if (isInteger)
            r.SetText(slot, QString::number(value.toLongLong()));
        else
            r.SetText(slot, FloatText(value.toDouble()));
        break;
    case TFieldType::Integer: {
        qint64 i = 0;
        if (isText) {
            // Conversion comes before the row is touched, so text that does not read raises and
            // leaves the field's old value in place.
            if (!TryTextToInteger(value.toString(), i))
                throw NotInteger(value.toString());
        } else if (isInteger) {
            i = value.toLongLong();
        } else {
            const double d = value.toDouble();
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
                throw NotInteger(FloatText(d));
            i = std::llround(d);
        }
        r.SetInteger(slot, i);
        break;
    }
    case TFieldType::Float: {
        double d = 0;
        if (isText) {
            if (!TryTextToFloat(value.toString(), d))
                throw NotFloat(value.toString());
        } else {
            d = value.toDouble();
        }
        r.SetFloat(slot, d);
        break;
    }
    case TFieldType::DateTime: {
        double d = 0;
        if (isText) {
            if (!TryIsoTextToDateTime(value.toString(), d))
                throw NotDateTime(value.toString());
        } else {
            d = value.toDouble();
        }
        // Date-times share the float storage as day counts; the field's declared type is what
        // makes AsString print them as ISO text.
        r.SetFloat(slot, d);
        break;
    }
    }
}

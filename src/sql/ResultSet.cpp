#include "ResultSet.h"

#include "Exception.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>

// ------------------------------------------------------------------ one row

// A row keeps its values packed: one 64-bit word and one kind byte per
// stored field, and all its texts in one string, so a set of a hundred
// thousand rows stays small.
class TResultSet::TRow {
public:
    enum TKind : quint8 { Unassigned = 0, Null, Integer, Float, Text };

    explicit TRow(int fieldCount)
        : Count(fieldCount),
          Data(new quint64[static_cast<size_t>(fieldCount + (fieldCount + 7) / 8)]()) {}
    TRow(TRow&&) noexcept = default;
    TRow& operator=(TRow&&) noexcept = default;

    TKind Kind(int slot) const { return static_cast<TKind>(Kinds()[slot]); }
    bool IsNull(int slot) const { return Kind(slot) <= Null; }
    bool Assigned(int slot) const { return Kind(slot) != Unassigned; }
    qint64 IntegerAt(int slot) const {
        qint64 v;
        std::memcpy(&v, &Data[static_cast<size_t>(slot)], sizeof v);
        return v;
    }
    double FloatAt(int slot) const {
        double v;
        std::memcpy(&v, &Data[static_cast<size_t>(slot)], sizeof v);
        return v;
    }
    QString TextAt(int slot) const {
        const quint64 word = Data[static_cast<size_t>(slot)];
        return Texts.mid(static_cast<qsizetype>(word >> 32),
                         static_cast<qsizetype>(word & 0xFFFFFFFFu));
    }

    void SetNull(int slot) { SetWord(slot, 0, Null); }
    void SetInteger(int slot, qint64 value) {
        quint64 word;
        std::memcpy(&word, &value, sizeof word);
        SetWord(slot, word, Integer);
    }
    void SetFloat(int slot, double value) {
        quint64 word;
        std::memcpy(&word, &value, sizeof word);
        SetWord(slot, word, Float);
    }
    void SetText(int slot, const QString& text) {
        const quint64 offset = static_cast<quint64>(Texts.size());
        Texts += text;
        SetWord(slot, (offset << 32) | static_cast<quint32>(text.size()), Text);
    }
    // Drops text left behind by values that were replaced.
    void Compact() {
        QString packed;
        for (int slot = 0; slot < Count; ++slot)
            if (Kind(slot) == Text)
                packed += TextAt(slot);
        qsizetype offset = 0;
        for (int slot = 0; slot < Count; ++slot) {
            if (Kind(slot) != Text)
                continue;
            const quint64 length = Data[static_cast<size_t>(slot)] & 0xFFFFFFFFu;
            Data[static_cast<size_t>(slot)] = (static_cast<quint64>(offset) << 32) | length;
            offset += static_cast<qsizetype>(length);
        }
        Texts = packed;
        Texts.squeeze();
    }
    void Squeeze() { Texts.squeeze(); }

    bool Pending = false;

private:
    quint8* Kinds() const { return reinterpret_cast<quint8*>(Data.get() + Count); }
    void SetWord(int slot, quint64 word, TKind kind) {
        Data[static_cast<size_t>(slot)] = word;
        Kinds()[slot] = kind;
    }
    int Count;
    std::unique_ptr<quint64[]> Data;
    QString Texts;
};

// ------------------------------------------------------------ conversions

namespace {

const QLocale& NumberLocale() {
    static const QLocale locale = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
        return c;
    }();
    return locale;
}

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

TFieldType TypeFromDeclaration(const QString& declared) {
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")) || type.contains(QLatin1String("COUNTER")))
        return TFieldType::Integer;
    if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME")))
        return TFieldType::DateTime;
    if (type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("REAL")) ||
        type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("NUMERIC")) ||
        type.contains(QLatin1String("DECIMAL")) || type.contains(QLatin1String("CURRENCY")))
        return TFieldType::Float;
    return TFieldType::Text;
}

QString QuoteName(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + quoted + u'"';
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

// --------------------------------------------------------------- the set

TResultSet::TResultSet(const QString& name, QObject* parent)
    : QObject(parent), ComponentName(name) {
    setObjectName(name);
}

TResultSet::~TResultSet() {
    if (Conn)
        Conn->RemoveClient(this);
}

void TResultSet::SetConnection(TSqlConnection* connection) {
    if (Conn == connection)
        return;
    Close();
    if (Conn)
        Conn->RemoveClient(this);
    Conn = connection;
    if (Conn)
        Conn->AddClient(this);
}

void TResultSet::ConnectionClosing() {
    Close();
}

void TResultSet::SetSQL(const QStringList& lines) {
    Close();
    SqlLines = lines;
}

void TResultSet::SetFieldDefs(const QList<TFieldDef>& defs) {
    Close();
    Defs = defs;
}

void TResultSet::AddParameter(const QString& name, TFieldType type, const QVariant& value) {
    Params.append(TParameter{name, type, value});
}

TParameter& TResultSet::ParamByName(const QString& name) {
    for (TParameter& p : Params)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    throw Exception(RaisePrefix() + QStringLiteral("Parameter '%1' not found").arg(name));
}

void TResultSet::SetOnCalcFields(std::function<void(TResultSet&)> handler) {
    OnCalcFields = std::move(handler);
    InvalidateCalc();
}

void TResultSet::CheckActive() const {
    if (!Active())
        throw Exception(RaisePrefix() +
                        QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TResultSet::BindParameters(TSqlStatement& statement) const {
    static const QRegularExpression integerText(QStringLiteral(R"(^\s*[+-]?\d{1,18}\s*$)"));
    const int count = statement.ParameterCount();
    for (int i = 0; i < count; ++i) {
        if (i >= Params.size())
            throw Exception(
                RaisePrefix() +
                QStringLiteral("Parameter '%1' has no value").arg(statement.ParameterName(i)));
        const TParameter& p = Params[i];
        if (!p.Value.isValid() || p.Value.isNull()) {
            statement.BindNull(i);
            continue;
        }
        switch (p.Type) {
        case TFieldType::Integer:
            statement.BindInteger(i, p.Value.toLongLong());
            break;
        case TFieldType::Float:
            statement.BindFloat(i, p.Value.toDouble());
            break;
        case TFieldType::DateTime:
            statement.BindText(i, DateTimeToIsoText(p.Value.toDouble()));
            break;
        case TFieldType::Text: {
            // The first engine converted a text parameter that holds a
            // number when it met a number in a comparison; this one compares
            // storage classes, so such a text goes in as the number.
            const QString text = p.Value.toString();
            if (integerText.match(text).hasMatch())
                statement.BindInteger(i, text.trimmed().toLongLong());
            else
                statement.BindText(i, text);
            break;
        }
        }
    }
}

void TResultSet::BuildFields(const TSqlStatement& statement, std::vector<int>& columnSlots) {
    Fields.clear();
    Slot.clear();
    FieldByLowerName.clear();
    StoredCount = 0;
    CalcCount = 0;
    const int columns = statement.ColumnCount();
    QHash<QString, int> columnByName;
    for (int c = 0; c < columns; ++c) {
        const QString lower = statement.ColumnName(c).toLower();
        if (!columnByName.contains(lower))
            columnByName.insert(lower, c);
    }
    columnSlots.assign(static_cast<size_t>(columns), -1);

    const bool persistent =
        std::any_of(Defs.begin(), Defs.end(), [](const TFieldDef& d) { return !d.Calculated; });
    auto addStored = [&](const TFieldDef& def, int column) {
        Fields.push_back(def);
        Slot.push_back(StoredCount);
        columnSlots[static_cast<size_t>(column)] = StoredCount;
        ++StoredCount;
    };
    if (persistent) {
        for (const TFieldDef& def : Defs) {
            if (def.Calculated)
                continue;
            const auto it = columnByName.constFind(def.Name.toLower());
            if (it == columnByName.constEnd())
                throw Exception(RaisePrefix() +
                                QStringLiteral("Field '%1' not found").arg(def.Name));
            addStored(def, it.value());
        }
    } else {
        for (int c = 0; c < columns; ++c) {
            const QString name = statement.ColumnName(c);
            if (columnByName.value(name.toLower()) != c)
                continue; // a repeated name: the first column wins
            addStored(TFieldDef{name, TypeFromDeclaration(statement.ColumnDeclaredType(c))}, c);
        }
    }
    for (const TFieldDef& def : Defs) {
        if (!def.Calculated)
            continue;
        Fields.push_back(def);
        Slot.push_back(-(CalcCount + 1));
        ++CalcCount;
    }
    for (int f = 0; f < FieldCount(); ++f) {
        const QString lower = Fields[static_cast<size_t>(f)].Name.toLower();
        if (!FieldByLowerName.contains(lower))
            FieldByLowerName.insert(lower, f);
    }
}

void TResultSet::FindUpdateTable() {
    UpdateTable.clear();
    KeyField = -1;
    static const QRegularExpression fromTable(
        QStringLiteral(R"(\bfrom\s+\[?([A-Za-z_][A-Za-z0-9_]*)\]?)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = fromTable.match(SqlLines.join(QLatin1String("\r\n")));
    if (!m.hasMatch())
        return;
    UpdateTable = m.captured(1);
    // The engine's own row key (an INTEGER PRIMARY KEY) is generated on
    // insert: it is never written and is read back after a batch.
    TSqlStatement info =
        Conn->Prepare(QStringLiteral("PRAGMA table_info(%1)").arg(QuoteName(UpdateTable)));
    QString keyName;
    int keys = 0;
    while (info.Step()) {
        if (info.ColumnInteger(5) > 0) {
            ++keys;
            if (info.ColumnText(2).toUpper() == QLatin1String("INTEGER"))
                keyName = info.ColumnText(1);
        }
    }
    if (keys == 1 && !keyName.isEmpty()) {
        KeyField = FieldIndex(keyName);
        if (KeyField >= 0)
            Fields[static_cast<size_t>(KeyField)].ReadOnly = true;
    }
}

void TResultSet::LoadRow(const TSqlStatement& statement, const std::vector<int>& columnSlots) {
    TRow row(StoredCount);
    const int columns = static_cast<int>(columnSlots.size());
    for (int c = 0; c < columns; ++c) {
        const int slot = columnSlots[static_cast<size_t>(c)];
        if (slot < 0)
            continue;
        // Stored fields come first, so a slot is also its field's index.
        const TFieldType type = Fields[static_cast<size_t>(slot)].Type;
        switch (statement.ColumnType(c)) {
        case TSqlStatement::TColumnType::Null:
            row.SetNull(slot);
            break;
        case TSqlStatement::TColumnType::Integer:
            if (type == TFieldType::Integer)
                row.SetInteger(slot, statement.ColumnInteger(c));
            else if (type == TFieldType::Text)
                row.SetText(slot, QString::number(statement.ColumnInteger(c)));
            else
                row.SetFloat(slot, static_cast<double>(statement.ColumnInteger(c)));
            break;
        case TSqlStatement::TColumnType::Float:
            if (type == TFieldType::Text)
                row.SetText(slot, FloatText(statement.ColumnFloat(c)));
            else
                row.SetFloat(slot, statement.ColumnFloat(c));
            break;
        case TSqlStatement::TColumnType::Text:
        case TSqlStatement::TColumnType::Blob: {
            // A value that does not read as its field's type is kept as
            // text: nothing stored is dropped, and reading it as a number
            // or a date raises.
            const QString text = statement.ColumnText(c);
            qint64 i = 0;
            double d = 0;
            if (type == TFieldType::Integer && TryTextToInteger(text, i))
                row.SetInteger(slot, i);
            else if ((type == TFieldType::Float && TryTextToFloat(text, d)) ||
                     (type == TFieldType::DateTime && TryIsoTextToDateTime(text, d)))
                row.SetFloat(slot, d);
            else
                row.SetText(slot, text);
            break;
        }
        }
    }
    row.Squeeze();
    Rows.push_back(std::move(row));
}

void TResultSet::Open() {
    if (Active())
        return;
    if (!Conn || !Conn->Connected())
        throw Exception(RaisePrefix() + QStringLiteral("The database connection is not open"));
    try {
        TSqlStatement statement = Conn->Prepare(SqlLines.join(QLatin1String("\r\n")));
        BindParameters(statement);
        std::vector<int> columnSlots;
        BuildFields(statement, columnSlots);
        FindUpdateTable();
        while (statement.Step())
            LoadRow(statement, columnSlots);
    } catch (...) {
        Rows.clear();
        Rows.shrink_to_fit();
        throw;
    }
    Order.resize(Rows.size());
    for (size_t i = 0; i < Rows.size(); ++i)
        Order[i] = static_cast<int>(i);
    CurrentState = TState::Browse;
    if (!SortOrder.isEmpty())
        SetSort(SortOrder);
    First();
    InvalidateCalc();
    NotifyChanged();
}

void TResultSet::Close() {
    if (!Active())
        return;
    EditRow.reset();
    Rows.clear();
    Rows.shrink_to_fit();
    Order.clear();
    Order.shrink_to_fit();
    InsertStatements.clear();
    Current = -1;
    EofFlag = true;
    CurrentState = TState::Inactive;
    InvalidateCalc();
    NotifyChanged();
}

void TResultSet::Requery() {
    DisableControls();
    try {
        Close();
        Open();
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

int TResultSet::ExecSQL() {
    if (!Conn || !Conn->Connected())
        throw Exception(RaisePrefix() + QStringLiteral("The database connection is not open"));
    TSqlStatement statement = Conn->Prepare(SqlLines.join(QLatin1String("\r\n")));
    BindParameters(statement);
    while (statement.Step()) {
    }
    return Conn->Changes();
}

int TResultSet::FieldIndex(const QString& name) const {
    return FieldByLowerName.value(name.toLower(), -1);
}

TField TResultSet::FieldByName(const QString& name) {
    const int index = FieldIndex(name);
    if (index < 0)
        throw Exception(RaisePrefix() + QStringLiteral("Field '%1' not found").arg(name));
    return TField(this, index, -1);
}

TField TResultSet::FieldAt(int row, const QString& name) {
    const int index = FieldIndex(name);
    if (index < 0)
        throw Exception(RaisePrefix() + QStringLiteral("Field '%1' not found").arg(name));
    return FieldAt(row, index);
}

TField TResultSet::FieldAt(int row, int field) {
    if (field < 0 || field >= FieldCount())
        throw Exception(RaisePrefix() + QStringLiteral("Field index out of range"));
    return TField(this, field, row);
}

void TResultSet::First() {
    Current = Order.empty() ? -1 : 0;
    EofFlag = Order.empty();
}

void TResultSet::Next() {
    if (Current + 1 < RecordCount())
        ++Current;
    else
        EofFlag = true;
}

void TResultSet::MoveTo(int row) {
    if (row < 0 || row >= RecordCount())
        throw Exception(RaisePrefix() + QStringLiteral("Record index out of range"));
    Current = row;
    EofFlag = false;
}

void TResultSet::CheckBrowse() {
    if (CurrentState == TState::Insert)
        Post();
}

void TResultSet::Append() {
    CheckActive();
    if (IsReadOnly)
        throw Exception(RaisePrefix() + QStringLiteral("Cannot modify a read-only dataset"));
    CheckBrowse();
    EditRow = std::make_unique<TRow>(StoredCount);
    CurrentState = TState::Insert;
}

void TResultSet::Post() {
    if (CurrentState != TState::Insert)
        throw Exception(RaisePrefix() + QStringLiteral("Dataset not in edit or insert mode"));
    EditRow->Compact();
    EditRow->Pending = true;
    Rows.push_back(std::move(*EditRow));
    EditRow.reset();
    CurrentState = TState::Browse;
    const int rowIndex = static_cast<int>(Rows.size()) - 1;
    const int position = InsertPosition(rowIndex);
    Order.insert(Order.begin() + position, rowIndex);
    Current = position;
    EofFlag = false;
    if (CachedCalcRow >= rowIndex)
        InvalidateCalc();
    NotifyChanged();
}

void TResultSet::Cancel() {
    if (CurrentState != TState::Insert)
        return;
    EditRow.reset();
    CurrentState = TState::Browse;
    NotifyChanged();
}

int TResultSet::PendingCount() const {
    return static_cast<int>(
        std::count_if(Rows.begin(), Rows.end(), [](const TRow& r) { return r.Pending; }));
}

bool TResultSet::RowPending(int row) const {
    if (row < 0 || row >= RecordCount())
        return false;
    return Rows[static_cast<size_t>(Order[static_cast<size_t>(row)])].Pending;
}

void TResultSet::UpdateBatch() {
    CheckActive();
    CheckBrowse();
    std::vector<int> pending;
    for (size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].Pending)
            pending.push_back(static_cast<int>(i));
    if (pending.empty())
        return;
    if (UpdateTable.isEmpty())
        throw Exception(RaisePrefix() + QStringLiteral("The query names no table to write to"));

    std::vector<qint64> keys;
    keys.reserve(pending.size());
    Conn->BeginTransaction();
    try {
        for (const int index : pending) {
            const TRow& row = Rows[static_cast<size_t>(index)];
            // One prepared statement per set of written fields: a field the
            // row never set stays out, so the table's default applies.
            QByteArray mask(StoredCount, '0');
            for (int f = 0; f < StoredCount; ++f)
                if (row.Assigned(f) && !Fields[static_cast<size_t>(f)].ReadOnly)
                    mask[f] = '1';
            std::shared_ptr<TSqlStatement>& statement = InsertStatements[mask];
            if (!statement) {
                QStringList names;
                QStringList marks;
                for (int f = 0; f < StoredCount; ++f)
                    if (mask[f] == '1') {
                        names << QuoteName(Fields[static_cast<size_t>(f)].Name);
                        marks << QStringLiteral("?");
                    }
                const QString sql =
                    names.isEmpty()
                        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES")
                              .arg(QuoteName(UpdateTable))
                        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(QuoteName(UpdateTable), names.join(u','), marks.join(u','));
                statement = std::make_shared<TSqlStatement>(Conn->Prepare(sql));
            }
            int parameter = 0;
            for (int f = 0; f < StoredCount; ++f) {
                if (mask[f] != '1')
                    continue;
                switch (row.Kind(f)) {
                case TRow::Integer:
                    statement->BindInteger(parameter, row.IntegerAt(f));
                    break;
                case TRow::Float:
                    if (Fields[static_cast<size_t>(f)].Type == TFieldType::DateTime)
                        statement->BindText(parameter, DateTimeToIsoText(row.FloatAt(f)));
                    else
                        statement->BindFloat(parameter, row.FloatAt(f));
                    break;
                case TRow::Text:
                    statement->BindText(parameter, row.TextAt(f));
                    break;
                default:
                    statement->BindNull(parameter);
                    break;
                }
                ++parameter;
            }
            statement->Step();
            statement->Reset();
            keys.push_back(Conn->LastInsertRowId());
        }
        Conn->Commit();
    } catch (...) {
        Conn->Rollback();
        throw;
    }

    const int currentRow = Current >= 0 ? Order[static_cast<size_t>(Current)] : -1;
    for (size_t k = 0; k < pending.size(); ++k) {
        TRow& row = Rows[static_cast<size_t>(pending[k])];
        row.Pending = false;
        if (KeyField >= 0 && KeyField < StoredCount && row.IsNull(KeyField))
            row.SetInteger(KeyField, keys[k]);
    }
    if (SortField >= 0) {
        ApplySort();
        if (currentRow >= 0)
            Current =
                static_cast<int>(std::find(Order.begin(), Order.end(), currentRow) - Order.begin());
    }
    InvalidateCalc();
    NotifyChanged();
}

namespace {

// Empty keys last; numbers before texts.
int CompareKeys(const QVariant& a, const QVariant& b) {
    const bool aNull = !a.isValid();
    const bool bNull = !b.isValid();
    if (aNull || bNull)
        return aNull == bNull ? 0 : (aNull ? 1 : -1);
    const bool aText = a.typeId() == QMetaType::QString;
    const bool bText = b.typeId() == QMetaType::QString;
    if (aText != bText)
        return aText ? 1 : -1;
    if (aText)
        return a.toString().compare(b.toString(), Qt::CaseInsensitive);
    if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong) {
        const qint64 x = a.toLongLong();
        const qint64 y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = a.toDouble();
    const double y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace

void TResultSet::SetSort(const QString& order) {
    const QStringList words = order.simplified().split(u' ', Qt::SkipEmptyParts);
    int field = -1;
    bool descending = false;
    if (!words.isEmpty()) {
        if (words.size() > 2 || (words.size() == 2 &&
                                 words[1].compare(QLatin1String("ASC"), Qt::CaseInsensitive) != 0 &&
                                 words[1].compare(QLatin1String("DESC"), Qt::CaseInsensitive) != 0))
            throw Exception(RaisePrefix() + QStringLiteral("Invalid sort order '%1'").arg(order));
        descending =
            words.size() == 2 && words[1].compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
        if (Active()) {
            field = FieldIndex(words[0]);
            if (field < 0 || Fields[static_cast<size_t>(field)].Calculated)
                throw Exception(RaisePrefix() +
                                QStringLiteral("Field '%1' not found").arg(words[0]));
        }
    }
    SortOrder = order.trimmed();
    SortField = field;
    SortDescending = descending;
    if (!Active())
        return;
    const int currentRow = Current >= 0 ? Order[static_cast<size_t>(Current)] : -1;
    if (SortField < 0) {
        std::sort(Order.begin(), Order.end());
    } else {
        ApplySort();
    }
    if (currentRow >= 0)
        Current =
            static_cast<int>(std::find(Order.begin(), Order.end(), currentRow) - Order.begin());
    NotifyChanged();
}

void TResultSet::ApplySort() {
    if (SortField < 0)
        return;
    std::vector<QVariant> keys(Rows.size());
    for (size_t i = 0; i < Rows.size(); ++i) {
        const TRow& row = Rows[i];
        switch (row.Kind(SortField)) {
        case TRow::Integer:
            keys[i] = QVariant(static_cast<qlonglong>(row.IntegerAt(SortField)));
            break;
        case TRow::Float:
            keys[i] = QVariant(row.FloatAt(SortField));
            break;
        case TRow::Text:
            keys[i] = QVariant(row.TextAt(SortField));
            break;
        default:
            break;
        }
    }
    const bool descending = SortDescending;
    std::stable_sort(Order.begin(), Order.end(), [&](int a, int b) {
        const QVariant& x = keys[static_cast<size_t>(a)];
        const QVariant& y = keys[static_cast<size_t>(b)];
        const int c = CompareKeys(x, y);
        if (descending && x.isValid() && y.isValid())
            return c > 0;
        return c < 0;
    });
}

int TResultSet::InsertPosition(int rowIndex) const {
    const int end = static_cast<int>(Order.size());
    if (SortField < 0)
        return end;
    const TRow& row = Rows[static_cast<size_t>(rowIndex)];
    if (row.IsNull(SortField))
        return end;
    // A row that already has its key: find its place, after equal keys.
    auto keyOf = [&](const TRow& r) -> QVariant {
        switch (r.Kind(SortField)) {
        case TRow::Integer:
            return QVariant(static_cast<qlonglong>(r.IntegerAt(SortField)));
        case TRow::Float:
            return QVariant(r.FloatAt(SortField));
        case TRow::Text:
            return QVariant(r.TextAt(SortField));
        default:
            return {};
        }
    };
    const QVariant key = keyOf(row);
    const auto it =
        std::upper_bound(Order.begin(), Order.end(), key, [&](const QVariant& k, int i) {
            const QVariant other = keyOf(Rows[static_cast<size_t>(i)]);
            const int c = CompareKeys(k, other);
            return SortDescending && other.isValid() ? c > 0 : c < 0;
        });
    return static_cast<int>(it - Order.begin());
}

void TResultSet::DisableControls() {
    ++DisableCount;
}

void TResultSet::EnableControls() {
    if (DisableCount == 0)
        return;
    if (--DisableCount == 0)
        emit Changed();
}

void TResultSet::NotifyChanged() {
    if (DisableCount == 0)
        emit Changed();
}

void TResultSet::InvalidateCalc() {
    CachedCalcRow = -1;
    CachedCalc.clear();
}

// ---------------------------------------------------------- field access

TResultSet::TRow* TResultSet::RowFor(int row, bool forWrite) {
    CheckActive();
    if (row >= 0) {
        if (forWrite)
            throw Exception(RaisePrefix() + QStringLiteral("Dataset not in edit or insert mode"));
        if (row >= RecordCount())
            throw Exception(RaisePrefix() + QStringLiteral("Record index out of range"));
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
    target.assign(static_cast<size_t>(CalcCount), QVariant());
    if (!OnCalcFields || !source)
        return;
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
        if (CurrentState == TState::CalcFields)
            return *CalcTarget;
        if (CurrentState == TState::Insert) {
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
    if (CachedCalcRow != index) {
        std::vector<QVariant> values;
        ComputeCalc(&Rows[static_cast<size_t>(index)], values);
        CachedCalc = std::move(values);
        CachedCalcRow = index;
    }
    return CachedCalc;
}

QVariant TResultSet::FieldValue(int field, int row) {
    const int slot = Slot.at(static_cast<size_t>(field));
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
        r.SetFloat(slot, d);
        break;
    }
    }
}

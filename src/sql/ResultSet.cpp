/*
 * Runs a query, holds its rows in memory and writes appended rows back in batches. Opening
 * prepares the statement, binds the parameters, builds the fields, finds the table to write to and
 * then reads the rows, or leaves the reading for later when rows are wanted on demand. Rows keeps
 * the records in the order they arrived, while Order maps each visible position to an index in
 * Rows, so sorting moves no record. Append and Post add rows marked pending; UpdateBatch inserts
 * them in one transaction and clears the marks after the commit. Changes are announced through
 * Changed, which DisableControls holds back.
 */
#include "ResultSetRow.h"

#include <QRegularExpression>
#include <algorithm>

using namespace ResultSetText;

namespace {

// The tests match parts of the name and the first hit wins: "BIGINT" is Integer, "TIMESTAMP" is
// DateTime. A declaration that matches nothing, an empty one included, is Text.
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

// Doubling the inner quotes keeps the name a single SQL identifier: a"b becomes "a""b".
QString QuoteName(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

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
    // Closing comes before the switch, because the cached insert statements were prepared on the
    // old connection and must not outlive the change.
    Close();
    if (Conn)
        Conn->RemoveClient(this);
    Conn = connection;
    if (Conn)
        Conn->AddClient(this);
}

void TResultSet::ConnectionClosing() {
    // Rows posted but not yet written are dropped too, so a caller who wants them must run
    // UpdateBatch before the connection closes.
    Close();
}

void TResultSet::SetSQL(const QStringList& lines) {
    Close();
    SqlLines = lines;
}

void TResultSet::SetFieldDefs(const QList<TFieldDef>& defs) {
    // Fields and row slots are built from these definitions at opening, so an open set cannot take
    // new ones.
    Close();
    Defs = defs;
}

void TResultSet::AddParameter(const QString& name, TFieldType type, const QVariant& value) {
    Params.append(TParameter{name, type, value});
}

// The reference points into Params, and a later AddParameter may move the list and leave it
// dangling. Of several parameters with one name, the first is found.
TParameter& TResultSet::ParamByName(const QString& name) {
    for (TParameter& p : Params)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    throw Exception(RaisePrefix() + QStringLiteral("Parameter '%1' not found").arg(name));
}

void TResultSet::SetOnCalcFields(std::function<void(TResultSet&)> handler) {
    OnCalcFields = std::move(handler);
    // Calculated values cached from the previous handler must not be shown as the new one's.
    InvalidateCalc();
}

void TResultSet::CheckActive() const {
    if (!Active())
        throw Exception(RaisePrefix() +
                        QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Parameters are matched by position, not by name: the statement's parameter i takes Params[i], so
// they must be added in the statement's order. Surplus entries are ignored, a missing one raises.
void TResultSet::BindParameters(TSqlStatement& statement) const {
    // Any 18 digits fit a qint64, so the conversion below cannot overflow; a longer run of digits
    // is bound as text.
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
            // " 0042 " is bound as the integer 42, while "42a" stays text.
            if (integerText.match(text).hasMatch())
                statement.BindInteger(i, text.trimmed().toLongLong());
            else
                statement.BindText(i, text);
            break;
        }
        }
    }
}

// Gives each field a slot: stored fields count up from 0, calculated ones down from -1. Three
// stored and two calculated fields get 0, 1, 2, -1, -2. columnSlots maps each query column to its
// slot, and -1 there marks a column that LoadRow skips.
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

    // One stored definition is enough for the definitions to choose the fields and their order;
    // with calculated ones alone, the fields come from the query's columns.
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
    // Calculated fields must follow the stored ones: LoadRow and UpdateBatch use a stored slot
    // directly as an index into Fields.
    for (const TFieldDef& def : Defs) {
        if (!def.Calculated)
            continue;
        Fields.push_back(def);
        Slot.push_back(-(CalcCount + 1));
        ++CalcCount;
    }
    for (int f = 0; f < FieldCount(); ++f) {
        const QString lower = Fields[static_cast<size_t>(f)].Name.toLower();
        // The first field of a name wins, so a calculated field named like a stored one can be
        // reached by index only.
        if (!FieldByLowerName.contains(lower))
            FieldByLowerName.insert(lower, f);
    }
}

void TResultSet::FindUpdateTable() {
    UpdateTable.clear();
    KeyField = -1;
    // Takes the first "from" that is followed by a plain or bracketed name, so a join writes to
    // its first table. In "from (select * from B)" the outer "from" does not match and B is taken.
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
        // Column 5 of table_info is the column's place in the primary key, 0 for none; columns 1
        // and 2 are its name and type.
        if (info.ColumnInteger(5) > 0) {
            ++keys;
            if (info.ColumnText(2).toUpper() == QLatin1String("INTEGER"))
                keyName = info.ColumnText(1);
        }
    }
    // A key of several columns is no row key, even when one of them is INTEGER. KeyField also
    // stays -1 when the query does not return the key column.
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
            // A whole number in a DateTime field is a day count: 2 becomes 2.0, which is
            // 1900-01-01.
            if (type == TFieldType::Integer)
                row.SetInteger(slot, statement.ColumnInteger(c));
            else if (type == TFieldType::Text)
                row.SetText(slot, QString::number(statement.ColumnInteger(c)));
            else
                row.SetFloat(slot, static_cast<double>(statement.ColumnInteger(c)));
            break;
        case TSqlStatement::TColumnType::Float:
            // A fraction in an Integer field stays a float, so 2.5 is not cut to 2.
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
    if (RowsOnDemand) {
        // Prepared and bound only: a query that cannot run fails here, as
        // it would with its rows, without the engine reading a row.
        TSqlStatement statement = Conn->Prepare(SqlLines.join(QLatin1String("\r\n")));
        BindParameters(statement);
        std::vector<int> columnSlots;
        BuildFields(statement, columnSlots);
        FindUpdateTable();
        // The set now counts as open although no row has been read. Current -1 with EofFlag true
        // is the empty position until LoadRows sets the real one.
        RowsDeferred = true;
        Current = -1;
        EofFlag = true;
        CurrentState = TState::Browse;
        if (!SortOrder.isEmpty())
            SetSort(SortOrder);
        InvalidateCalc();
        NotifyChanged();
        return;
    }
    // The state is still Inactive here, which tells LoadRows that this is a first opening: an
    // error leaves the set closed, and the sorting and positioning are done below.
    LoadRows();
    CurrentState = TState::Browse;
    if (!SortOrder.isEmpty())
        SetSort(SortOrder);
    First();
    InvalidateCalc();
    NotifyChanged();
}

// Runs either from Open, with the state still Inactive, or later for a set opened without its
// rows. In the second case it must sort and place the cursor itself, and it sends no Changed.
void TResultSet::LoadRows() {
    RowsDeferred = false;
    try {
        TSqlStatement statement = Conn->Prepare(SqlLines.join(QLatin1String("\r\n")));
        BindParameters(statement);
        std::vector<int> columnSlots;
        BuildFields(statement, columnSlots);
        FindUpdateTable();
        while (statement.Step())
            LoadRow(statement, columnSlots);
    } catch (...) {
        // An error half-way through must not leave part of the result looking like the whole.
        Rows.clear();
        Rows.shrink_to_fit();
        // Asked again, the set tries again rather than reading as empty.
        RowsDeferred = CurrentState != TState::Inactive;
        throw;
    }
    // Order starts as 0, 1, 2 and so on, the order in which the query returned the rows.
    Order.resize(Rows.size());
    for (size_t i = 0; i < Rows.size(); ++i)
        Order[i] = static_cast<int>(i);
    if (CurrentState != TState::Inactive) {
        // Read on demand: the sort Open set up applies, and no view hears
        // of it, since for them the rows were there all along.
        ApplySort();
        Current = Order.empty() ? -1 : 0;
        EofFlag = Order.empty();
    }
}

// Discards the row being entered and any pending rows without writing them.
void TResultSet::Close() {
    if (!Active())
        return;
    RowsDeferred = false;
    EditRow.reset();
    Rows.clear();
    Rows.shrink_to_fit();
    Order.clear();
    Order.shrink_to_fit();
    // The cache keys are masks over this opening's stored fields. After another opening the same
    // mask could stand for other columns.
    InsertStatements.clear();
    Current = -1;
    EofFlag = true;
    CurrentState = TState::Inactive;
    InvalidateCalc();
    NotifyChanged();
}

// Close and Open would each announce a change; the disabled controls join them into one. If
// opening fails, the set stays closed, the views are still told and the error goes on to the
// caller. Pending rows are lost.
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
    // Stepping to the end runs the statement completely, even if it returns rows. The set's own
    // rows and state are not touched.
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

// Only the field index is checked here; the row is handed to the TField as it is.
TField TResultSet::FieldAt(int row, int field) {
    if (field < 0 || field >= FieldCount())
        throw Exception(RaisePrefix() + QStringLiteral("Field index out of range"));
    return TField(this, field, row);
}

void TResultSet::First() {
    EnsureRows();
    Current = Order.empty() ? -1 : 0;
    EofFlag = Order.empty();
}

void TResultSet::Next() {
    // On the last row only EofFlag changes: with three rows Current goes 0, 1, 2, and the next
    // call leaves it at 2 with EofFlag set.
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
    // A row still being entered is posted, not lost, when another is appended or a batch is
    // written.
    if (CurrentState == TState::Insert)
        Post();
}

void TResultSet::Append() {
    CheckActive();
    // Loading renumbers Order from scratch, so it has to happen before a new row is added.
    EnsureRows();
    if (IsReadOnly)
        throw Exception(RaisePrefix() + QStringLiteral("Cannot modify a read-only dataset"));
    CheckBrowse();
    // The new row stays outside Rows and Order until Post, which is why Cancel needs only to drop
    // it.
    EditRow = std::make_unique<TRow>(StoredCount);
    CurrentState = TState::Insert;
}

// Adds the entered row in memory; the database sees it at the next UpdateBatch.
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
    // The record goes to the end of Rows, so existing indexes in Order stay valid. With Order 2,
    // 0, 1 and position 1, the new row 3 gives 2, 3, 0, 1 and Current becomes 1.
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
    EnsureRows();
    return static_cast<int>(
        std::count_if(Rows.begin(), Rows.end(), [](const TRow& r) { return r.Pending; }));
}

bool TResultSet::RowPending(int row) const {
    if (row < 0 || row >= RecordCount())
        return false;
    // The argument is a visible position and must pass through Order to reach the record.
    return Rows[static_cast<size_t>(Order[static_cast<size_t>(row)])].Pending;
}

void TResultSet::DropWrittenRows() {
    CheckActive();
    EnsureRows();
    CheckBrowse();
    // Removes the written rows from memory, not from the database. The records left move up, so
    // the old indexes in Order are void: if 3 and 4 were pending out of five, they are now 0 and
    // 1. Order is therefore rebuilt before it is sorted.
    std::erase_if(Rows, [](const TRow& r) { return !r.Pending; });
    Order.resize(Rows.size());
    for (size_t i = 0; i < Rows.size(); ++i)
        Order[i] = static_cast<int>(i);
    ApplySort();
    First();
    InvalidateCalc();
    NotifyChanged();
}

// Writes all pending rows or none. An error in an insert, in either step or in the commit rolls
// back and is passed on, and the rows remain pending so that the call can be repeated.
void TResultSet::UpdateBatch(const TBatchSteps& steps) {
    CheckActive();
    EnsureRows();
    CheckBrowse();
    std::vector<int> pending;
    // Going through Rows and not Order inserts the records in the order they were posted, whatever
    // the sort.
    for (size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].Pending)
            pending.push_back(static_cast<int>(i));
    if (pending.empty())
        return;
    if (UpdateTable.isEmpty())
        throw Exception(RaisePrefix() + QStringLiteral("The query names no table to write to"));

    std::vector<qint64> keys;
    keys.reserve(pending.size());
    // This stands outside the try block, so a transaction that failed to start is not rolled back.
    Conn->BeginTransaction();
    try {
        if (steps.Before)
            steps.Before();
        for (const int index : pending) {
            const TRow& row = Rows[static_cast<size_t>(index)];
            // One prepared statement per set of written fields: a field the
            // row never set stays out, so the table's default applies.
            QByteArray mask(StoredCount, '0');
            for (int f = 0; f < StoredCount; ++f)
                if (row.Assigned(f) && !Fields[static_cast<size_t>(f)].ReadOnly)
                    mask[f] = '1';
            // The reference is to the cache entry itself, so the statement prepared below serves
            // later rows with the same mask, also in later batches, until Close. With a read-only
            // key and just the second of three fields set, the mask is "010".
            std::shared_ptr<TSqlStatement>& statement = InsertStatements[mask];
            if (!statement) {
                QStringList names;
                QStringList marks;
                for (int f = 0; f < StoredCount; ++f)
                    if (mask[f] == '1') {
                        names << QuoteName(Fields[static_cast<size_t>(f)].Name);
                        marks << QStringLiteral("?");
                    }
                // A row with no field to write is still inserted, with the table's defaults
                // throughout.
                const QString sql =
                    names.isEmpty()
                        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES")
                              .arg(QuoteName(UpdateTable))
                        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(QuoteName(UpdateTable), names.join(u','), marks.join(u','));
                statement = std::make_shared<TSqlStatement>(Conn->Prepare(sql));
            }
            // Counts the "?" marks, which exist for masked fields only: with mask "0101", field 1
            // is bound to 0 and field 3 to 1.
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
                // A field that was set to null is written as NULL, unlike one never set, which
                // gets the table's default.
                default:
                    statement->BindNull(parameter);
                    break;
                }
                ++parameter;
            }
            statement->Step();
            statement->Reset();
            // keys runs parallel to pending: keys[k] is the row key of Rows[pending[k]]. It must
            // be read before the next insert replaces it.
            keys.push_back(Conn->LastInsertRowId());
        }
        // Still inside the transaction, so work done here with the new keys is kept or undone
        // together with the rows.
        if (steps.After)
            steps.After(keys);
        Conn->Commit();
    } catch (...) {
        Conn->Rollback();
        throw;
    }

    // Remembers the record and not its position, because the new keys may change the sort order.
    // The cursor is put back on that record below.
    const int currentRow = Current >= 0 ? Order[static_cast<size_t>(Current)] : -1;
    for (size_t k = 0; k < pending.size(); ++k) {
        TRow& row = Rows[static_cast<size_t>(pending[k])];
        row.Pending = false;
        // KeyField can lie past the stored fields when a calculated field bears the key's name,
        // and such a field has no slot in the row to fill.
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

void TResultSet::DisableControls() {
    // Calls nest: each needs its own EnableControls, and views hear nothing until the last one.
    ++DisableCount;
}

void TResultSet::EnableControls() {
    if (DisableCount == 0)
        return;
    // Changed is sent when the count returns to 0, whether or not anything happened meanwhile. A
    // surplus call is ignored above, so the count cannot go below 0.
    if (--DisableCount == 0)
        emit Changed();
}

void TResultSet::NotifyChanged() {
    if (DisableCount == 0)
        emit Changed();
}

void TResultSet::InvalidateCalc() {
    // No row has the index -1, so the cache now belongs to none.
    CachedCalcRow = -1;
    CachedCalc.clear();
}

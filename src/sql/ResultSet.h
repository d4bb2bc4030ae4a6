#pragma once

#include "DateTimeValue.h"
#include "SqlConnection.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

// A client-side result set over a connection, as the first platform's
// batch-optimistic queries behaved: rows are loaded by a parameterised
// SELECT; appended rows are posted into the set and stay pending until one
// transaction writes the whole batch; calculated fields come from a
// callback; a client-side sort key orders the rows; a bound view can be
// suspended while many rows change and hears one change notice afterwards.

enum class TFieldType { Integer, Float, DateTime, Text };

struct TFieldDef {
    QString Name;
    TFieldType Type = TFieldType::Text;
    bool ReadOnly = false;
    bool Calculated = false;
};

struct TParameter {
    QString Name;
    TFieldType Type = TFieldType::Text;
    QVariant Value;
};

class TResultSet;

// One field of one row: the current record (the row being appended while
// one is) or a row picked by its position in the set's order.
class TField {
public:
    TField(TResultSet* set, int field, int row) : Set(set), Index(field), Row(row) {}

    QString FieldName() const;
    TFieldType DataType() const;
    bool IsCalculated() const;
    bool IsNull() const;
    // A null QVariant for an empty field; qlonglong, double (days for a
    // date-time) or QString otherwise.
    QVariant Value() const;
    // An empty field reads as "" or 0; a value that does not convert raises.
    QString AsString() const;
    double AsFloat() const;
    qint64 AsInteger() const;
    TDateTime AsDateTime() const;

    // Only while a row is being appended (or, for calculated fields, while
    // they are being calculated). Raises when the value does not fit.
    void SetAsString(const QString& value);
    void SetAsFloat(double value);
    void SetAsInteger(qint64 value);
    void SetAsDateTime(TDateTime value);
    void Clear();

private:
    TResultSet* Set;
    int Index;
    int Row; // -1: the current record
};

class TResultSet : public QObject, public TSqlConnectionClient {
    Q_OBJECT
public:
    enum class TState { Inactive, Browse, Insert, CalcFields };

    explicit TResultSet(const QString& name, QObject* parent = nullptr);
    ~TResultSet() override;

    QString Name() const { return ComponentName; }
    void SetConnection(TSqlConnection* connection);
    TSqlConnection* Connection() const { return Conn; }

    // Sent joined by CR LF.
    void SetSQL(const QStringList& lines);
    QStringList SQL() const { return SqlLines; }

    // The fields the set is built with. Without stored fields among them,
    // every column of the result becomes a field (typed by its declared
    // type) and these only add calculated ones. With stored fields, those
    // are the set's fields and opening fails when the result lacks one.
    void SetFieldDefs(const QList<TFieldDef>& defs);
    // Parameters bind by position, in the order added.
    void AddParameter(const QString& name, TFieldType type, const QVariant& value);
    TParameter& ParamByName(const QString& name);
    const QList<TParameter>& Parameters() const { return Params; }
    void ClearParameters() { Params.clear(); }

    void SetReadOnly(bool on) { IsReadOnly = on; }
    // Open checks the query (its SQL, parameters and fields) but reads no
    // row; the rows are read, as they are then, the first time anything
    // asks for them. For a set that is kept open but seldom read, whose
    // rows could be many.
    void SetRowsOnDemand(bool on) { RowsOnDemand = on; }
    bool ReadOnly() const { return IsReadOnly; }
    // Called with the set in the CalcFields state: FieldByName reads the row
    // being calculated and may set its calculated fields.
    void SetOnCalcFields(std::function<void(TResultSet&)> handler);

    void Open();
    // Drops every row, pending ones included.
    void Close();
    bool Active() const { return CurrentState != TState::Inactive; }
    // Closes and opens again; rows not yet written are dropped.
    void Requery();
    // Runs the SQL as a statement without rows; returns the rows it changed.
    int ExecSQL();

    int FieldCount() const { return static_cast<int>(Fields.size()); }
    // Names match without regard to case; -1 when there is none.
    int FieldIndex(const QString& name) const;
    const TFieldDef& FieldDef(int index) const { return Fields.at(static_cast<size_t>(index)); }
    // Raises "<set>: Field '<name>' not found".
    TField FieldByName(const QString& name);
    TField FieldAt(int row, const QString& name);
    TField FieldAt(int row, int field);

    // Rows in the set's order; the row being appended is not one of them
    // until it is posted.
    int RecordCount() const {
        EnsureRows();
        return static_cast<int>(Order.size());
    }
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecNo() const {
        EnsureRows();
        return Current;
    }
    void First();
    void Next();
    void MoveTo(int row);
    bool Eof() const {
        EnsureRows();
        return EofFlag;
    }

    TState State() const { return CurrentState; }
    void Append();
    void Post();
    void Cancel();
    int PendingCount() const;
    bool RowPending(int row) const;
    // Drops from the set every row that is already in the database and
    // keeps the pending ones; the database is not touched.
    void DropWrittenRows();
    // Statements of the caller's that belong in the batch's own transaction:
    // Before runs ahead of the first row, After once every row is written
    // (with the keys the rows got, in the order they were posted). A step
    // that raises rolls the whole batch back.
    struct TBatchSteps {
        std::function<void()> Before;
        std::function<void(const std::vector<qint64>& keys)> After;
    };
    // Writes every pending row in one transaction. On failure nothing is
    // written, the rows stay pending and the engine's message is raised.
    // Nothing runs, the steps included, when no row is pending.
    void UpdateBatch(const TBatchSteps& steps = {});

    // "<field>" or "<field> DESC"; empty for the load order. Rows whose key
    // is empty (not yet written) come after the others.
    void SetSort(const QString& order);
    QString Sort() const { return SortOrder; }

    // Nested; the last EnableControls sends one Changed().
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return DisableCount > 0; }

    void ConnectionClosing() override;
    // Rows stay, pending ones included; only prepared statements go.
    void ReleaseStatements() override { InsertStatements.clear(); }

signals:
    // Rows were loaded, added, written, re-ordered or dropped.
    void Changed();

private:
    friend class TField;
    class TRow;

    void CheckActive() const;
    // Reads the rows Open left for later, if it did. Reading them does not
    // change what the set is, so it may happen behind a const accessor.
    void EnsureRows() const {
        if (RowsDeferred)
            const_cast<TResultSet*>(this)->LoadRows();
    }
    void LoadRows();
    void CheckBrowse();
    void BindParameters(TSqlStatement& statement) const;
    void BuildFields(const TSqlStatement& statement, std::vector<int>& columnSlots);
    void FindUpdateTable();
    void LoadRow(const TSqlStatement& statement, const std::vector<int>& columnSlots);
    void ApplySort();
    int InsertPosition(int rowIndex) const;
    void NotifyChanged();
    void InvalidateCalc();

    // Field access behind TField.
    TRow* RowFor(int row, bool forWrite);
    const std::vector<QVariant>& CalcValuesFor(int row);
    QVariant FieldValue(int field, int row);
    void SetFieldValue(int field, int row, const QVariant& value);
    void ComputeCalc(const TRow* source, std::vector<QVariant>& target);
    QString RaisePrefix() const { return ComponentName + QLatin1String(": "); }

    QString ComponentName;
    TSqlConnection* Conn = nullptr;
    QStringList SqlLines;
    QList<TFieldDef> Defs;
    QList<TParameter> Params;
    bool IsReadOnly = false;
    bool RowsOnDemand = false;
    bool RowsDeferred = false;
    std::function<void(TResultSet&)> OnCalcFields;

    std::vector<TFieldDef> Fields;
    std::vector<int> Slot; // field -> stored slot, or -(calc slot + 1)
    int StoredCount = 0;
    int CalcCount = 0;
    QHash<QString, int> FieldByLowerName;
    QString UpdateTable;
    int KeyField = -1;

    std::vector<TRow> Rows;
    std::vector<int> Order; // position in the set's order -> index into Rows
    int Current = -1;
    bool EofFlag = true;
    TState CurrentState = TState::Inactive;
    std::unique_ptr<TRow> EditRow;

    const TRow* CalcSource = nullptr;
    std::vector<QVariant>* CalcTarget = nullptr;
    int CachedCalcRow = -1; // index into Rows
    std::vector<QVariant> CachedCalc;
    std::vector<QVariant> ScratchCalc;

    QString SortOrder;
    int SortField = -1;
    bool SortDescending = false;

    int DisableCount = 0;
    QHash<QByteArray, std::shared_ptr<TSqlStatement>> InsertStatements;
};

// Links a result set to the views that show it.
struct TDataSource {
    TResultSet* DataSet = nullptr;
    // Whether a view may start editing on its own.
    bool AutoEdit = true;
};

/*
 * Wraps a single statement of the engine: the constructor compiles the SQL on the connection's
 * handle, the Bind calls fill its parameters, Step moves from row to row and the Column calls read
 * the current one. The handle is borrowed and the statement owned, so a move hands the statement
 * over and Finalize ends it. Since the handle is taken once, at construction, a statement must be
 * finalized before its connection closes or reopens. Engine failures in preparing, binding and
 * stepping are raised as exceptions with the engine's message.
 */
#include "SqlConnection.h"

#include "Exception.h"
#include "SqlEngine.h"

TSqlStatement::TSqlStatement(TSqlConnection& connection, const QString& sql) {
    Db = connection.Handle();
    if (!Db)
        throw Exception(QStringLiteral("The database connection is not open"));
    const QByteArray text = sql.toUtf8();
    // The size counts the terminating zero, which spares the engine a copy of the text. Only the
    // first statement is compiled: of "SELECT 1; SELECT 2" the second is ignored.
    const int rc =
        sqlite3_prepare_v2(Db, text.constData(), static_cast<int>(text.size()) + 1, &Stmt, nullptr);
    if (rc != SQLITE_OK) {
        // Copied before the finalize, since later engine calls may replace the connection's
        // message.
        const QString message = EngineMessage(Db);
        sqlite3_finalize(Stmt);
        Stmt = nullptr;
        RaiseEngineMessage(message, rc);
    }
    // Blank text or a lone comment compiles without an error but yields no statement.
    if (!Stmt)
        throw Exception(QStringLiteral("The statement is empty"));
}

TSqlStatement::~TSqlStatement() {
    Finalize();
}

TSqlStatement::TSqlStatement(TSqlStatement&& other) noexcept : Db(other.Db), Stmt(other.Stmt) {
    other.Stmt = nullptr;
}

TSqlStatement& TSqlStatement::operator=(TSqlStatement&& other) noexcept {
    // Assigning to itself would otherwise finalize the statement it is about to keep.
    if (this != &other) {
        Finalize();
        Db = other.Db;
        Stmt = other.Stmt;
        other.Stmt = nullptr;
    }
    return *this;
}

void TSqlStatement::Finalize() {
    if (Stmt)
        sqlite3_finalize(Stmt);
    Stmt = nullptr;
}

void TSqlStatement::Check(int rc) const {
    if (rc != SQLITE_OK)
        RaiseEngineError(Db, rc);
}

void TSqlStatement::CheckIndex(int index) const {
    // With two parameters, 0 and 1 pass and 2 raises; so does every index on an unprepared
    // statement.
    if (!Stmt || index < 0 || index >= sqlite3_bind_parameter_count(Stmt))
        throw Exception(QStringLiteral("Parameter index out of range"));
}

int TSqlStatement::ParameterCount() const {
    return Stmt ? sqlite3_bind_parameter_count(Stmt) : 0;
}

QString TSqlStatement::ParameterName(int index) const {
    CheckIndex(index);
    const char* name = sqlite3_bind_parameter_name(Stmt, index + 1);
    // A bare "?" has no name; ":id" gives "id" and "?2" gives "2".
    if (!name)
        return {};
    QString text = QString::fromUtf8(name);
    if (text.startsWith(u':') || text.startsWith(u'@') || text.startsWith(u'$') ||
        text.startsWith(u'?'))
        text.remove(0, 1);
    return text;
}

void TSqlStatement::BindNull(int index) {
    CheckIndex(index);
    Check(sqlite3_bind_null(Stmt, index + 1));
}

void TSqlStatement::BindInteger(int index, qint64 value) {
    CheckIndex(index);
    Check(sqlite3_bind_int64(Stmt, index + 1, value));
}

void TSqlStatement::BindFloat(int index, double value) {
    CheckIndex(index);
    Check(sqlite3_bind_double(Stmt, index + 1, value));
}

void TSqlStatement::BindText(int index, const QString& text) {
    CheckIndex(index);
    const QByteArray utf8 = text.toUtf8();
    // The engine must take its own copy, because utf8 is gone when this returns.
    Check(sqlite3_bind_text(Stmt, index + 1, utf8.constData(), static_cast<int>(utf8.size()),
                            SQLITE_TRANSIENT));
}

void TSqlStatement::BindBlob(int index, const QByteArray& bytes) {
    CheckIndex(index);
    Check(sqlite3_bind_blob(Stmt, index + 1, bytes.constData(), static_cast<int>(bytes.size()),
                            SQLITE_TRANSIENT));
}

void TSqlStatement::BindKey(int index, const QByteArray& key) {
    CheckIndex(index);
    // The engine keeps the bare pointer even across Reset, so the key's bytes must stay unchanged
    // until ClearBindings, a new binding or Finalize.
    Check(sqlite3_bind_blob(Stmt, index + 1, key.constData(), static_cast<int>(key.size()),
                            SQLITE_STATIC));
}

bool TSqlStatement::Step() {
    if (!Stmt)
        throw Exception(QStringLiteral("The statement is not prepared"));
    const int rc = sqlite3_step(Stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The step's own code says little; the connection's message says why.
    const QString message = EngineMessage(Db);
    // Makes the statement ready to run again after the failure, with its bindings kept.
    sqlite3_reset(Stmt);
    RaiseEngineMessage(message, rc);
}

void TSqlStatement::Reset() {
    // The result is dropped: it only repeats a failure that Step has already raised. Resetting a
    // query left on a row also ends its hold on the database.
    if (Stmt)
        sqlite3_reset(Stmt);
}

void TSqlStatement::ClearBindings() {
    if (Stmt)
        sqlite3_clear_bindings(Stmt);
}

int TSqlStatement::ColumnCount() const {
    return Stmt ? sqlite3_column_count(Stmt) : 0;
}

QString TSqlStatement::ColumnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(Stmt, column));
}

QString TSqlStatement::ColumnDeclaredType(int column) const {
    const char* type = sqlite3_column_decltype(Stmt, column);
    return type ? QString::fromUtf8(type) : QString();
}

TSqlStatement::TColumnType TSqlStatement::ColumnType(int column) const {
    // Ask for the type before reading the value: a reader that converts, such as ColumnText on an
    // integer, leaves the engine's answer undefined.
    switch (sqlite3_column_type(Stmt, column)) {
    case SQLITE_INTEGER:
        return TColumnType::Integer;
    case SQLITE_FLOAT:
        return TColumnType::Float;
    case SQLITE_TEXT:
        return TColumnType::Text;
    case SQLITE_BLOB:
        return TColumnType::Blob;
    default:
        return TColumnType::Null;
    }
}

qint64 TSqlStatement::ColumnInteger(int column) const {
    return sqlite3_column_int64(Stmt, column);
}

double TSqlStatement::ColumnFloat(int column) const {
    return sqlite3_column_double(Stmt, column);
}

QString TSqlStatement::ColumnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, column));
    // The size is asked after the text, so it counts the converted bytes: the integer 120 gives
    // "120" and 3.
    const int size = sqlite3_column_bytes(Stmt, column);
    return text ? QString::fromUtf8(text, size) : QString();
}

QByteArrayView TSqlStatement::ColumnUtf8(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, column));
    const int size = sqlite3_column_bytes(Stmt, column);
    return text ? QByteArrayView(text, size) : QByteArrayView();
}

QByteArrayView TSqlStatement::ColumnBlob(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(Stmt, column));
    const int size = sqlite3_column_bytes(Stmt, column);
    // The engine returns no pointer for a blob of zero bytes either, so it looks like NULL here;
    // ColumnType tells them apart.
    return bytes ? QByteArrayView(bytes, size) : QByteArrayView();
}

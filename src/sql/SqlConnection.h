#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include "FileLock.h"
#include "Progress.h"

struct sqlite3;
struct sqlite3_stmt;
class TSqlConnection;
class TStatementPoll;

// One prepared statement of a connection. Parameters and columns count
// from 0 here, whatever the engine counts from.
class TSqlStatement {
public:
    TSqlStatement() = default;
    TSqlStatement(TSqlConnection& connection, const QString& sql);
    ~TSqlStatement();
    TSqlStatement(TSqlStatement&& other) noexcept;
    TSqlStatement& operator=(TSqlStatement&& other) noexcept;
    TSqlStatement(const TSqlStatement&) = delete;
    TSqlStatement& operator=(const TSqlStatement&) = delete;

    bool IsPrepared() const { return Stmt != nullptr; }

    int ParameterCount() const;
    QString ParameterName(int index) const; // without its ":" prefix
    void BindNull(int index);
    void BindInteger(int index, qint64 value);
    void BindFloat(int index, double value);
    void BindText(int index, const QString& text);
    void BindBlob(int index, const QByteArray& bytes);
    // A key, bound where it is rather than copied: the engine would let its
    // copy go without wiping it. `key` must outlive the statement's use.
    void BindKey(int index, const QByteArray& key);

    // True while a row is available; raises the engine's message on error.
    bool Step();
    // Ready to run again; keeps the bindings.
    void Reset();
    void ClearBindings();

    enum class TColumnType { Null, Integer, Float, Text, Blob };
    int ColumnCount() const;
    QString ColumnName(int column) const;
    // The declared type of a table column ("TEXT(30)", "DOUBLE"...); empty
    // for computed columns.
    QString ColumnDeclaredType(int column) const;
    TColumnType ColumnType(int column) const;
    qint64 ColumnInteger(int column) const;
    double ColumnFloat(int column) const;
    QString ColumnText(int column) const;
    // The column's text as the engine holds it (UTF-8, not checked), valid
    // until the next Step, Reset or Finalize; a null view for NULL. For
    // passes that copy texts into a file without making strings of them.
    QByteArrayView ColumnUtf8(int column) const;
    // A view of the column's bytes, valid until the next Step, Reset or
    // Finalize: a long blob is read without a copy.
    QByteArrayView ColumnBlob(int column) const;

    void Finalize();

private:
    void CheckIndex(int index) const;
    void Check(int rc) const;
    sqlite3* Db = nullptr;
    sqlite3_stmt* Stmt = nullptr;
};

// Something that holds statements of a connection and must let go of them
// before the connection closes (result sets).
class TSqlConnectionClient {
public:
    virtual ~TSqlConnectionClient() = default;
    virtual void ConnectionClosing() = 0;
    // The connection changes its engine handle and stays open: statements
    // go, what a client holds besides may stay. Closing by default.
    virtual void ReleaseStatements() { ConnectionClosing(); }
};

// How the engine encrypts and lays out a file: its generation's page
// authentication and key derivation, the derivation's iterations and the
// page size.
//
// New files take the current engine's settings (HMAC-SHA512, PBKDF2-HMAC-
// SHA512) with 16 KiB pages: the engine's cost of a page (its
// authentication, setting up its cipher) is paid per page read or written
// whatever its size, so a pass over a long history reads a quarter of the
// pages it would at the engine's 4 KiB. A backup, which leaves the computer
// guarded by a passphrase a person chose, has the engine's full 256,000
// iterations. The database and its automatic copies have 64,000, as the
// former engine had: their key is the store's published default password
// or a random key of 24 characters in the key file beside them, which no
// stretching makes harder to guess, while every open (each start, each
// command) would pay a tenth of a second for the full count.
//
// The former engine (SQLCipher 3) wrote its 1 KiB pages and, for the files
// of later versions of this program, 16 KiB; the current engine reads
// those only when told to, and the program converts them when it first
// opens them for writing.
struct TCipherFormat {
    int Generation = 4; // 4: the current engine's settings; 3: the former's
    int PageSize = 16384;
    int KdfIterations = 64000;
    bool Former() const { return Generation < 4; }
    friend bool operator==(const TCipherFormat&, const TCipherFormat&) = default;
};
inline constexpr TCipherFormat CurrentCipherFormat{4, 16384, 64000};
inline constexpr TCipherFormat PassphraseCipherFormat{4, 16384, 256000};
inline constexpr TCipherFormat FormerCipherFormat{3, 1024, 64000};
inline constexpr TCipherFormat FormerLargePageCipherFormat{3, 16384, 64000};
inline constexpr int NewDatabasePageSize = CurrentCipherFormat.PageSize;
inline constexpr int FormerDatabasePageSize = FormerCipherFormat.PageSize;

// The one connection to an encrypted database file. It is set up from a
// connection string of "key=value" pairs as the first platform took them;
// only "Data Source" and "Jet OLEDB:Database Password" mean something here.
// While open it holds the lock file beside the database (same name, ".ldb")
// so that a second instance can tell the database is in use.
class TSqlConnection {
public:
    TSqlConnection() = default;
    ~TSqlConnection();
    TSqlConnection(const TSqlConnection&) = delete;
    TSqlConnection& operator=(const TSqlConnection&) = delete;

    // The string is kept only until the connection opens; it carries the key.
    void SetConnectionString(const QString& text);
    // Opens the file named by the connection string. Raises the engine's
    // own message when the file is no database or the key does not fit.
    void Open();
    // Opens an existing database file with `key`.
    void Open(const QString& path, const QByteArray& key);
    // Opens it without taking the lock file: a reader beside the program
    // that holds it (a backup or an export run from the command line). The
    // engine's own locking keeps what it reads consistent.
    void OpenBeside(const QString& path, const QByteArray& key);
    // Creates a new, empty database file; raises when one exists.
    // `format` other than the current one only makes files as earlier
    // versions did, for tests.
    void Create(const QString& path, const QByteArray& key,
                TCipherFormat format = CurrentCipherFormat);
    void Close();
    bool Connected() const { return Db != nullptr; }
    // The engine opens a file it may not write read-only, and it stays so
    // for that handle even once the file may be written again.
    bool ReadOnly() const;
    // The same file on a fresh handle, keeping the lock file and the
    // clients (which release their statements first). On failure the old
    // handle stays and the engine's message is raised.
    void Reopen(const QByteArray& key);
    QString DatabasePath() const { return Path; }

    // A statement without rows and without parameters.
    void Execute(const QString& sql);
    TSqlStatement Prepare(const QString& sql);

    void BeginTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;
    qint64 LastInsertRowId() const;
    int Changes() const;
    // The rows changed by the statements of this connection that ended
    // since it opened.
    qint64 TotalChanges() const;
    // The open file's page size.
    int PageSize();
    // How the open file is encrypted.
    TCipherFormat Format() const { return OpenedFormat; }
    // Writes every table, index, trigger and the schema version of this
    // database into a new file at `target` (raises when one is there),
    // encrypted with `key` in `format`, all of it read in one transaction
    // of this connection: the copy is of one moment even while another
    // process writes. The engine's page-for-page copy refuses encrypted
    // files, so the copy is made by the engine's export. Nothing is left
    // at `target` on failure. Not inside a transaction of this connection.
    //
    // `progress` counts bytes: the total is what the source's pages take,
    // done what the copy's file has grown to (the engine keeps the last
    // pages in its cache until the end, so done lags a little behind and
    // then leaps to the total). It is told once the total is known, as the
    // copy grows, and once the copy is whole; when it asks to stop, nothing
    // is left at `target` and TCancelled is raised. Returns the total.
    qint64 ExportInto(const QString& target, const QByteArray& key,
                      TCipherFormat format = CurrentCipherFormat, const TProgress& progress = {});
    // How many pages the engine read from the files of this connection
    // since it opened them (those its cache held are not counted): the
    // measure of a pass over every page.
    qint64 PagesRead() const;

    void AddClient(TSqlConnectionClient* client);
    void RemoveClient(TSqlConnectionClient* client);

    // For tools that need the engine itself (tests hooking a write).
    sqlite3* Handle() const { return Db; }
    // Tells one opened file from any other this process opened, the same
    // file reopened included: what a reader keying a cache on it needs.
    quint64 OpenSerial() const { return Serial; }

    // The lock file of a database file: same folder and name, ".ldb".
    static QString LockFilePath(const QString& databasePath);

    // Reads the pairs of a connection string. A value may stand in double
    // quotes, which then may hold ";" and doubled quotes.
    struct TPair {
        QString Key;
        QString Value;
    };
    static QList<TPair> ParseConnectionString(const QString& text);
    // A value as a connection string writes it: quoted only when it must be.
    static QString QuoteValue(const QString& value);

private:
    enum class TOpenMode { Locked, Beside, Create };
    void OpenFile(const QString& path, const QByteArray& key, TOpenMode mode,
                  TCipherFormat newFormat = CurrentCipherFormat);
    // A keyed handle on `native` that has read a page, and the format that
    // read it; the engine's message is raised and nothing is left open on
    // failure. An empty file gets `newFormat`.
    static sqlite3* OpenHandle(const QByteArray& native, const QByteArray& key,
                               TCipherFormat& format,
                               TCipherFormat newFormat = CurrentCipherFormat);
    void CheckResult(int rc);
    sqlite3* Db = nullptr;
    quint64 Serial = 0;
    TCipherFormat OpenedFormat;
    QString Path;
    QString PendingConnectionString;
    TExclusiveFileLock Lock;
    QList<TSqlConnectionClient*> Clients;
    friend class TStatementPoll;
    TStatementPoll* Poll = nullptr;
};

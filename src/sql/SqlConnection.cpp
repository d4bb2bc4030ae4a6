#include "SqlConnection.h"

#include "Exception.h"
#include "SecretWipe.h"
#include "StatementPoll.h"

#include "SqlEngine.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// How long a statement waits for another process's write to finish before
// it reports the database as locked.
constexpr int BusyTimeoutMs = 1000;

// How many of the engine's steps an export runs between two looks at the
// copy's size: a look is a call of the system, and at this count it comes
// about once a millisecond, so a cancel is heard at once.
constexpr int ExportPollSteps = 10000;

// The first serial handed out is 1, so 0 is left for a connection that has never been opened.
quint64 NextOpenSerial() {
    static std::atomic<quint64> last{0};
    return ++last;
}

const QString DataSourceKey = QStringLiteral("Data Source");
const QString PasswordKey = QStringLiteral("Jet OLEDB:Database Password");

// The formats to try on an existing file, the likelier first; the key is
// only found to fit when a page decrypts. A journal beside the file names
// its page size in its plain header: rolling it back with another page
// size would spoil the file, so formats of that size alone are tried then.
std::vector<TCipherFormat> FormatsOf(const QByteArray& native, TCipherFormat newFormat) {
    struct stat info = {};
    if (::stat(native.constData(), &info) != 0 || info.st_size == 0)
        return {newFormat};
    const std::vector<TCipherFormat> known = {CurrentCipherFormat, PassphraseCipherFormat,
                                              FormerLargePageCipherFormat, FormerCipherFormat};
    const auto ofPageSize = [&](int size) {
        std::vector<TCipherFormat> formats;
        for (const TCipherFormat& format : known)
            if (format.PageSize == size)
                formats.push_back(format);
        return formats;
    };
    const int journal = ::open((native + "-journal").constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (journal >= 0) {
        static const unsigned char Magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
        unsigned char header[28] = {};
        const ssize_t n = ::read(journal, header, sizeof(header));
        ::close(journal);
        if (n == sizeof(header) && std::memcmp(header, Magic, sizeof(Magic)) == 0) {
            const int size = header[24] << 24 | header[25] << 16 | header[26] << 8 | header[27];
            std::vector<TCipherFormat> formats = ofPageSize(size);
            if (!formats.empty())
                return formats;
        }
    }
    if (info.st_size % NewDatabasePageSize == 0)
        return known;
    return ofPageSize(FormerDatabasePageSize);
}

// Sets a keyed handle's database `schema` to `format`, before it reads a page.
int ApplyFormat(sqlite3* db, const char* schema, TCipherFormat format) {
    const QByteArray prefix = QByteArray(schema) + '.';
    // The generation first: it sets every other setting to its own.
    const QByteArray statements =
        "PRAGMA " + prefix + "cipher_compatibility = " + QByteArray::number(format.Generation) +
        "; PRAGMA " + prefix + "cipher_page_size = " + QByteArray::number(format.PageSize) +
        "; PRAGMA " + prefix + "kdf_iter = " + QByteArray::number(format.KdfIterations);
    return sqlite3_exec(db, statements.constData(), nullptr, nullptr, nullptr);
}

} // namespace

// --------------------------------------------------------------- connection

TSqlConnection::~TSqlConnection() {
    Close();
    WipeSecret(PendingConnectionString);
}

void TSqlConnection::SetConnectionString(const QString& text) {
    WipeSecret(PendingConnectionString);
    // A buffer of its own, which Open wipes; the caller wipes its own.
    PendingConnectionString = SecretCopy(text);
}

QList<TSqlConnection::TPair> TSqlConnection::ParseConnectionString(const QString& text) {
    QList<TPair> pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(u'=', i);
        if (eq < 0)
            break;
        TPair pair;
        pair.Key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && text[i] == u' ')
            ++i;
        if (i < n && text[i] == u'"') {
            ++i;
            // Sized once: a value that grew would leave its shorter copies
            // (a key among them) in the memory it let go.
            pair.Value.reserve(n - i);
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        pair.Value += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                pair.Value += text[i++];
            }
            const qsizetype semi = text.indexOf(u';', i);
            i = semi < 0 ? n : semi + 1;
        } else {
            const qsizetype semi = text.indexOf(u';', i);
            const qsizetype end = semi < 0 ? n : semi;
            pair.Value = text.mid(i, end - i).trimmed();
            i = semi < 0 ? n : semi + 1;
        }
        pairs.append(pair);
    }
    return pairs;
}

// The inverse of the value parsing above. Empty values and those with blanks at either end are
// quoted too, as an unquoted value is trimmed when read; a;"b becomes "a;""b".
QString TSqlConnection::QuoteValue(const QString& value) {
    const bool plain = !value.isEmpty() && !value.contains(u';') && !value.contains(u'"') &&
                       value.trimmed() == value;
    if (plain)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

QString TSqlConnection::LockFilePath(const QString& databasePath) {
    const QFileInfo info(databasePath);
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last extension goes: "a.b.mdb" gives "a.b.ldb". A name whose only dot comes first,
    // such as ".data", is kept whole and gives ".data.ldb". Files that differ only in extension
    // share one lock file.
    if (dot > 0)
        name.truncate(dot);
    return info.absolutePath() + u'/' + name + QLatin1String(".ldb");
}

void TSqlConnection::Open() {
    QString path;
    QByteArray key;
    for (TPair& pair : ParseConnectionString(PendingConnectionString)) {
        if (pair.Key.compare(DataSourceKey, Qt::CaseInsensitive) == 0)
            path = pair.Value;
        else if (pair.Key.compare(PasswordKey, Qt::CaseInsensitive) == 0)
            key = pair.Value.toUtf8();
        WipeSecret(pair.Value);
    }
    if (path.isEmpty()) {
        WipeSecret(key);
        throw Exception(QStringLiteral("The connection string names no data source"));
    }
    try {
        OpenFile(path, key, TOpenMode::Locked);
    } catch (...) {
        WipeSecret(key);
        throw;
    }
    WipeSecret(key);
    WipeSecret(PendingConnectionString);
}

void TSqlConnection::Open(const QString& path, const QByteArray& key) {
    OpenFile(path, key, TOpenMode::Locked);
}

void TSqlConnection::OpenBeside(const QString& path, const QByteArray& key) {
    OpenFile(path, key, TOpenMode::Beside);
}

void TSqlConnection::Create(const QString& path, const QByteArray& key, TCipherFormat format) {
    OpenFile(path, key, TOpenMode::Create, format);
}

void TSqlConnection::OpenFile(const QString& path, const QByteArray& key, TOpenMode mode,
                              TCipherFormat newFormat) {
    const bool create = mode == TOpenMode::Create;
    Close();
    if (key.isEmpty())
        throw Exception(QStringLiteral("The database password is empty"));
    const QByteArray native = QFile::encodeName(path);
    if (create) {
        // Claim the name first, so an existing database is never touched.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw Exception(QStringLiteral("Cannot create %1: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        ::close(fd);
    } else if (mode == TOpenMode::Locked) {
        const QString lockPath = LockFilePath(path);
        if (!Lock.Acquire(lockPath)) {
            if (QFileInfo::exists(lockPath))
                throw Exception(
                    QStringLiteral("The database %1 is in use by another program").arg(path));
            throw Exception(QStringLiteral("Cannot create the lock file %1").arg(lockPath));
        }
    }

    sqlite3* db = nullptr;
    TCipherFormat format;
    try {
        db = OpenHandle(native, key, format, newFormat);
    } catch (...) {
        Lock.Release();
        if (create)
            QFile::remove(path);
        throw;
    }
    Db = db;
    Serial = NextOpenSerial();
    OpenedFormat = format;
    Path = path;
}

sqlite3* TSqlConnection::OpenHandle(const QByteArray& native, const QByteArray& key,
                                    TCipherFormat& format, TCipherFormat newFormat) {
    const std::vector<TCipherFormat> formats = FormatsOf(native, newFormat);
    // The engine writes each page that does not decrypt to standard error;
    // trying a format that does not fit is no error of the user's, and a
    // key that fits none is told once, by the caller.
    static const bool Quiet = [] {
        sqlite3* probe = nullptr;
        if (sqlite3_open_v2(":memory:", &probe, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            sqlite3_exec(probe, "PRAGMA cipher_log_level = NONE; PRAGMA cipher_log_source = NONE",
                         nullptr, nullptr, nullptr);
        sqlite3_close_v2(probe);
        return true;
    }();
    (void)Quiet;
    for (size_t attempt = 0;; ++attempt) {
        sqlite3* db = nullptr;
        // A connection is used by one thread at a time (the window's, or
        // the worker of the job that opened it), so the engine need not
        // lock it on every call: a pass over a million rows makes tens of
        // millions of calls.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
        int rc = sqlite3_open_v2(native.constData(), &db, flags, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
        if (rc == SQLITE_OK)
            rc = ApplyFormat(db, "main", formats[attempt]);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db, BusyTimeoutMs);
            sqlite3_extended_result_codes(db, 0);
            // Room for the pages one change of many results touches: with
            // the engine's 2 MB, assigning or importing 100,000 results
            // writes pages out and reads them back, decrypting each again.
            sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
            // The key is only tried when a page is read: read one now, so a
            // wrong key or a file that is no database fails here.
            rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        }
        if (rc == SQLITE_OK) {
            format = formats[attempt];
            return db;
        }
        const QString message = db ? EngineMessage(db) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        if (rc != SQLITE_NOTADB || attempt + 1 == formats.size())
            RaiseEngineMessage(message, rc);
    }
}

bool TSqlConnection::ReadOnly() const {
    return Db && sqlite3_db_readonly(Db, "main") == 1;
}

void TSqlConnection::Reopen(const QByteArray& key) {
    if (!Db)
        throw Exception(QStringLiteral("The database connection is not open"));
    if (key.isEmpty())
        throw Exception(QStringLiteral("The database password is empty"));
    TCipherFormat format;
    sqlite3* db = OpenHandle(QFile::encodeName(Path), key, format);
    const QList<TSqlConnectionClient*> clients = Clients;
    for (TSqlConnectionClient* client : clients)
        client->ReleaseStatements();
    if (!sqlite3_get_autocommit(Db))
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(Db);
    Db = db;
    Serial = NextOpenSerial();
    OpenedFormat = format;
}

void TSqlConnection::Close() {
    if (!Db)
        return;
    // Result sets drop their statements first; closing with statements
    // still prepared would keep the file open behind our back.
    const QList<TSqlConnectionClient*> clients = Clients;
    for (TSqlConnectionClient* client : clients)
        client->ConnectionClosing();
    if (!sqlite3_get_autocommit(Db))
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(Db);
    Db = nullptr;
    Path.clear();
    // Let go last, so that another program cannot take the lock while this one still has the file
    // open.
    Lock.Release();
}

void TSqlConnection::CheckResult(int rc) {
    if (rc != SQLITE_OK)
        RaiseEngineError(Db, rc);
}

// The text may hold several statements separated by semicolons; they run in turn until one fails.
// Rows they produce are discarded.
void TSqlConnection::Execute(const QString& sql) {
    if (!Db)
        throw Exception(QStringLiteral("The database connection is not open"));
    const QByteArray text = sql.toUtf8();
    CheckResult(sqlite3_exec(Db, text.constData(), nullptr, nullptr, nullptr));
}

// The statement does not register itself with the connection. Whoever keeps it has to be a client,
// or finalize it before Close or Reopen.
TSqlStatement TSqlConnection::Prepare(const QString& sql) {
    return TSqlStatement(*this, sql);
}

// A plain BEGIN takes no lock yet; that waits for the first read or write. Transactions do not
// nest, so a second BEGIN raises.
void TSqlConnection::BeginTransaction() {
    Execute(QStringLiteral("BEGIN"));
}

// When another process's lock makes this fail, the transaction stays open and can be committed
// again or rolled back.
void TSqlConnection::Commit() {
    Execute(QStringLiteral("COMMIT"));
}

// Does nothing without an open transaction and does not raise, so it can be called while another
// error is being handled.
void TSqlConnection::Rollback() {
    if (Db && !sqlite3_get_autocommit(Db))
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Asks the engine rather than keeping a flag, so it stays right when the engine has rolled back by
// itself after a severe error.
bool TSqlConnection::InTransaction() const {
    return Db && !sqlite3_get_autocommit(Db);
}

// The engine keeps this per handle, so it starts again at 0 after Reopen.
qint64 TSqlConnection::LastInsertRowId() const {
    return Db ? sqlite3_last_insert_rowid(Db) : 0;
}

int TSqlConnection::Changes() const {
    return Db ? sqlite3_changes(Db) : 0;
}

qint64 TSqlConnection::TotalChanges() const {
    return Db ? sqlite3_total_changes64(Db) : 0;
}

int TSqlConnection::PageSize() {
    TSqlStatement s = Prepare(QStringLiteral("PRAGMA page_size"));
    return s.Step() ? static_cast<int>(s.ColumnInteger(0)) : 0;
}

qint64 TSqlConnection::ExportInto(const QString& target, const QByteArray& key,
                                  TCipherFormat format, const TProgress& progress) {
    if (!Db)
        throw Exception(QStringLiteral("The database connection is not open"));
    if (key.isEmpty())
        throw Exception(QStringLiteral("The database password is empty"));
    if (InTransaction())
        throw Exception(QStringLiteral("A database is exported outside a transaction"));
    const QByteArray native = QFile::encodeName(target);
    // Claim the name first, so an existing file is never touched.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Exception(QStringLiteral("Cannot create %1: %2")
                            .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
    qint64 total = 0;
    qint64 done = 0;
    // The export is one statement of the engine's: only the engine's own
    // poll reaches inside it, and the copy's file is what shows how far it
    // is.
    std::function<bool()> goOn;
    if (progress)
        goOn = [&] {
            struct stat info = {};
            if (::stat(native.constData(), &info) == 0)
                done = std::max(done, std::min<qint64>(info.st_size, total));
            return progress(done, total);
        };
    TStatementPoll poll(*this, std::move(goOn), ExportPollSteps);
    bool attached = false;
    try {
        {
            TSqlStatement attach(*this,
                                 QStringLiteral("ATTACH DATABASE ?1 AS telvo_export KEY ?2"));
            attach.BindText(0, target);
            attach.BindKey(1, key);
            attach.Step();
        }
        attached = true;
        CheckResult(ApplyFormat(Db, "telvo_export", format));
        // A file nobody sees until it is whole: nothing to roll back into,
        // and it is synced once, by its user, before it takes its name.
        Execute(QStringLiteral("PRAGMA telvo_export.journal_mode = OFF; "
                               "PRAGMA telvo_export.synchronous = OFF; "
                               "PRAGMA telvo_export.cache_size = -32768"));
        int version = 0;
        {
            TSqlStatement read(*this, QStringLiteral("PRAGMA main.user_version"));
            BeginTransaction();
            if (read.Step())
                version = static_cast<int>(read.ColumnInteger(0));
            TSqlStatement size(*this, QStringLiteral("SELECT page_count * page_size FROM "
                                                     "pragma_page_count(), pragma_page_size()"));
            if (size.Step())
                total = size.ColumnInteger(0);
        }
        Advance(progress, 0, total);
        Execute(QStringLiteral("SELECT sqlcipher_export('telvo_export')"));
        // The export leaves the schema version behind.
        Execute(QStringLiteral("PRAGMA telvo_export.user_version = %1").arg(version));
        Commit();
        poll.End();
        Execute(QStringLiteral("DETACH DATABASE telvo_export"));
        attached = false;
        Advance(progress, total, total);
    } catch (...) {
        // The clean-up runs unpolled: an interrupted rollback would keep
        // the copy attached.
        poll.End();
        Rollback();
        if (attached) {
            // A copy stopped half-way has no journal to roll back with, and
            // its first page may not decrypt: the engine would read it again
            // for every statement, the detach included, and fail them all.
            // Emptied, it is a database without pages.
            [[maybe_unused]] const int emptied = ::truncate(native.constData(), 0);
            sqlite3_exec(Db, "DETACH DATABASE telvo_export", nullptr, nullptr, nullptr);
        }
        ::unlink(native.constData());
        ::unlink((native + "-journal").constData());
        if (poll.Stopped())
            poll.RaiseStop();
        throw;
    }
    return total;
}

qint64 TSqlConnection::PagesRead() const {
    if (!Db)
        return 0;
    int current = 0;
    int highest = 0;
    sqlite3_db_status(Db, SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 0);
    return current;
}

// The pointer is not owned: a client has to remove itself before it is destroyed. Adding it twice
// keeps one entry, so it is called once per close.
void TSqlConnection::AddClient(TSqlConnectionClient* client) {
    if (!Clients.contains(client))
        Clients.append(client);
}

void TSqlConnection::RemoveClient(TSqlConnectionClient* client) {
    Clients.removeAll(client);
}

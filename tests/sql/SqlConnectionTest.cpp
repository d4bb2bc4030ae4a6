/*
 * Runs the encrypted SQLite connection against real files in a temporary folder, then checks the
 * parsing and quoting of connection strings. The fixture makes a database through a connection
 * that ends with the helper, because an open connection holds a lock file that turns the next one
 * away. The parameterized tests repeat opening and crash recovery for each cipher format, where
 * the connection has to find the format by itself. The last tests join both halves by opening a
 * database through a connection string.
 */
#include "SqlConnection.h"
#include "EngineHandle.h"
#include "FileLock.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

// The SQLCipher header declares sqlite3_key only when this is defined, so it has to come before
// the include.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

namespace {

const QByteArray Key = QByteArrayLiteral("test-key-1");

class SqlConnectionTest : public testing::Test {
protected:
    QString DatabasePath() const { return Dir.path() + QStringLiteral("/Store1.dat"); }
    QString LockPath() const { return Dir.path() + QStringLiteral("/Store1.ldb"); }

    // The statement is declared after the connection and so is destroyed first. Both are gone on
    // return, which frees the lock file for the test's own connection.
    void CreateWithRow(const QString& text) {
        TSqlConnection c;
        c.Create(DatabasePath(), Key);
        c.Execute(QStringLiteral("CREATE TABLE T (fID INTEGER PRIMARY KEY, fSN TEXT(30))"));
        TSqlStatement s = c.Prepare(QStringLiteral("INSERT INTO T (fSN) VALUES (?)"));
        s.BindText(0, text);
        s.Step();
    }

    // Gives the message of a failed open, or an empty string if it succeeded. The caller keeps the
    // connection and can look at the state the failure left it in.
    static QString OpenError(TSqlConnection& c, const QString& path, const QByteArray& key) {
        try {
            c.Open(path, key);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    QTemporaryDir Dir;
};

TEST_F(SqlConnectionTest, ReopensWithItsKeyAndRefusesAnyOther) {
    CreateWithRow(QStringLiteral("SN-0001"));
    {
        TSqlConnection c;
        c.Open(DatabasePath(), Key);
        TSqlStatement s = c.Prepare(QStringLiteral("SELECT fSN FROM T"));
        ASSERT_TRUE(s.Step());
        EXPECT_EQ(s.ColumnText(0), QStringLiteral("SN-0001"));
    }
    TSqlConnection other;
    // The first connection ended with its block; were it still open, the refusal could come from
    // the lock file instead of the key.
    EXPECT_EQ(OpenError(other, DatabasePath(), QByteArrayLiteral("another-key")),
              NotADatabaseMessage());
    EXPECT_FALSE(other.Connected());
    // A failed open must not leave the lock behind.
    EXPECT_FALSE(QFileInfo::exists(LockPath()));
}

TEST_F(SqlConnectionTest, AFileThatIsNoDatabaseFailsOnOpen) {
    QFile f(DatabasePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file needs some content, since SQLite takes an empty file for a new database.
    f.write(QByteArray(4096, 'x'));
    f.close();
    TSqlConnection c;
    EXPECT_EQ(OpenError(c, DatabasePath(), Key), NotADatabaseMessage());
}

TEST_F(SqlConnectionTest, CreateNeverTouchesAnExistingFile) {
    QFile f(DatabasePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    TSqlConnection c;
    EXPECT_THROW(c.Create(DatabasePath(), Key), std::exception);
    // Reading the file back matters as much as the exception: a create that truncated first and
    // failed afterwards would still throw.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArrayLiteral("keep me"));
}

TEST_F(SqlConnectionTest, HoldsTheLockFileWhileOpenAndRemovesItOnClose) {
    CreateWithRow(QStringLiteral("x"));
    TSqlConnection first;
    first.Open(DatabasePath(), Key);
    ASSERT_TRUE(QFileInfo::exists(LockPath()));
    // The single-instance guard's test: a held lock file cannot be deleted.
    DeleteLockFile(LockPath());
    EXPECT_TRUE(QFileInfo::exists(LockPath()));

    TSqlConnection second;
    EXPECT_TRUE(OpenError(second, DatabasePath(), Key).contains(QStringLiteral("in use")));

    first.Close();
    EXPECT_FALSE(QFileInfo::exists(LockPath()));
    // The same object that was refused above now opens, so a failed open leaves a connection that
    // can be used again.
    EXPECT_NO_THROW(second.Open(DatabasePath(), Key));
}

TEST_F(SqlConnectionTest, TheFileCarriesNoReadableTraceOfItsContents) {
    const QString serial = QStringLiteral("SN-PLAINTEXT-4711");
    CreateWithRow(serial);
    QFile f(DatabasePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_FALSE(bytes.isEmpty());
    // An unencrypted SQLite file begins with this text and holds its schema as plain SQL, hence
    // the search for CREATE TABLE below.
    EXPECT_FALSE(bytes.contains("SQLite format 3"));
    EXPECT_FALSE(bytes.contains(serial.toLatin1()));
    // The serial is also looked for as hexadecimal digits, in case it was stored in that form.
    EXPECT_FALSE(bytes.contains(serial.toUtf8().toHex()));
    EXPECT_FALSE(bytes.contains("CREATE TABLE"));
}

// A file of each format this program wrote, its size a whole number of the
// larger pages, so that the size alone cannot tell which it has.
class PageSizeTest : public SqlConnectionTest, public testing::WithParamInterface<TCipherFormat> {
protected:
    // Rows in `format` until the file is that long; the rows' serial
    // numbers are "SN-<n>".
    int CreateAmbiguous(TCipherFormat format) {
        TSqlConnection c;
        c.Create(DatabasePath(), Key, format);
        // Each insert below commits on its own; without this each would wait for the disk.
        c.Execute(QStringLiteral("PRAGMA synchronous = OFF"));
        c.Execute(QStringLiteral("CREATE TABLE T (fID INTEGER PRIMARY KEY, fSN TEXT(30), fPad)"));
        int rows = 0;
        // With large pages the size fits from the start, so the minimum of two rows ends the loop.
        // With smaller pages it goes on until the page count comes out even: at a quarter of the
        // size, that is a multiple of four pages.
        while (rows < 2 || QFileInfo(DatabasePath()).size() % NewDatabasePageSize != 0) {
            TSqlStatement s = c.Prepare(QStringLiteral("INSERT INTO T (fSN, fPad) VALUES (?, ?)"));
            // The number is raised before it is bound, so the first row has fID 1 and "SN-1". The
            // crash test relies on this match between key and text.
            s.BindText(0, QStringLiteral("SN-%1").arg(++rows));
            s.BindText(1, QString(300, QLatin1Char('p')));
            s.Step();
            if (rows > 10000)
                ADD_FAILURE() << "the file never came to a whole number of large pages";
        }
        return rows;
    }
};

TEST_P(PageSizeTest, AFileOfEachFormatOpensAndKeepsIt) {
    const int rows = CreateAmbiguous(GetParam());
    TSqlConnection c;
    c.Open(DatabasePath(), Key);
    // Open was given no format, so both answers come from what it found out about the file.
    EXPECT_EQ(c.PageSize(), GetParam().PageSize);
    EXPECT_EQ(c.Format(), GetParam());
    TSqlStatement s = c.Prepare(QStringLiteral("SELECT COUNT(*), MAX(fID) FROM T"));
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.ColumnInteger(0), rows);
    // Ended before the connection, because SQLite does not fully close a connection that still has
    // live statements.
    s.Finalize();
    c.Close();
    // A wrong key is still refused, whichever size was tried first.
    TSqlConnection other;
    EXPECT_EQ(OpenError(other, DatabasePath(), QByteArrayLiteral("another-key")),
              NotADatabaseMessage());
}

// A change that was being written when its program died: its journal is
// rolled back with the page size it names, never with a guessed one,
// which would spoil the file.
TEST_P(PageSizeTest, AJournalLeftByACrashIsRolledBackWithItsOwnPageSize) {
    const int rows = CreateAmbiguous(GetParam());
    const QByteArray native = QFile::encodeName(DatabasePath());
    // The change is made in a child process that leaves through _exit, so no destructor or close
    // rolls it back and the journal stays on disk. The helper's connection has already ended, as
    // an SQLite connection must not be carried across a fork.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // The key and then the cipher settings have to be given before the first access to the
        // file, which is when the engine derives its key and reads a page.
        sqlite3_key(db, Key.constData(), static_cast<int>(Key.size()));
        const QByteArray format =
            "PRAGMA cipher_compatibility = " + QByteArray::number(GetParam().Generation) +
            "; PRAGMA cipher_page_size = " + QByteArray::number(GetParam().PageSize) +
            "; PRAGMA kdf_iter = " + QByteArray::number(GetParam().KdfIterations);
        sqlite3_exec(db, format.constData(), nullptr, nullptr, nullptr);
        // A cache too small for the change: pages go to the file before
        // the commit that never comes.
        sqlite3_exec(db, "PRAGMA cache_size = 2", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // Changes both columns of each row, so a row that is not restored shows up in the count
        // below.
        const int rc = sqlite3_exec(db, "UPDATE T SET fSN = 'changed', fPad = NULL", nullptr,
                                    nullptr, nullptr);
        ::_exit(rc == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 0 means the update itself succeeded; otherwise the recovery below would prove
    // nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFileInfo::exists(DatabasePath() + QStringLiteral("-journal")));

    TSqlConnection c;
    c.Open(DatabasePath(), Key);
    // Counts the rows that have their first serial, rebuilt from the key, and their padding. The
    // count equals the number inserted only if the rollback restored each one.
    TSqlStatement s =
        c.Prepare(QStringLiteral("SELECT COUNT(*) FROM T WHERE fSN = 'SN-' || fID AND fPad "
                                 "IS NOT NULL"));
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.ColumnInteger(0), rows);
    s.Finalize();
    // Answers with the single row "ok" when the file's structure is sound, which the row count
    // alone would not show.
    TSqlStatement check = c.Prepare(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check.Step());
    EXPECT_EQ(check.ColumnText(0), QStringLiteral("ok"));
}

INSTANTIATE_TEST_SUITE_P(Formats, PageSizeTest,
                         testing::Values(CurrentCipherFormat, PassphraseCipherFormat,
                                         FormerLargePageCipherFormat, FormerCipherFormat));

// The expected pairs stand in the order in which the text names them.
struct TParseCase {
    const char* Text;
    QList<TSqlConnection::TPair> Expected;
};

TEST(ConnectionStringTest, ReadsPairsWithQuotedValues) {
    // Inside quotes a semicolon belongs to the value and a doubled quote stands for one. Outside
    // them the spaces around key and value are dropped, and a semicolon at the end adds no empty
    // pair.
    const TParseCase cases[] = {
        {"Provider=X;Data Source=/a/b.dat;Mode=Share Deny None",
         {{"Provider", "X"}, {"Data Source", "/a/b.dat"}, {"Mode", "Share Deny None"}}},
        {"Extended Properties=\"\";Jet OLEDB:Database Password=\"pa;ss\"",
         {{"Extended Properties", ""}, {"Jet OLEDB:Database Password", "pa;ss"}}},
        {"Jet OLEDB:Database Password=\"say \"\"hi\"\"\";Last=1",
         {{"Jet OLEDB:Database Password", "say \"hi\""}, {"Last", "1"}}},
        {"Data Source=\"/odd;folder/x.dat\"", {{"Data Source", "/odd;folder/x.dat"}}},
        {" Key = value ;", {{"Key", "value"}}},
    };
    for (const TParseCase& c : cases) {
        const QList<TSqlConnection::TPair> pairs =
            TSqlConnection::ParseConnectionString(QString::fromUtf8(c.Text));
        // Has to stop the test on a mismatch, since the loop indexes both lists by the same count.
        ASSERT_EQ(pairs.size(), c.Expected.size()) << c.Text;
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(pairs[i].Key, c.Expected[i].Key) << c.Text;
            EXPECT_EQ(pairs[i].Value, c.Expected[i].Value) << c.Text;
        }
    }
}

TEST(ConnectionStringTest, QuotedValuesReadBackUnchanged) {
    for (const char* value : {"/plain/path.dat", "/with;semicolon.dat", " lead", "q\"uote", ""}) {
        const QString v = QString::fromUtf8(value);
        // The second pair shows where the quoted value ends: a quote left open would swallow it,
        // and one pair would come back instead of two.
        const QList<TSqlConnection::TPair> pairs = TSqlConnection::ParseConnectionString(
            QStringLiteral("A=") + TSqlConnection::QuoteValue(v) + QStringLiteral(";B=2"));
        ASSERT_EQ(pairs.size(), 2) << value;
        EXPECT_EQ(pairs[0].Value, v) << value;
    }
    // A value without special characters is left bare.
    EXPECT_EQ(TSqlConnection::QuoteValue(QStringLiteral("/plain/path.dat")),
              QStringLiteral("/plain/path.dat"));
}

TEST(ConnectionStringTest, OpensTheFileTheStringNames) {
    QTemporaryDir dir;
    // The semicolon in the path and the quote and semicolon in the key make the file open only if
    // both values are unquoted properly: "k""ey;" has to become k"ey; again.
    const QString path = dir.path() + QStringLiteral("/db;1.dat");
    {
        TSqlConnection c;
        c.Create(path, QByteArrayLiteral("k\"ey;"));
        c.Execute(QStringLiteral("CREATE TABLE T (a)"));
    }
    TSqlConnection c;
    c.SetConnectionString(QStringLiteral("Provider=x;Data Source=") +
                          TSqlConnection::QuoteValue(path) +
                          QStringLiteral(";Jet OLEDB:Database Password=\"k\"\"ey;\";Mode=1"));
    ASSERT_NO_THROW(c.Open());
    EXPECT_EQ(c.DatabasePath(), path);
}

} // namespace

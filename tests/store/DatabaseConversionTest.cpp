/*
 * Checks that converting a result database from either former cipher format to the current one
 * keeps its rows, and that a conversion that is killed, runs out of disk or meets a read-only
 * folder loses nothing. The shared fixture builds a database of a chosen schema version, rewrites
 * it in the former format and dumps its tables; the tests then convert it and compare with that
 * dump or with the raw bytes. The kill and full-disk tests convert in a forked child, whose exit
 * status carries the verdict to the parent. The last test goes through the data module, which also
 * upgrades the schema.
 */
#include "DatabaseConversion.h"
#include "BackupTestSupport.h"
#include "DataModule.h"
#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "ReadOnlyFolder.h"
#include "ScriptedDialogService.h"
#include "SqlConnection.h"
#include "StartUp.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so comparing with the bytes of a real database
// fails for a missing file too.
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives bare file names, not paths, so callers compare them with QFileInfo::fileName().
QStringList SafetyCopies(const TStoreFolder& folder) {
    return QDir(folder.DataFolder())
        .entryList({QStringLiteral("TELVIOData1 before conversion *.dat")}, QDir::Files);
}

TCipherFormat FormatOf(const QString& path, const QString& key) {
    TSqlConnection c;
    c.OpenBeside(path, key.toUtf8());
    return c.Format();
}

// A database as an earlier version wrote it: the schema of that version,
// rows in every table, in one of the former engine's formats, with the
// default password or a key file of its own.
struct TFormerCase {
    // Becomes part of the gtest name, so it must be unique within its suite and made of letters
    // and digits.
    const char* Name;
    int SchemaVersion;
    TCipherFormat Format;
    bool OwnKey;
};

// gtest finds this by the argument's namespace and prints the case's name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const TFormerCase& c, std::ostream* os) {
    *os << c.Name;
}

class TFormerDatabase : public testing::Test {
protected:
    // Runs from SetUp: a failed ASSERT here leaves Make at once, and gtest then skips the test
    // body.
    void Make(const TFormerCase& c) {
        Case = c;
        // The key file has to be there before the first call of Key(), because the database is
        // created, filled and rewritten under the password the folder gives at that moment.
        if (Case.OwnKey)
            WriteKeyFile(Folder.DataFolder(), QStringLiteral("own-key-of-this-folder"));
        CreateResultDatabase(Folder.DatabasePath(), Key(), Case.SchemaVersion);
        FillDatabase(Folder);
        RewriteInFormat(Folder.DatabasePath(), Key(), Case.Format);
        // Dumped after the rewrite, so Before describes the former file itself and not the one it
        // was made from.
        Before = DumpDatabase(Folder.DatabasePath(), Key());
        // Guards the tests' premise: on a file already in the current format there would be
        // nothing to convert.
        ASSERT_EQ(FormatOf(Folder.DatabasePath(), Key()), Case.Format);
        ASSERT_EQ(Before.Version, Case.SchemaVersion);
    }
    QString Key() const { return DatabasePassword(Folder.DataFolder()); }

    // The connection is local, so it is gone before the caller reads the file again. Each call
    // opens the database afresh, as a new start would.
    TConversionOutcome Convert(const std::function<void(TConversionStep)>& reached = {}) {
        TSqlConnection c;
        c.Open(Folder.DatabasePath(), Key().toUtf8());
        return ConvertFormerFormat(c, Key().toUtf8(), reached);
    }

    TFormerCase Case{};
    TStoreFolder Folder{false};
    TDatabaseDump Before;
};

class FormerDatabaseTest : public TFormerDatabase, public testing::WithParamInterface<TFormerCase> {
protected:
    void SetUp() override { Make(GetParam()); }
};

TEST_P(FormerDatabaseTest, IsConvertedWithEveryRowAndFieldAndKeptAsTheSafetyCopy) {
    // Read before converting, because afterwards the same path holds the converted database.
    const QByteArray former = ReadBytes(Folder.DatabasePath());
    const TConversionOutcome outcome = Convert();
    ASSERT_TRUE(outcome.Converted) << outcome.Problem.toStdString();
    EXPECT_TRUE(outcome.Problem.isEmpty());
    EXPECT_EQ(FormatOf(Folder.DatabasePath(), Key()), CurrentCipherFormat);
    const TDatabaseDump after = DumpDatabase(Folder.DatabasePath(), Key());
    EXPECT_EQ(after.Version, Before.Version);
    EXPECT_EQ(after.Tables, Before.Tables);
    // Equal bytes show that the copy is the former encrypted file itself and not a new export of
    // its rows.
    EXPECT_EQ(ReadBytes(outcome.SafetyCopy), former);
    // One copy exists, and it is the one the outcome names.
    EXPECT_EQ(SafetyCopies(Folder), QStringList{QFileInfo(outcome.SafetyCopy).fileName()});
    EXPECT_FALSE(QFileInfo::exists(ConversionFilePath(Folder.DatabasePath())));
    // Once is enough.
    EXPECT_FALSE(Convert().Converted);
}

// The faults, on a file of each page size.
class FormerDatabaseFaultTest : public FormerDatabaseTest {};

// The conversion ended (the program killed) after each of its steps: the
// database is whole at every moment, and the next start finishes the work
// with one safety copy and no file left over.
using TKillCase = std::tuple<TFormerCase, TConversionStep>;

class FormerDatabaseKillTest : public TFormerDatabase,
                               public testing::WithParamInterface<TKillCase> {
protected:
    void SetUp() override { Make(std::get<0>(GetParam())); }
};

TEST_P(FormerDatabaseKillTest, TheNextStartLosesNothing) {
    const TConversionStep end = std::get<1>(GetParam());
    // Taken before the fork, so the child and both later openings in the parent use the same key.
    const QString key = Key();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TSqlConnection c;
        c.Open(Folder.DatabasePath(), key.toUtf8());
        // _exit ends the child inside the callback without running destructors, so the connection
        // and the conversion get no chance to tidy up. Exit code 0 means the wanted step was
        // reached; 1 means the conversion returned without reaching it.
        ConvertFormerFormat(c, key.toUtf8(), [end](TConversionStep step) {
            if (step == end)
                ::_exit(0);
        });
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // This look at the data comes before the second conversion, so it shows what the killed run
    // left in the database's place.
    EXPECT_EQ(DumpDatabase(Folder.DatabasePath(), key).Tables, Before.Tables);

    TSqlConnection c;
    c.Open(Folder.DatabasePath(), key.toUtf8());
    // Converted is not checked, since what is left to do depends on the step the child ended at.
    // The format, the rows and the files left must be the same for each step.
    const TConversionOutcome outcome = ConvertFormerFormat(c, key.toUtf8());
    EXPECT_TRUE(outcome.Problem.isEmpty()) << outcome.Problem.toStdString();
    EXPECT_EQ(c.Format(), CurrentCipherFormat);
    c.Close();
    EXPECT_EQ(DumpDatabase(Folder.DatabasePath(), key).Tables, Before.Tables);
    EXPECT_EQ(SafetyCopies(Folder).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(ConversionFilePath(Folder.DatabasePath())));
}

TEST_P(FormerDatabaseFaultTest, AFullDiskLeavesTheFormerFileAsItWasAndSaysWhy) {
    const QByteArray former = ReadBytes(Folder.DatabasePath());
    // The size limit set below holds for the whole process, so it is set in a child and the parent
    // can go on writing.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No file may grow past a part of the database: the converted one
        // cannot be written whole.
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both a third of the file: for a database of 90000 bytes, a write
        // past byte 30000 fails. With SIGXFSZ ignored the write returns an error instead of ending
        // the process, so the conversion has to handle it.
        const rlimit limit{static_cast<rlim_t>(former.size() / 3),
                           static_cast<rlim_t>(former.size() / 3)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TSqlConnection c;
        c.Open(Folder.DatabasePath(), Key().toUtf8());
        const TConversionOutcome outcome = ConvertFormerFormat(c, Key().toUtf8());
        // The program goes on with the former file.
        TSqlStatement rows = c.Prepare(QStringLiteral("SELECT count(*) FROM Result_Log_His"));
        // The count of 3 matches the rows FillDatabase puts in this table. An assertion failing in
        // the child would not reach the parent's results, so the checks are folded into the exit
        // code.
        const bool readable = rows.Step() && rows.ColumnInteger(0) == 3;
        ::_exit(!outcome.Converted && outcome.Problem.contains(QStringLiteral("could not")) &&
                        c.Format() == Case.Format && readable
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadBytes(Folder.DatabasePath()), former);
    EXPECT_TRUE(SafetyCopies(Folder).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(ConversionFilePath(Folder.DatabasePath())));
}

TEST_P(FormerDatabaseFaultTest, AReadOnlyFolderIsReadAsItIsAndConvertedLater) {
    const QByteArray former = ReadBytes(Folder.DatabasePath());
    {
        // Lives in an inner block because the Convert() at the end of the test needs to write in
        // the folder again.
        TReadOnlyFolder readOnly(Folder.DataFolder());
        // Where the folder cannot be made read-only the test is skipped, as a conversion could
        // then succeed.
        if (!readOnly.Failure().isEmpty())
            GTEST_SKIP() << readOnly.Failure().toStdString();
        TSqlConnection c;
        c.OpenBeside(Folder.DatabasePath(), Key().toUtf8());
        const TConversionOutcome outcome = ConvertFormerFormat(c, Key().toUtf8());
        EXPECT_FALSE(outcome.Converted);
        // A read-only folder is not reported as a problem, unlike the full disk, where Problem
        // says what could not be done.
        EXPECT_TRUE(outcome.Problem.isEmpty());
        EXPECT_EQ(c.Format(), Case.Format);
    }
    EXPECT_EQ(ReadBytes(Folder.DatabasePath()), former);
    EXPECT_TRUE(Convert().Converted);
}

// Versions 0 to 2 are paired with the small-page format and 3 to 5 with the large-page one; each
// format has one case with its own key.
INSTANTIATE_TEST_SUITE_P(
    Versions, FormerDatabaseTest,
    testing::Values(TFormerCase{"Version0SmallPages", 0, FormerCipherFormat, false},
                    TFormerCase{"Version1SmallPages", 1, FormerCipherFormat, false},
                    TFormerCase{"Version2SmallPagesOwnKey", 2, FormerCipherFormat, true},
                    TFormerCase{"Version3LargePages", 3, FormerLargePageCipherFormat, false},
                    TFormerCase{"Version4LargePagesOwnKey", 4, FormerLargePageCipherFormat, true},
                    TFormerCase{"Version5LargePages", 5, FormerLargePageCipherFormat, false}),
    [](const testing::TestParamInfo<TFormerCase>& info) { return info.param.Name; });

// Used by both the fault and the kill suite; between them the two cases cover both page sizes and
// both kinds of key.
const TFormerCase FaultCases[] = {{"SmallPages", 1, FormerCipherFormat, false},
                                  {"LargePagesOwnKey", 5, FormerLargePageCipherFormat, true}};

INSTANTIATE_TEST_SUITE_P(Pages, FormerDatabaseFaultTest, testing::ValuesIn(FaultCases),
                         [](const testing::TestParamInfo<TFormerCase>& info) {
                             return info.param.Name;
                         });

// The step's numeric value is the index into Steps, so the names must stay in the order of the
// enum and a new step needs a name here. With the first fault case, a step of value 2 gives
// "SmallPagesKilledAfterSafetyKept".
std::string KillCaseName(const testing::TestParamInfo<TKillCase>& info) {
    static const char* const Steps[] = {"Exported", "Checked", "SafetyKept", "Renamed"};
    return std::string(std::get<0>(info.param).Name) + "KilledAfter" +
           Steps[static_cast<int>(std::get<1>(info.param))];
}

// Two cases times four steps make eight tests.
INSTANTIATE_TEST_SUITE_P(
    Steps, FormerDatabaseKillTest,
    testing::Combine(testing::ValuesIn(FaultCases),
                     testing::Values(TConversionStep::Exported, TConversionStep::Checked,
                                     TConversionStep::SafetyKept, TConversionStep::Renamed)),
    KillCaseName);

// The window's start: the data module converts, then brings the schema up
// to date, and the status bar's note names the safety copy. An automatic
// copy an earlier version made, put in the database's place as the guide
// says, is such a file.
TEST(DataModuleConversionTest, TheStartConvertsAndUpgradesAndSaysSoOnce) {
    // Used for the reference and for the converted database, so both start from the same schema
    // and rows.
    const auto makeVersion2 = [](const TStoreFolder& folder) {
        CreateResultDatabase(folder.DatabasePath(), DatabasePassword(folder.DataFolder()), 2);
        FillDatabase(folder);
    };
    // Set up before the first data module, so that a dialog shown during any of the starts is
    // recorded for the check near the end.
    TScriptedDialogService dialogs;
    // What the start makes of the same database in the current format.
    TDatabaseDump expected;
    {
        TStoreFolder reference{false};
        makeVersion2(reference);
        // Constructing the module does the upgrade; it is destroyed at once, so the dump reads a
        // database no longer in use.
        std::make_unique<TDM>().reset();
        expected = DumpDatabase(reference.DatabasePath(), DatabasePassword(reference.DataFolder()));
    }
    TStoreFolder folder{false};
    const QString key = DatabasePassword(folder.DataFolder());
    makeVersion2(folder);
    RewriteInFormat(folder.DatabasePath(), key, FormerCipherFormat);
    const QByteArray former = ReadBytes(folder.DatabasePath());
    QString safetyCopy;
    {
        TDM dm;
        EXPECT_FALSE(ApplicationEndRequested());
        ASSERT_TRUE(dm.Conversion.Converted);
        EXPECT_EQ(dm.adoConn.Format(), CurrentCipherFormat);
        // Copied out because the module, and its Conversion with it, ends with this block.
        safetyCopy = dm.Conversion.SafetyCopy;
        EXPECT_FALSE(ConversionNote(dm.Conversion).isEmpty());
        EXPECT_TRUE(ConversionDetail(dm.Conversion).contains(QFileInfo(safetyCopy).fileName()));
    }
    EXPECT_EQ(ReadBytes(safetyCopy), former);
    const TDatabaseDump after = DumpDatabase(folder.DatabasePath(), key);
    EXPECT_EQ(after.Version, CurrentSchemaVersion);
    // Conversion followed by upgrade must give the same tables as the upgrade alone.
    EXPECT_EQ(after.Tables, expected.Tables);
    EXPECT_TRUE(dialogs.Shown().isEmpty());
    // A second start finds the current format: it converts nothing and adds no second safety copy.
    TDM again;
    EXPECT_FALSE(again.Conversion.Converted);
    EXPECT_EQ(SafetyCopies(folder).size(), 1);
}

} // namespace

/*
 * Checks the hex dump format and the raw log file that Tlog appends to. The dump is tested on
 * plain byte arrays; the log tests write through Tlog inside a temporary application folder and
 * read the file back from disk. They also cover what happens at opening: a new file is created, an
 * existing one is continued with its permissions narrowed, and a missing folder or a planted link
 * or special file raises an Exception that names the path. Several Tlog objects may write to the
 * same file at once, and their writes must stay whole.
 */
#include "UnitLog.h"
#include "CaseName.h"
#include "Exception.h"
#include "PlantedFile.h"
#include "Settings.h"
#include "TempAppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>

namespace {

struct THexDumpCase {
    const char* Name;
    QByteArray Text;
    QByteArray Dump;
};

void PrintTo(const THexDumpCase& c, std::ostream* os) {
    *os << c.Name;
}

class HexDumpTest : public testing::TestWithParam<THexDumpCase> {};

TEST_P(HexDumpTest, DumpsEveryByteAndEachCompleteLineUnderItsCodes) {
    EXPECT_EQ(HexDump(GetParam().Text), GetParam().Dump);
}

// A byte takes three columns, two digits and a space. The text line starts with one space and puts
// two after each character, so character i stands at column 3i + 1, under the second digit of its
// code. An empty line is therefore a single space. Only CR directly followed by LF ends a line,
// and bytes after the last line end get codes but no text line. The last case needs explicit
// lengths because of its zero byte; its dump has 15 + 2 + 10 + 2 = 29 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexDumpTest,
    testing::Values(
        THexDumpCase{"LettersWithLineEnd", "AB\r\n", "41 42 0D 0A \r\n A  B  \r\n"},
        THexDumpCase{"NoLineEnd", "AB", "41 42 "}, THexDumpCase{"Empty", "", ""},
        THexDumpCase{"BytesAfterTheLastLineEnd", "A\r\nBC", "41 0D 0A \r\n A  \r\n42 43 "},
        THexDumpCase{"EmptyLineGivesASingleSpace", "\r\n\r\n", "0D 0A \r\n \r\n0D 0A \r\n \r\n"},
        THexDumpCase{"LoneCrAndLoneLfDoNotEndALine", "A\rB\nC\r\n",
                     "41 0D 42 0A 43 0D 0A \r\n A  \r  B  \n  C  \r\n"},
        THexDumpCase{"LeadingLfDoesNotEndALine", "\nA\r\n", "0A 41 0D 0A \r\n \n  A  \r\n"},
        THexDumpCase{"ControlAndHighBytesUnchanged", QByteArray("\x02\x00\xff\r\n", 5),
                     QByteArray("02 00 FF 0D 0A \r\n \x02  \x00  \xff  \r\n", 29)}),
    TCaseName());

class TlogTest : public testing::Test {
protected:
    void SetUp() override { InitAppPaths(); }
    QByteArray LogText() const {
        return App.ReadFile(QStringLiteral("VEXADATA/Data/TELVORaw.txt"));
    }
    TTempAppFolder App;
};

TEST_F(TlogTest, FirstWriteCreatesTheFileAndLaterLogsAppend) {
    EXPECT_EQ(RawLogFilePath(), App.Path(QStringLiteral("VEXADATA/Data/TELVORaw.txt")));
    {
        Tlog log(RawLogFilePath());
        // The second argument selects the form: true writes the hex dump, false the bytes as they
        // are. The inner scopes close one log before the next opens, so the second one has to
        // append to an existing file.
        log.WriteRaw("AB\r\n", true);
    }
    {
        Tlog log(RawLogFilePath());
        log.WriteRaw("raw", false);
    }
    EXPECT_EQ(LogText(), "41 42 0D 0A \r\n A  B  \r\nraw");
}

TEST_F(TlogTest, WriteLineStampsTheTextAndEndsTheLine) {
    Tlog log(RawLogFilePath());
    log.WriteLine("Received:\x03\r\n");
    log.WriteLine("");
    // WriteLine adds its own line end even when the text brings one, hence the doubled CR LF after
    // the first entry. An empty text still gets the stamp and the space after it.
    const QRegularExpression expected(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} Received:\x03\r\n\r\n"
                       "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} \r\n$"));
    EXPECT_TRUE(expected.match(QString::fromLatin1(LogText())).hasMatch()) << LogText().constData();
}

TEST_F(TlogTest, WriteRawReachesTheFileBeforeTheLogIsReleased) {
    Tlog log(RawLogFilePath());
    log.WriteRaw("A", true);
    // Read while the log is still open, so data held back in a buffer until the destructor runs
    // would be missing here.
    EXPECT_EQ(LogText(), "41 ");
}

TEST_F(TlogTest, AMissingDataFolderRaisesTheFileSystemsError) {
    QDir(App.Path(QStringLiteral("VEXADATA/Data"))).removeRecursively();
    try {
        // The constructor itself has to raise, since the test writes nothing.
        Tlog log(RawLogFilePath());
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains(RawLogFilePath())) << e.what();
    }
}

// The log holds every result in clear text.
TEST_F(TlogTest, TheLogIsItsOwnersAlone) {
    // QFileInfo reports the current user's rights beside the owner's, and the test owns the file,
    // so both pairs are expected. Comparing for equality shows that group and others have no
    // rights at all.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser;
    {
        Tlog log(RawLogFilePath());
        log.WriteRaw("A", true);
    }
    EXPECT_EQ(QFileInfo(RawLogFilePath()).permissions(), ownerOnly);
    // A log an earlier version left readable by everyone is closed to others.
    ASSERT_TRUE(QFile::setPermissions(RawLogFilePath(),
                                      ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    {
        Tlog log(RawLogFilePath());
        log.WriteRaw("B", true);
    }
    EXPECT_EQ(QFileInfo(RawLogFilePath()).permissions(), ownerOnly);
    // Narrowing the permissions must not empty the file: the first entry is still there.
    EXPECT_EQ(LogText(), "41 42 ");
}

class TlogPlantedTest : public TlogTest, public testing::WithParamInterface<TPlantedCase> {};

// Whatever stands at the log's place instead of a file is refused: nothing
// is written through a link, and nothing waits on a FIFO.
TEST_P(TlogPlantedTest, ALinkOrSpecialFileAtTheLogsPlaceIsRefused) {
    const QString victim = App.Path(QStringLiteral("victim.txt"));
    ASSERT_TRUE(Plant(GetParam().What, RawLogFilePath(), victim));
    bool raised = false;
    // The exception is caught inside the callback and raised carries the outcome out. Either the
    // constructor or WriteRaw may be the one that refuses.
    EXPECT_TRUE(ReturnsWithoutWaitingOn(RawLogFilePath(), [&] {
        try {
            Tlog log(RawLogFilePath());
            log.WriteRaw("secret result", false);
        } catch (const Exception& e) {
            raised = true;
            EXPECT_TRUE(e.message().contains(RawLogFilePath())) << e.what();
        }
    }));
    EXPECT_TRUE(raised);
    // A linked file must keep its old text. In the other cases no file stood at the victim path,
    // and the write must not have created one there.
    if (GetParam().What == TPlanted::LinkToAFile)
        EXPECT_EQ(App.ReadFile(QStringLiteral("victim.txt")), VictimText);
    else
        EXPECT_FALSE(QFileInfo::exists(victim));
}

INSTANTIATE_TEST_SUITE_P(Cases, TlogPlantedTest, testing::ValuesIn(PlantedCases()), TCaseName());

TEST_F(TlogTest, WritesFromSeveralThreadsNeverInterleave) {
    constexpr int Threads = 4;
    constexpr int Lines = 200;
    std::vector<std::thread> writers;
    writers.reserve(Threads);
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([t] {
            // Each thread opens its own Tlog, so the writes must stay whole across separate
            // objects on one file, not just within one.
            Tlog log(RawLogFilePath());
            const QByteArray line = QByteArray(64, static_cast<char>('a' + t)) + "\r\n";
            for (int i = 0; i < Lines; ++i)
                log.WriteRaw(line, false);
        });
    for (auto& writer : writers)
        writer.join();
    const QList<QByteArray> lines = LogText().split('\n');
    // 4 * 200 lines end in 800 line feeds, and splitting gives one more, empty piece behind the
    // last. The order of the threads is left open; a piece just has to hold 64 equal letters and
    // its CR.
    ASSERT_EQ(lines.size(), Threads * Lines + 1);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        ASSERT_EQ(lines[i], QByteArray(64, lines[i][0]) + '\r') << "line " << i;
}

} // namespace

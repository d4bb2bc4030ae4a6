/*
 * Tests the path from received bytes to queued records: line splitting and label lookup, the parse
 * of a block into six texts, the raw log and queue that ParseBlock fills, and the two queues on
 * their own. Records are compared as one line joined by "|", made by RecordLine or PopAll, and
 * PopAll empties the queue it reads. The ParseBlock tests need their temporary application folder
 * and the paths set up before a meter writes its log there.
 */
#include "MeterRecord.h"
#include "CaseName.h"
#include "Exception.h"
#include "MeterTestData.h"
#include "Settings.h"
#include "TempAppFolder.h"
#include "UnitHBMeter.h"
#include "UnitLog.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QByteArray CRLF("\r\n");
// Built from a count and a byte, because a QByteArray made from a plain literal stops at the first
// zero byte and would be empty.
const QByteArray ZeroByte(1, '\0');

// --- SplitString, ValueAfter, FindLineKey -----------------------------------

struct TSplitCase {
    QByteArray Text;
    QList<QByteArray> Pieces;
};

// GoogleTest finds this by argument-dependent lookup. Percent-encoding keeps CR and LF visible in
// a failure message.
void PrintTo(const TSplitCase& c, std::ostream* os) {
    *os << c.Text.toPercentEncoding().toStdString();
}

class SplitStringTest : public testing::TestWithParam<TSplitCase> {};

// A delimiter at the end closes the last piece and opens no new one, so "\r\n" gives one empty
// piece while an empty text gives none. Only the full pair splits: a lone CR or LF stays in its
// piece.
TEST_P(SplitStringTest, KeepsInnerEmptyPiecesButNoEmptyLastOne) {
    EXPECT_EQ(SplitString(GetParam().Text, CRLF), GetParam().Pieces);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitStringTest,
                         testing::Values(TSplitCase{"", {}}, TSplitCase{"abc", {"abc"}},
                                         TSplitCase{"a\r\n", {"a"}},
                                         TSplitCase{"a\r\nb\r\n", {"a", "b"}},
                                         TSplitCase{"a\r\n\r\nb", {"a", "", "b"}},
                                         TSplitCase{"\r\na", {"", "a"}}, TSplitCase{"\r\n", {""}},
                                         TSplitCase{"a\rb\nc", {"a\rb\nc"}}));

// The label may stand anywhere in the line, and the first match counts. Trimming also takes
// control bytes such as STX and ETX off both ends. Without a match, which is case-sensitive, the
// whole line comes back untrimmed, as the trailing blank of "no label here " shows.
TEST(ValueAfterTest, TakesTheTrimmedTextAfterTheFirstLabel) {
    const struct {
        QByteArray Line, Label, Value;
    } cases[] = {
        {"Time: 2013-05-07 14:05 ", "Time:", "2013-05-07 14:05"},
        {"SN:\x02 TV1 \x03\r", "SN:", "TV1"},
        {"Control: SN: 5", "SN:", "5"},
        {"SN: a SN: b", "SN:", "a SN: b"},
        {"no label here ", "SN:", "no label here "},
        {"SN:", "SN:", ""},
        {"sn: lower", "SN:", "sn: lower"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueAfter(c.Line, c.Label), c.Value) << c.Line.constData();
}

// One leading byte is tolerated, so " SN:" at index 1 matches and "  SN:" at index 2 does not. The
// same limit decides lines with two labels: in "Control: SN: 5" the SN label starts at index 9 and
// cannot win.
TEST(FindLineKeyTest, FindsALabelAtTheFirstOrSecondByteOnly) {
    const struct {
        QByteArray Line;
        int Key;
    } cases[] = {
        {"Meter Type: TELVO", LineKeyMeterType},
        {"SN: TV1", LineKeySN},
        {" SN: TV1", LineKeySN},
        {"  SN: TV1", LineKeyNone},
        {"Cholesterol: 5.2 mmol/L", LineKeyCholesterol},
        {"Control: 5.1 mmol/L", LineKeyControl},
        {"Control: SN: 5", LineKeyControl},
        {"SN:Cholesterol:", LineKeySN},
        {"sn: TV1", LineKeyNone},
        {"", LineKeyNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindLineKey(c.Line), c.Key) << c.Line.constData();
}

// --- The parser ---------------------------------------------------------------

struct TParseCase {
    const char* Name;
    QByteArray Block;
    std::optional<QByteArray> Record; // RecordLine, or none
};

void PrintTo(const TParseCase& c, std::ostream* os) {
    *os << c.Name;
}

class ParseMeterRecordTest : public testing::TestWithParam<TParseCase> {};

TEST_P(ParseMeterRecordTest, PicksOutTheResultLines) {
    const std::optional<TMeterRecord> record = ParseMeterRecord(GetParam().Block);
    // Has to stop the test on a mismatch, since the expected record is dereferenced below whenever
    // the parser returned one.
    ASSERT_EQ(record.has_value(), GetParam().Record.has_value());
    if (record) {
        EXPECT_EQ(RecordLine(*record), *GetParam().Record);
    }
}

const QByteArray Typical = "\x02\r\nTime: 2013-05-07 14:05\r\nMeter Type: TELVO-C1\r\n"
                           "SN: TV2301457\r\nCholesterol: 5.2 mmol/L\r\nControl: 5.1 mmol/L\r\n"
                           "\x03\r\n";
// Only the Time line loses its label, its value being split into date and time. The other four
// texts keep their lines whole, label included.
const QByteArray TypicalRecord = "2013-05-07|14:05|Meter Type: TELVO-C1|SN: TV2301457|"
                                 "Cholesterol: 5.2 mmol/L|Control: 5.1 mmol/L";

// With STX lines set aside, at least three lines must remain and "Time:" must occur somewhere in
// the block, or there is no record. The first line gives date and time, split at the first space,
// both empty if it has none. The second is kept as the meter type line whatever it says. Later
// lines are matched by label, and a repeated label overwrites the earlier text: "Time: d t", "M",
// "SN: a", "SN: b" gives "d|t|M|SN: b||".
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseMeterRecordTest,
    testing::Values(
        TParseCase{"Typical", Typical, TypicalRecord},
        TParseCase{"WithoutFrameStart", Typical.mid(3), TypicalRecord},
        TParseCase{"WithTheNextFramesStx", Typical + '\x02', TypicalRecord},
        TParseCase{"UntrimmedLinesKept",
                   "Time: 2013-05-07 14:05\r\nMeter Type: X \r\n SN: TV1 \r\nCholesterol: HI \r\n",
                   "2013-05-07|14:05|Meter Type: X | SN: TV1 |Cholesterol: HI |"},
        TParseCase{"TwoLinesOnly", "\x02\r\nTime: 2013-05-07 14:05\r\n\x03\r\n", std::nullopt},
        TParseCase{"NoTimeLabel", "\x02\r\nDate: 2013\r\nMeter Type: X\r\nSN: 1\r\n\x03\r\n",
                   std::nullopt},
        TParseCase{"EmptyFrame", "\x02\r\n\x03\r\n", std::nullopt},
        TParseCase{"TimeOnlyInALaterLine", "2013-05-07 x\r\nMeter Type: X\r\nTime: late\r\n",
                   "2013-05-07|x|Meter Type: X|||"},
        TParseCase{"SecondSpaceStaysInTime", "Time: 2013-05-07 12:00 PM\r\nM\r\nx\r\n",
                   "2013-05-07|12:00 PM|M|||"},
        TParseCase{"TimeWithoutSpace", "Time: 2013-05-07\r\nM\r\nSN: 1\r\n", "||M|SN: 1||"},
        TParseCase{"SNWithTwoLeadingBlanksIgnored", "Time: d t\r\nM\r\n  SN: 1\r\n", "d|t|M|||"},
        TParseCase{"MeterTypeOnlyFromTheSecondLine", "Time: d t\r\nSN: 1\r\nMeter Type: Late\r\n",
                   "d|t|SN: 1|||"},
        TParseCase{"LaterLineWins",
                   "Time: d t\r\nM\r\nCholesterol: 1\r\nCholesterol: 2\r\nSN: a\r\nSN: b\r\n",
                   "d|t|M|SN: b|Cholesterol: 2|"},
        TParseCase{"EmptyAndOneByteLinesSkipped", "Time: d t\r\nM\r\n\r\nS\r\n\x03\r\nSN: 1\r\n",
                   "d|t|M|SN: 1||"},
        TParseCase{"StxLineAfterTheTimeLineIgnored",
                   Typical.left(27) + "\x02\r\n" + Typical.mid(27), TypicalRecord},
        TParseCase{"StxLineBeforeTheTimeLineIgnored", "\x02\r\n" + Typical, TypicalRecord},
        TParseCase{"StxLineAmongTheLaterLinesIgnored",
                   Typical.left(49) + "\x02\r\n" + Typical.mid(49), TypicalRecord},
        TParseCase{"TwoLinesBesideAnStxLineAreNoRecord",
                   "\x02\r\nTime: 2013-05-07 14:05\r\n\x02\r\n\x03\r\n", std::nullopt},
        TParseCase{"ZeroBytesKept", "Time: d t\r\nM\r\nCholesterol: 4" + ZeroByte + " x\r\n",
                   "d|t|M||Cholesterol: 4" + ZeroByte + " x|"}),
    TCaseName());

// --- ParseBlock: log, parse, queue -------------------------------------------

class ParseBlockTest : public testing::Test {
protected:
    void SetUp() override { InitAppPaths(); }
    QByteArray LogText() const {
        return App.ReadFile(QStringLiteral("VEXADATA/Data/TELVORaw.txt"));
    }
    TTempAppFolder App;
};

TEST_F(ParseBlockTest, ARecordIsLoggedAsADumpAndQueued) {
    CHBMeter meter;
    meter.ParseBlock(Typical);
    meter.ParseBlock(TypicalFrame(3));
    EXPECT_EQ(meter.RecordCount.load(), 2);
    EXPECT_EQ(meter.RecordQuery->Count(), 2);
    // Blocks that yield a record add nothing but their dumps, so the file must equal the two dumps
    // end to end.
    EXPECT_EQ(LogText(), HexDump(Typical) + HexDump(TypicalFrame(3)));
    const QList<QByteArray> records = PopAll(*meter.RecordQuery);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0], TypicalRecord);
    // TypicalFrame(3) has day 10 + 3 = 13 and minute 03.
    EXPECT_TRUE(records[1].startsWith("2013-05-13|14:03|"));
}

TEST_F(ParseBlockTest, ABlockWithoutARecordIsLoggedAsReceived) {
    CHBMeter meter;
    const QByteArray block("\x02\r\nhello\r\n\x03\r\n");
    meter.ParseBlock(block);
    EXPECT_EQ(meter.RecordCount.load(), 0);
    EXPECT_EQ(meter.RecordQuery->Count(), 0);
    const QByteArray log = LogText();
    ASSERT_TRUE(log.startsWith(HexDump(block))) << log.constData();
    // The text after the dump leaves out the block's opening STX line but keeps the ETX line, then
    // adds a line end of its own. What stands between the dump and " Received:" is not checked.
    EXPECT_TRUE(log.endsWith(" Received:hello\r\n\x03\r\n\r\n")) << log.constData();
}

// A log that cannot be written costs no result: each block is still parsed
// and queued, and the first reason is kept to be told once.
struct TLogFault {
    const char* Name;
    std::function<void(const TTempAppFolder&)> Break;
};

// Takes the parameter through WithParamInterface, because TestWithParam would bring in a second
// testing::Test base beside the one from ParseBlockTest.
class ParseBlockLogFault : public ParseBlockTest, public testing::WithParamInterface<TLogFault> {};

TEST_P(ParseBlockLogFault, TheRecordIsQueuedAndTheReasonKept) {
    CHBMeter meter;
    EXPECT_EQ(meter.LogFailure(), QString());
    // The folder is broken only after the meter exists and has reported no failure, so the reason
    // found later comes from the ParseBlock calls.
    GetParam().Break(App);
    meter.ParseBlock(Typical);
    meter.ParseBlock("\x02\r\nhello\r\n\x03\r\n");
    meter.ParseBlock(TypicalFrame(3));
    // Three blocks went in, but the "hello" block holds no record.
    EXPECT_EQ(meter.RecordCount.load(), 2);
    const QList<QByteArray> records = PopAll(*meter.RecordQuery);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0], TypicalRecord);
    EXPECT_TRUE(meter.LogFailure().contains(QStringLiteral("TELVORaw.txt")))
        << meter.LogFailure().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ParseBlockLogFault,
    testing::Values(
        TLogFault{"DataFolderRemoved",
                  [](const TTempAppFolder& app) {
                      QDir(app.Path(QStringLiteral("VEXADATA/Data"))).removeRecursively();
                  }},
        TLogFault{"LogPathIsAFolder",
                  [](const TTempAppFolder& app) {
                      // A folder in the log file's place makes opening it for writing fail, while
                      // the Data folder itself stays intact.
                      QDir().mkpath(app.Path(QStringLiteral("VEXADATA/Data/TELVORaw.txt")));
                  }}),
    [](const testing::TestParamInfo<TLogFault>& info) { return info.param.Name; });

// --- The queues ---------------------------------------------------------------

TEST(MeterRecordQueryTest, FirstInFirstOutAndPopOnEmptyLeavesTheTexts) {
    TMeterRecordQuery query;
    for (int i = 0; i < 3; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Each text carries its own letter and the record's number, so a swapped field or a wrong
        // order shows in the joined line.
        query.Push("d" + n, "t" + n, "m" + n, "s" + n, "c" + n, "k" + n);
    }
    EXPECT_EQ(query.Count(), 3);
    EXPECT_EQ(PopAll(query),
              QList<QByteArray>({"d0|t0|m0|s0|c0|k0", "d1|t1|m1|s1|c1|k1", "d2|t2|m2|s2|c2|k2"}));
    // Filled beforehand so that a failed Pop which cleared or overwrote even one text would be
    // noticed.
    QByteArray d("x"), t("x"), m("x"), s("x"), c("x"), k("x");
    EXPECT_FALSE(query.Pop(d, t, m, s, c, k));
    EXPECT_EQ(RecordLine(d, t, m, s, c, k), "x|x|x|x|x|x");
    // A queue that has run empty must accept and return records again.
    query.Push("a", "", "", "", "", "");
    EXPECT_EQ(PopAll(query), QList<QByteArray>{"a|||||"});
}

TEST(MeterRecordQueryTest, ClearEmptiesTheQueue) {
    TMeterRecordQuery query;
    for (int i = 0; i < 100000; ++i)
        query.Push("d", "t", "m", "s", "c", "k");
    query.Clear();
    EXPECT_EQ(query.Count(), 0);
    EXPECT_TRUE(PopAll(query).isEmpty());
    query.Push("again", "", "", "", "", "");
    EXPECT_EQ(query.Count(), 1);
}

TEST(BufQueryTest, FirstInFirstOutAndClear) {
    TBufQuery query;
    query.Push("a");
    query.Push("b");
    QByteArray text("untouched");
    ASSERT_TRUE(query.Pop(text));
    EXPECT_EQ(text, "a");
    // Pushed while "b" still waits, so "b" must come out first; "c" is then the entry that Clear
    // drops.
    query.Push("c");
    ASSERT_TRUE(query.Pop(text));
    EXPECT_EQ(text, "b");
    query.Clear();
    EXPECT_EQ(query.Count(), 0);
    EXPECT_FALSE(query.Pop(text));
    EXPECT_EQ(text, "b");
}

} // namespace

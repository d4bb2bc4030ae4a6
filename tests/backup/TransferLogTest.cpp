// The transfer log read back: the log is written by the download's own
// block handling, so what comes back is compared with what the download
// parsed, and damage of every kind is counted, never fatal.
#include "CaseName.h"
#include "Exception.h"
#include "MeterRecord.h"
#include "PlantedFile.h"
#include "ReceiveFraming.h"
#include "RecordGenerator.h"
#include "Settings.h"
#include "TempAppFolder.h"
#include "TransferLogReader.h"
#include "UnitHBMeter.h"
#include "UnitLog.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

// All six fields go into one value, so a single comparison covers the whole record and a failure
// prints it readably.
QByteArray Line(const TImportRecord& r) {
    return r.DateStr + '|' + r.TimeStr + '|' + r.MeterTypeLine + '|' + r.SNLine + '|' +
           r.CholesterolLine + '|' + r.ControlLine;
}

QList<QByteArray> Lines(const TLogReading& reading) {
    QList<QByteArray> lines;
    for (const TImportRecord& r : reading.Records)
        lines << Line(r);
    return lines;
}

// Meter bytes with what a line also carries: a block that is no record
// (whose "Received:" entry looks like hex codes), noise before a frame and
// an empty frame at the end.
QByteArray MeterStream(int records, std::uint32_t seed) {
    // The second part takes what the halving leaves, so an odd count still gives the full number,
    // and the next seed makes its records differ from the first part's.
    QByteArray stream = GenerateRecords(records / 2, seed);
    stream += "\x02\r\n41 42 0D 0A \r\nhello\r\n\x03\r\n";
    stream += "\x7f\xff noise";
    stream += GenerateRecords(records - records / 2, seed + 1);
    stream += "\x02\r\n\x03\r\n";
    return stream;
}

// Looks for ASCII letters and digits only. The empty frame holds just control characters and line
// ends, so it is not expected among the unreadable blocks.
bool HoldsText(const QByteArray& block) {
    for (const char c : block)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            return true;
    return false;
}

struct TLoggedDownload {
    QList<QByteArray> Records; // as the download queued them
    int BlocksWithoutRecord = 0;
};

// The download's way: deliveries of random length framed, each block
// logged and parsed by the meter component.
TLoggedDownload LogDownload(const QByteArray& stream, std::uint32_t seed) {
    // The meter component both writes the log and queues the parsed records, so one pass yields
    // the log and the list it must match.
    CHBMeter meter;
    TReceiveBuffer framing;
    TLoggedDownload download;
    std::mt19937 random(seed);
    // Deliveries of 1 to 64 bytes cut the stream anywhere, also inside a frame; the framing buffer
    // has to join the pieces. The seed makes the cuts repeatable.
    std::uniform_int_distribution<qsizetype> length(1, 64);
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = std::min(length(random), stream.size() - at);
        for (const QByteArray& block : framing.Append(stream.constData() + at, n)) {
            meter.ParseBlock(block);
            // The parser is asked a second time here because ParseBlock's outcome is not looked
            // at. The count is what the reader should later report as unreadable.
            if (!ParseMeterRecord(block) && HoldsText(block))
                ++download.BlocksWithoutRecord;
        }
        at += n;
    }
    TImportRecord r;
    // Takes records off the queue until it is empty, in the order in which it hands them out.
    while (meter.RecordQuery->Pop(r.DateStr, r.TimeStr, r.MeterTypeLine, r.SNLine,
                                  r.CholesterolLine, r.ControlLine))
        download.Records << Line(r);
    return download;
}

class TransferLog : public testing::Test {
protected:
    // Runs after the temporary folder member has been built and before a test writes to the log.
    void SetUp() override { InitAppPaths(); }
    QByteArray LogText() const {
        return App.ReadFile(QStringLiteral("VEXADATA/Data/TELVORaw.txt"));
    }
    TTempAppFolder App;
};

// Both downloads append to the same log, so the reader must return 120 records and then 80, in
// that order. Each stream adds two blocks with text but no record, which gives the 4.
TEST_F(TransferLog, EveryRecordComesBackAsTheDownloadParsedIt) {
    // Two downloads into one log, cut into deliveries differently.
    TLoggedDownload first = LogDownload(MeterStream(120, 5), 1);
    const TLoggedDownload second = LogDownload(MeterStream(80, 9), 2);
    first.Records += second.Records;
    ASSERT_EQ(first.Records.size(), 200);
    ASSERT_EQ(first.BlocksWithoutRecord + second.BlocksWithoutRecord, 4);

    const TLogReading reading = ReadTransferLogFile(RawLogFilePath());
    EXPECT_EQ(Lines(reading), first.Records);
    EXPECT_EQ(reading.Unreadable, 4);
}

// MostLost is an upper limit, not an exact count: a case passes if fewer records are lost.
struct TDamageCase {
    const char* Name;
    std::function<QByteArray(const QByteArray& log)> Damage;
    int MostLost; // records
};

void PrintTo(const TDamageCase& c, std::ostream* os) {
    *os << c.Name;
}

// Searches from half the log's size on, and the 2 added steps over the line break to the first
// digit of "02". The log must hold such a line in its second half, as the 60 records of the test
// provide.
qsizetype Middle(const QByteArray& log) {
    // The start of a dump line near the middle.
    return log.indexOf("\r\n02 ", log.size() / 2) + 2;
}

// Each function gets the whole log and returns a damaged copy. The first one cuts after the 0 of
// the last "0A", so the log ends in half a code. Whole lines put between two dumps may cost no
// record; damage within a dump may cost one or two.
const TDamageCase DamageCases[] = {
    {"CutInsideACode", [](const QByteArray& log) { return log.left(log.lastIndexOf("0A ") + 1); },
     1},
    {"AForeignLineBetweenTwoDumps",
     [](const QByteArray& log) {
         QByteArray damaged = log;
         return damaged.insert(Middle(log), "Some other program wrote this.\r\n");
     },
     0},
    {"ABadHexDigit",
     [](const QByteArray& log) {
         QByteArray damaged = log;
         // Changes the second digit, so "02" becomes "0G".
         damaged[Middle(log) + 1] = 'G';
         return damaged;
     },
     2},
    {"ACharacterLineThatDisagrees",
     [](const QByteArray& log) {
         QByteArray damaged = log;
         // In a character line each character takes three columns, to stand under its code. Offset
         // 3 skips the line break and one blank and hits the T, so the characters now contradict
         // the codes above them.
         const qsizetype at = damaged.indexOf("\r\n T  i  m  e", Middle(log));
         damaged[at + 3] = 'X';
         return damaged;
     },
     1},
    {"LowerCaseCodes",
     [](const QByteArray& log) {
         QByteArray damaged = log;
         const qsizetype at = Middle(log);
         const qsizetype end = damaged.indexOf("\r\n", at);
         // Only this one line of codes changes. Adding 32 turns an ASCII capital into its small
         // letter, as 'A' (65) into 'a' (97).
         for (qsizetype i = at; i < end; ++i)
             if (damaged[i] >= 'A' && damaged[i] <= 'F')
                 damaged[i] = static_cast<char>(damaged[i] + 32);
         return damaged;
     },
     2},
    {"ALineOfTenMegabytes",
     [](const QByteArray& log) {
         QByteArray damaged = log;
         return damaged.insert(Middle(log), QByteArray(10 << 20, 'x') + "\r\n");
     },
     0},
    {"BinaryGarbage",
     [](const QByteArray& log) {
         QByteArray garbage;
         // The fixed seed gives the same 4096 bytes on every run, so a failure can be repeated.
         std::mt19937 random(3);
         for (int i = 0; i < 4096; ++i)
             garbage += static_cast<char>(random());
         QByteArray damaged = log;
         return damaged.insert(Middle(log), garbage);
     },
     2},
};

class DamagedLog : public TransferLog, public testing::WithParamInterface<TDamageCase> {};

// Three things must hold: no more records are missing than the case allows, each one returned is
// one the download parsed, and the unreadable count rises. The count is compared with the
// undamaged log's because that already holds unreadable blocks.
TEST_P(DamagedLog, IsCountedAndTheRestComesBack) {
    const TLoggedDownload download = LogDownload(MeterStream(60, 7), 4);
    const TLogReading whole = ReadTransferLog(LogText());
    const TLogReading reading = ReadTransferLog(GetParam().Damage(LogText()));
    const QList<QByteArray> lines = Lines(reading);
    EXPECT_GE(lines.size(), download.Records.size() - GetParam().MostLost);
    for (const QByteArray& line : lines)
        EXPECT_TRUE(download.Records.contains(line)) << line.toStdString();
    EXPECT_GT(reading.Unreadable, whole.Unreadable);
}

INSTANTIATE_TEST_SUITE_P(Logs, DamagedLog, testing::ValuesIn(DamageCases), TCaseName());

// Covers texts too short to hold a dump line, then the same through a file of zero bytes.
TEST_F(TransferLog, AnEmptyLogHoldsNothing) {
    for (const QByteArray& text : {QByteArray(), QByteArray("\r\n"), QByteArray("0")}) {
        const TLogReading reading = ReadTransferLog(text);
        EXPECT_TRUE(reading.Records.empty());
    }
    App.WriteFile(QStringLiteral("empty.txt"), QByteArray());
    EXPECT_TRUE(ReadTransferLogFile(App.Path(QStringLiteral("empty.txt"))).Records.empty());
}

class LogInPlace : public TransferLog, public testing::WithParamInterface<TPlantedCase> {};

// The read runs inside the wait check, so a planted thing that would block the reader fails the
// test instead of hanging it. All but a link to a file must be refused with an exception.
TEST_P(LogInPlace, OnlyAFileIsRead) {
    const QString path = App.Path(QStringLiteral("log.txt"));
    const QString victim = App.Path(QStringLiteral("victim"));
    ASSERT_TRUE(Plant(GetParam().What, path, victim));
    EXPECT_TRUE(ReturnsWithoutWaitingOn(path, [&] {
        if (GetParam().What == TPlanted::LinkToAFile)
            EXPECT_NO_THROW(ReadTransferLogFile(path)); // a log may be a link the user picked
        else
            EXPECT_THROW(ReadTransferLogFile(path), Exception);
    }));
}

INSTANTIATE_TEST_SUITE_P(Logs, LogInPlace, testing::ValuesIn(PlantedCases()), TCaseName());

} // namespace

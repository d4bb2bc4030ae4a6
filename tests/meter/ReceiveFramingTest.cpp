#include "ReceiveFraming.h"
#include "CaseName.h"
#include "MeterTestData.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// These constants are initialised from top to bottom, so S2 and N2 have to stay below F2, which
// they are built from.
const QByteArray F1 = TypicalFrame(1);
const QByteArray F2 = TypicalFrame(2);
const QByteArray F3 = TypicalFrame(3);
const QByteArray EmptyFrame("\x02\r\n\x03\r\n");
// A frame without its STX: what is left once the previous block took it.
QByteArray Body(const QByteArray& frame) {
    // The three bytes are STX, CR and LF. The STX goes to the previous block, and the CR LF left
    // behind is dropped as a leading line end.
    return frame.mid(3);
}
// A frame with a line of only STX after its Time line.
QByteArray WithStxLine(const QByteArray& frame) {
    // The search starts at 3 to pass the CR LF of the STX line itself, at offsets 1 and 2; the + 2
    // then steps over the line end it finds.
    const qsizetype afterTime = frame.indexOf("\r\n", 3) + 2;
    return frame.left(afterTime) + "\x02\r\n" + frame.mid(afterTime);
}
const QByteArray S2 = WithStxLine(F2);
// A frame the meter sent without its STX line.
const QByteArray N2 = F2.mid(3);

struct TFramingCase {
    const char* Name;
    // Paired by index with Blocks. An empty list in Blocks stands for a delivery that completes
    // nothing.
    QList<QByteArray> Deliveries;
    // The blocks each delivery completes.
    QList<QList<QByteArray>> Blocks;
    QByteArray Left; // still waiting in the buffer
};

void PrintTo(const TFramingCase& c, std::ostream* os) {
    *os << c.Name;
}

class ReceiveFramingTest : public testing::TestWithParam<TFramingCase> {};

TEST_P(ReceiveFramingTest, CutsCompleteFramesIntoBlocks) {
    // One buffer for the whole case, so that a delivery meets what the earlier ones left behind.
    TReceiveBuffer buffer;
    const TFramingCase& c = GetParam();
    // Must be fatal: the loop indexes Blocks with the positions of Deliveries.
    ASSERT_EQ(c.Deliveries.size(), c.Blocks.size());
    for (qsizetype i = 0; i < c.Deliveries.size(); ++i)
        EXPECT_EQ(buffer.Append(c.Deliveries[i]), c.Blocks[i]) << "delivery " << i;
    EXPECT_EQ(buffer.Bytes(), c.Left);
}

// A finished frame takes a directly following STX with it, so F1 + F2 in one delivery gives F1
// plus STX, then F2 without its first three bytes. If another byte follows, as with N2, F1 stays
// as it is and N2 keeps its first byte. In UnfinishedFrameWaits 30 bytes of F2 arrive: the STX
// joins F1's block, the CR LF is dropped, and 27 bytes wait. An empty frame behind another loses
// STX, CR, LF and ETX to the block before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveFramingTest,
    testing::Values(
        TFramingCase{"OneFrame", {F1}, {{F1}}, ""},
        TFramingCase{"SplitOverThreeDeliveries",
                     {F1.left(40), F1.mid(40, 40), F1.mid(80)},
                     {{}, {}, {F1}},
                     ""},
        TFramingCase{"SplitInsideTheFrameEnd", {F1.chopped(2), F1.right(2)}, {{}, {F1}}, ""},
        TFramingCase{"LeadingLineEndsDropped", {"\r\n\r\n" + F1}, {{F1}}, ""},
        TFramingCase{"LoneCrStays", {"\r" + F1.left(10)}, {{}}, "\r" + F1.left(10)},
        TFramingCase{
            "BackToBackFramesTheSecondBeginsWithItsText", {F1 + F2}, {{F1 + '\x02', Body(F2)}}, ""},
        TFramingCase{"BackToBackOverTwoDeliveries",
                     {F1 + F2.left(1), F2.mid(1)},
                     {{F1 + '\x02'}, {Body(F2)}},
                     ""},
        TFramingCase{"EveryFrameOfOneDeliveryIsQueued",
                     {F1 + F2 + F3},
                     {{F1 + '\x02', Body(F2) + '\x02', Body(F3)}},
                     ""},
        TFramingCase{"FrameFollowedByAnEmptyFrameTakesItsHead",
                     {F1 + F2 + EmptyFrame},
                     {{F1 + '\x02', Body(F2) + "\x02\r\n\x03"}},
                     ""},
        TFramingCase{"OnlyAnEmptyFrame", {EmptyFrame}, {{EmptyFrame}}, ""},
        TFramingCase{
            "EmptyFrameThenAFrame", {EmptyFrame + F1}, {{EmptyFrame + '\x02', Body(F1)}}, ""},
        TFramingCase{
            "NoiseBeforeAFrameIsABlockOfItsOwn", {"noise\x03 " + F1}, {{"noise\x03 ", F1}}, ""},
        TFramingCase{"UnfinishedFrameWaits", {F1 + F2.left(30)}, {{F1 + '\x02'}}, F2.mid(3, 27)},
        TFramingCase{"StxLineInsideAFrameStaysInIt", {S2}, {{S2}}, ""},
        TFramingCase{"StxLineInsideAFrameAfterAnother",
                     {F1 + S2 + F3},
                     {{F1 + '\x02', Body(S2) + '\x02', Body(F3)}},
                     ""},
        TFramingCase{"FrameWithoutStxAfterAnotherKeepsItsFirstByte",
                     {F1 + N2 + F3},
                     {{F1, N2 + '\x02', Body(F3)}},
                     ""},
        TFramingCase{"FrameWithoutStxFirst", {N2 + F3}, {{N2 + '\x02', Body(F3)}}, ""}),
    TCaseName());

// The records of each case do not depend on how the line cut its bytes:
// the whole stream, cut into deliveries of every size from one byte to all
// of it, gives the records of the case's own blocks.
TEST_P(ReceiveFramingTest, EveryDeliverySizeGivesTheSameRecords) {
    const TFramingCase& c = GetParam();
    QList<QByteArray> expected;
    // The expected records come from the same parser as the actual ones, so this compares the
    // framing alone. Blocks that yield no record are left out on both sides.
    for (const QList<QByteArray>& blocks : c.Blocks)
        for (const QByteArray& block : blocks)
            if (const auto record = ParseMeterRecord(block))
                expected.append(RecordLine(*record));
    const QByteArray stream = c.Deliveries.join();
    // Small sizes do move the block borders. At one byte per delivery F1 is complete before the
    // next STX arrives, so F2 comes out whole instead of without its STX line.
    for (qsizetype size = 1; size <= stream.size(); ++size) {
        TReceiveBuffer buffer;
        QList<QByteArray> records;
        for (qsizetype at = 0; at < stream.size(); at += size)
            for (const QByteArray& block :
                 buffer.Append(stream.constData() + at, std::min(size, stream.size() - at)))
                if (const auto record = ParseMeterRecord(block))
                    records.append(RecordLine(*record));
        ASSERT_EQ(records, expected) << "deliveries of " << size << " bytes";
    }
}

// Frames that lost a record before: each still gives every record it holds.
TEST(ReceiveFramingRecordsTest, StrayStxLinesAndMissingStxLinesLoseNoRecord) {
    const QList<QByteArray> expected{RecordLine(*ParseMeterRecord(F1)),
                                     RecordLine(*ParseMeterRecord(F2)),
                                     RecordLine(*ParseMeterRecord(F3))};
    // In turn the middle frame has a surplus STX line, lacks its STX line, and has both
    // irregularities at once.
    for (const QByteArray& stream : {F1 + S2 + F3, F1 + N2 + F3, F1 + WithStxLine(N2) + F3}) {
        for (qsizetype size = 1; size <= stream.size(); ++size) {
            TReceiveBuffer buffer;
            QList<QByteArray> records;
            for (qsizetype at = 0; at < stream.size(); at += size)
                for (const QByteArray& block :
                     buffer.Append(stream.constData() + at, std::min(size, stream.size() - at)))
                    if (const auto record = ParseMeterRecord(block))
                        records.append(RecordLine(*record));
            ASSERT_EQ(records, expected) << "deliveries of " << size << " bytes";
        }
    }
}

TEST(ReceiveFramingLimitTest, AFrameThatNeverEndsDoesNotGrowWithoutBound) {
    TReceiveBuffer buffer;
    const QByteArray noise(1000, 'x');
    // Sends 200,000 bytes with no frame end among them. No call may hand out a block, and the
    // buffer has to discard bytes to stay within MaxPendingBytes.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(buffer.Append(noise).isEmpty());
    EXPECT_LE(buffer.Bytes().size(), TReceiveBuffer::MaxPendingBytes);
    // The next frame still comes through whole.
    const QList<QByteArray> blocks = buffer.Append(F1);
    // What is left of the noise becomes a block of its own ahead of the frame. Its content is left
    // open; what counts is that F1 follows with no noise attached and no byte missing.
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[1], F1);
}

// The records of a transfer do not depend on how the line happened to cut
// the bytes into deliveries.
TEST(ReceiveFramingPropertyTest, RecordsAreTheSameHoweverTheStreamIsCut) {
    const QByteArray stream = ReadTestData(QStringLiteral("noisy-transfer.bin"));
    const QList<QByteArray> expected = ExpectedRecords(QStringLiteral("noisy-transfer.expected"));
    // Without this an empty list of expected records would let a parser that finds nothing pass
    // all the runs.
    ASSERT_FALSE(expected.isEmpty());
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        // The seed fixes all the cuts of a run, so the seed in the failure message is enough to
        // repeat it. Seed 0 is reserved for deliveries of one byte.
        std::mt19937 random(seed);
        // Some runs cut everywhere into tiny pieces, some into large ones.
        const int largest = seed == 0 ? 1 : std::uniform_int_distribution<int>(1, 128)(random);
        std::uniform_int_distribution<int> size(1, largest);
        TReceiveBuffer buffer;
        QList<QByteArray> records;
        for (qsizetype at = 0; at < stream.size();) {
            // A piece is at least one byte long, so the loop ends, and it is limited to the bytes
            // that remain.
            const qsizetype length = std::min<qsizetype>(size(random), stream.size() - at);
            for (const QByteArray& block : buffer.Append(stream.constData() + at, length))
                if (const auto record = ParseMeterRecord(block))
                    records.append(RecordLine(*record));
            at += length;
        }
        ASSERT_EQ(records, expected) << "seed " << seed << ", deliveries up to " << largest;
    }
}

// Whether the meter fell silent inside a frame: the end of a transfer says
// so when it did, and never for noise or a frame that ended.
struct TUnfinishedCase {
    const char* Name;
    QList<QByteArray> Deliveries;
    bool Unfinished;
};

void PrintTo(const TUnfinishedCase& c, std::ostream* os) {
    *os << c.Name;
}

class UnfinishedFrameTest : public testing::TestWithParam<TUnfinishedCase> {};

TEST_P(UnfinishedFrameTest, TellsAFrameBegunAndNotEnded) {
    TReceiveBuffer buffer;
    for (const QByteArray& delivery : GetParam().Deliveries)
        buffer.Append(delivery);
    EXPECT_EQ(buffer.HoldsUnfinishedFrame(), GetParam().Unfinished);
    buffer.Clear();
    EXPECT_FALSE(buffer.HoldsUnfinishedFrame());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnfinishedFrameTest,
    testing::Values(TUnfinishedCase{"NothingCame", {}, false},
                    TUnfinishedCase{"OneWholeFrame", {F1}, false},
                    TUnfinishedCase{"TwoWholeFrames", {F1 + F2}, false},
                    TUnfinishedCase{"AFrameHalfWay", {F1.left(30)}, true},
                    TUnfinishedCase{"TheFirstByteOfAFrame", {"\x02"}, true},
                    // Its STX went with the block before it.
                    TUnfinishedCase{"TheNextFramesStxOnly", {F1 + "\x02"}, true},
                    TUnfinishedCase{"TheNextFramesStxLine", {F1 + "\x02\r\n"}, true},
                    TUnfinishedCase{
                        "TheNextFrameOverTwoDeliveries", {F1 + "\x02", "\r\nTime: 20"}, true},
                    TUnfinishedCase{"AllButTheFrameEnd", {F1 + F2.chopped(2)}, true},
                    TUnfinishedCase{"AnEmptyFrameAfterTheLast", {F1 + EmptyFrame}, false},
                    TUnfinishedCase{"NoiseAfterTheLast", {F1, "\r\nnoise \xff"}, false}),
    TCaseName());

} // namespace

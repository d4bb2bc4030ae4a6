/*
 * Checks how signals and tones reach either the sound device or the PC speaker, with recorders
 * standing in for both and a counter in place of the clock. InitTones installs the devices and the
 * platform family as global state, so a test calls Use first and TearDown puts the machine's own
 * devices back. On the NT family a signal arrives as Beep calls; on the older one it becomes a
 * sequence of port writes that program the timer and open and close the speaker gate. The last
 * test leaves the fakes aside and times the real sound output.
 */
#include "Tones.h"

#include <QElapsedTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

struct TTone {
    std::uint16_t Frequency;
    std::int32_t Duration;
    bool operator==(const TTone&) const = default;
};

void PrintTo(const TTone& tone, std::ostream* os) {
    *os << tone.Frequency << " Hz for " << tone.Duration << " ms";
}

class TToneRecorder final : public IToneOutput {
public:
    void Beep(std::uint16_t frequency, std::int32_t duration) override {
        Tones.push_back({frequency, duration});
    }
    std::vector<TTone> Tones;
};

// A tick counter that moves on by Step with every reading, so a busy wait
// ends after a known number of passes without real time going by.
class TSteppingTicks final : public ITickSource {
public:
    explicit TSteppingTicks(std::uint32_t start, std::uint32_t step = 1) : Now(start), Step(step) {}
    // Returns the value from before the step, so the first reading shows the start tick itself.
    std::uint32_t GetTickCount() override {
        const std::uint32_t now = Now;
        Now += Step;
        return now;
    }
    // Moves the counter on without waiting, so sleeping takes no real time either.
    void Sleep(std::uint32_t milliseconds) override { Now += milliseconds; }
    std::uint32_t Now;
    std::uint32_t Step;
};

struct TPortWrite {
    std::uint16_t Port;
    std::uint8_t Value;
    bool operator==(const TPortWrite&) const = default;
};

// The cast to int is needed because a std::uint8_t would be printed as a character.
void PrintTo(const TPortWrite& write, std::ostream* os) {
    *os << std::hex << "port " << write.Port << " := " << int(write.Value);
}

// Ports that keep what was written to them, and a log of every write with
// the tick count it happened at.
class TRecordingPorts final : public IPortIO {
public:
    explicit TRecordingPorts(std::shared_ptr<TSteppingTicks> ticks) : Ticks(std::move(ticks)) {}
    std::uint8_t ReadPort(std::uint16_t port) override { return Values[port]; }
    void WritePort(std::uint16_t port, std::uint8_t value) override {
        Values[port] = value;
        Writes.push_back({port, value});
        // Reads Now directly: a call to GetTickCount would advance the counter and shift the times
        // being recorded.
        WriteTicks.push_back(Ticks->Now);
    }
    std::shared_ptr<TSteppingTicks> Ticks;
    // Indexed by port number, so only ports below 0x100 can be used. All start at zero, which
    // means that the speaker gate starts closed.
    std::uint8_t Values[0x100] = {};
    std::vector<TPortWrite> Writes;
    std::vector<std::uint32_t> WriteTicks;
};

constexpr std::uint32_t StartTick = 1000;

class TonesTest : public testing::Test {
protected:
    // Makes a fresh counter and fresh ports, so Writes starts empty, while the recorder stays the
    // same for the whole test. Ports and Ticks are null until this has been called.
    void Use(int platformId, std::uint32_t startTick = StartTick) {
        Ticks = std::make_shared<TSteppingTicks>(startTick);
        Ports = std::make_shared<TRecordingPorts>(Ticks);
        InitTones(platformId, {Recorder, Ports, Ticks});
    }
    void TearDown() override { InitTones(PlatformId(), MachineToneDevices()); }

    std::shared_ptr<TToneRecorder> Recorder = std::make_shared<TToneRecorder>();
    std::shared_ptr<TSteppingTicks> Ticks;
    std::shared_ptr<TRecordingPorts> Ports;
};

TEST_F(TonesTest, ThisMachineIsOfTheNtFamily) {
    EXPECT_EQ(PlatformId(), VER_PLATFORM_WIN32_NT);
    // IsNT follows the platform id passed to InitTones, not the machine the test runs on; this is
    // what lets the speaker path be tested here.
    Use(VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_FALSE(IsNT);
    Use(PlatformId());
    EXPECT_TRUE(IsNT);
}

struct TSignalCase {
    int Signal;
    std::vector<TTone> Expected;
};

void PrintTo(const TSignalCase& c, std::ostream* os) {
    *os << "signal " << c.Signal;
}

class PlaySignalTest : public TonesTest, public testing::WithParamInterface<TSignalCase> {};

TEST_P(PlaySignalTest, PlaysTheSignalsTonesOnTheSoundDevice) {
    Use(VER_PLATFORM_WIN32_NT);
    PlaySignal(GetParam().Signal);
    EXPECT_EQ(Recorder->Tones, GetParam().Expected);
    EXPECT_THAT(Ports->Writes, IsEmpty());
}

// The two signals use the same tones in opposite order. Numbers that are no signal, 2 and -1, play
// nothing and raise nothing.
INSTANTIATE_TEST_SUITE_P(Signals, PlaySignalTest,
                         testing::Values(TSignalCase{SignalArrival, {{500, 150}, {800, 150}}},
                                         TSignalCase{SignalRemoval, {{800, 150}, {500, 150}}},
                                         TSignalCase{2, {}}, TSignalCase{-1, {}}));

TEST_F(TonesTest, OnTheOlderFamilyTheSignalGoesToTheSpeakerNotTheSoundDevice) {
    Use(VER_PLATFORM_WIN32_WINDOWS);
    PlaySignal(SignalArrival);
    EXPECT_THAT(Recorder->Tones, IsEmpty());
    // 500 Hz (divisor 2386 = 0x0952), off, 800 Hz (1491 = 0x05D3), off.
    EXPECT_THAT(Ports->Writes,
                ElementsAre(TPortWrite{0x61, 0x03}, TPortWrite{0x43, 0xB6}, TPortWrite{0x42, 0x52},
                            TPortWrite{0x42, 0x09}, TPortWrite{0x61, 0x00}, TPortWrite{0x61, 0x03},
                            TPortWrite{0x43, 0xB6}, TPortWrite{0x42, 0xD3}, TPortWrite{0x42, 0x05},
                            TPortWrite{0x61, 0x00}));
}

struct TDivisorCase {
    std::uint16_t Frequency;
    std::uint16_t Divisor;
};

void PrintTo(const TDivisorCase& c, std::ostream* os) {
    *os << c.Frequency << " Hz";
}

class SpeakerDivisorTest : public TonesTest, public testing::WithParamInterface<TDivisorCase> {};

TEST_P(SpeakerDivisorTest, ProgramsTimerChannelTwoWithTheClockOverTheFrequency) {
    Use(VER_PLATFORM_WIN32_WINDOWS);
    SpeakerOn(GetParam().Frequency);
    const std::uint16_t divisor = GetParam().Divisor;
    // The gate and the timer's control port come first, then the divisor on port 0x42 with its low
    // byte ahead of the high one: 2386 = 0x0952 goes out as 0x52, 0x09.
    EXPECT_THAT(Ports->Writes, ElementsAre(TPortWrite{0x61, 0x03}, TPortWrite{0x43, 0xB6},
                                           TPortWrite{0x42, std::uint8_t(divisor & 0xFF)},
                                           TPortWrite{0x42, std::uint8_t(divisor >> 8)}));
}

// The divisor is the timer clock of about 1,193,180 Hz over the frequency, with the fraction cut
// off: 1193180 / 500 = 2386.36 gives 2386. 37 and 32767 are the ends of the audible range and give
// the largest and smallest divisors.
INSTANTIATE_TEST_SUITE_P(Frequencies, SpeakerDivisorTest,
                         testing::Values(TDivisorCase{500, 2386}, TDivisorCase{800, 1491},
                                         TDivisorCase{37, 32248}, TDivisorCase{32767, 36}));

TEST_F(TonesTest, AnOpenSpeakerGateIsOnlyReprogrammedAndOtherBitsSurviveClosing) {
    Use(VER_PLATFORM_WIN32_WINDOWS);
    // 0xF1 has one of the two low gate bits set, and that already counts as open: SpeakerOn writes
    // neither 0x61 nor 0x43, just the divisor 1491 = 0x05D3. SpeakerOff clears the low two bits
    // and keeps the rest, which leaves 0xF0.
    Ports->Values[0x61] = 0xF1;
    SpeakerOn(800);
    SpeakerOff();
    EXPECT_THAT(Ports->Writes, ElementsAre(TPortWrite{0x42, 0xD3}, TPortWrite{0x42, 0x05},
                                           TPortWrite{0x61, 0xF0}));
}

class SilentFrequencyTest : public TonesTest, public testing::WithParamInterface<std::uint16_t> {};

TEST_P(SilentFrequencyTest, SoundsNothingOnTheSpeaker) {
    Use(VER_PLATFORM_WIN32_WINDOWS);
    PlayTone(GetParam(), 150);
    EXPECT_THAT(Ports->Writes, IsEmpty());
    EXPECT_THAT(Recorder->Tones, IsEmpty());
}

// 36 and 32768 lie directly outside the range that sounds, 37 to 32767; 0 and 65535 are the limits
// of the type.
INSTANTIATE_TEST_SUITE_P(OutOfRange, SilentFrequencyTest,
                         testing::Values(std::uint16_t(0), std::uint16_t(36), std::uint16_t(32768),
                                         std::uint16_t(65535)));

TEST_F(TonesTest, SpeakerOnWithNoFrequencyTouchesNoPort) {
    Use(VER_PLATFORM_WIN32_WINDOWS);
    // Called directly, without PlayTone and its range in between. Zero has no divisor, so not even
    // the gate may be opened.
    SpeakerOn(0);
    EXPECT_THAT(Ports->Writes, IsEmpty());
}

class SpeakerDurationTest : public TonesTest, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(SpeakerDurationTest, TheGateClosesOnceTheDurationHasPassed) {
    const std::uint32_t start = GetParam();
    Use(VER_PLATFORM_WIN32_WINDOWS, start);
    SpeakerTone(500, 150);
    // Five writes are the gate, the control byte, two divisor bytes and the closing of the gate.
    // The check is fatal because front and back need a filled list.
    ASSERT_EQ(Ports->Writes.size(), 5u);
    EXPECT_EQ(Ports->Writes.back(), (TPortWrite{0x61, 0x00}));
    // The counter moves one tick per reading: the gate opens at once and
    // closes right after the reading that shows 150 ms gone.
    EXPECT_EQ(Ports->WriteTicks.front() - start, 0u);
    // The reading that returns start + 150 leaves the counter at start + 151, the tick recorded
    // for the closing write. From 0xFFFFFFF0 that tick is 135 after the wrap, and the unsigned
    // difference is 151 again.
    EXPECT_EQ(Ports->WriteTicks.back() - start, 151u);
}

// The second start lies just before the counter wraps to zero.
INSTANTIATE_TEST_SUITE_P(StartTicks, SpeakerDurationTest, testing::Values(StartTick, 0xFFFFFFF0u));

TEST_F(TonesTest, ANegativeDurationLeavesTheSpeakerSounding) {
    Use(VER_PLATFORM_WIN32_WINDOWS);
    SpeakerTone(500, -1);
    // The four writes that start the tone, with no fifth to close the gate: after a negative
    // duration it stays open until something else closes it.
    EXPECT_THAT(Ports->Writes, ElementsAre(TPortWrite{0x61, 0x03}, TPortWrite{0x43, 0xB6},
                                           TPortWrite{0x42, 0x52}, TPortWrite{0x42, 0x09}));
    EXPECT_EQ(Ports->Values[0x61] & SpeakerGateBits, SpeakerGateBits);
}

// This machine and CI have no sound device; the tone must still take its
// time, since the device signal relies on it to pace the port search.
TEST(AlsaToneOutputTest, BlocksForTheDurationWithOrWithoutASoundDevice) {
    constexpr std::int32_t duration = 60;
    const auto output = AlsaToneOutput();
    // 20 Hz is below what the speaker would sound, yet the call must take its full time as well.
    // Only the lower bound is checked, so a slow machine cannot fail the test.
    for (const std::uint16_t frequency : {std::uint16_t(500), std::uint16_t(20)}) {
        QElapsedTimer timer;
        timer.start();
        output->Beep(frequency, duration);
        EXPECT_GE(timer.elapsed(), duration) << frequency << " Hz";
    }
}

} // namespace

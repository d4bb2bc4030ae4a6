#pragma once

#include "PortIO.h"
#include "TickSource.h"
#include "ToneOutput.h"

#include <cstdint>
#include <memory>

// Platform identifiers of the system version query.
constexpr int VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr int VER_PLATFORM_WIN32_NT = 2;

// The two-tone signals of PlaySignal.
constexpr int SignalArrival = 0; // rising: a device was plugged in
constexpr int SignalRemoval = 1; // falling: a device was removed
constexpr std::uint16_t SignalLowTone = 500;
constexpr std::uint16_t SignalHighTone = 800;
constexpr std::int32_t SignalToneDuration = 150;

// The PC speaker: channel 2 of the interval timer and the two low bits (timer
// gate, speaker data) of the system control port.
constexpr std::uint32_t SpeakerTimerClock = 1193182;
constexpr std::uint16_t TimerControlPort = 0x43;
constexpr std::uint16_t TimerChannel2Port = 0x42;
constexpr std::uint16_t SystemControlPort = 0x61;
constexpr std::uint8_t SpeakerGateBits = 0x03;
// Channel 2, low byte then high byte, square wave (mode 3), binary counting.
constexpr std::uint8_t TimerChannel2SquareWave = 0xB6;
constexpr std::uint16_t SpeakerLowestFrequency = 37;
constexpr std::uint16_t SpeakerHighestFrequency = 32767;

// True when the platform is of the NT family: tones then go to the sound
// device; otherwise they drive the PC speaker's ports. Set when the tone unit
// is initialised; Linux always counts as NT.
extern bool IsNT;

// What the tones sound through and how SpeakerTone measures time.
struct TToneDevices {
    std::shared_ptr<IToneOutput> Output;
    std::shared_ptr<IPortIO> Ports;
    std::shared_ptr<ITickSource> Ticks;
};

// This machine's: ALSA, no port access, the monotonic clock.
TToneDevices MachineToneDevices();
// The platform identifier of this machine: always VER_PLATFORM_WIN32_NT.
int PlatformId();

// The tone unit starts as InitTones(PlatformId(), MachineToneDevices());
// tests initialise it again with another family or recording devices.
void InitTones(int platformId, TToneDevices devices);

// Plays the two tones of a signal, one after the other; numbers other than
// SignalArrival and SignalRemoval play nothing. Blocks for both tones.
void PlaySignal(int signal);
// IsNT: the sound device's Beep; otherwise SpeakerTone. Blocks for the tone.
void PlayTone(std::uint16_t frequency, std::int32_t duration);
// Sounds the PC speaker for the duration, in a busy wait on the tick count.
// Frequencies outside 37..32767 Hz sound nothing; a negative duration leaves
// the speaker sounding.
void SpeakerTone(std::uint16_t frequency, std::int32_t duration);
// Programs timer channel 2 with 1193182 / frequency and opens the speaker gate.
void SpeakerOn(std::uint16_t frequency);
// Closes the speaker gate.
void SpeakerOff();

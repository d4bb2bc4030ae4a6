/*
 * Plays signals and single tones through one shared set of devices. PlaySignal calls PlayTone,
 * which goes to the sound output when IsNT is set and otherwise to SpeakerTone, which opens the
 * speaker gate, polls the tick count and closes the gate again. InitTones replaces the flag and
 * the devices together, so call it before or between tones.
 */
#include "Tones.h"

#include <QCoreApplication>
#include <utility>

bool IsNT = true;

namespace {

// Waits longer than this let the window handle its messages meanwhile.
constexpr std::int32_t LongToneMilliseconds = 1000;

// Built on first use, so even a first InitTones call creates the machine's devices before
// replacing them.
TToneDevices& Devices() {
    static TToneDevices devices = MachineToneDevices();
    return devices;
}

} // namespace

TToneDevices MachineToneDevices() {
    return {AlsaToneOutput(), NoPortIO(), SystemTickSource()};
}

int PlatformId() {
    return VER_PLATFORM_WIN32_NT;
}

void InitTones(int platformId, TToneDevices devices) {
    IsNT = platformId == VER_PLATFORM_WIN32_NT;
    Devices() = std::move(devices);
}

void PlaySignal(int signal) {
    switch (signal) {
    case SignalArrival:
        PlayTone(SignalLowTone, SignalToneDuration);
        PlayTone(SignalHighTone, SignalToneDuration);
        break;
    case SignalRemoval:
        PlayTone(SignalHighTone, SignalToneDuration);
        PlayTone(SignalLowTone, SignalToneDuration);
        break;
    default:
        break;
    }
}

void PlayTone(std::uint16_t frequency, std::int32_t duration) {
    if (IsNT)
        Devices().Output->Beep(frequency, duration);
    else
        SpeakerTone(frequency, duration);
}

void SpeakerTone(std::uint16_t frequency, std::int32_t duration) {
    if (frequency < SpeakerLowestFrequency || frequency > SpeakerHighestFrequency)
        return;
    SpeakerOn(frequency);
    if (duration < 0)
        return;
    ITickSource& ticks = *Devices().Ticks;
    const std::uint32_t start = ticks.GetTickCount();
    // Unsigned subtraction keeps the elapsed time right across the wrap.
    while (ticks.GetTickCount() - start < std::uint32_t(duration)) {
        if (duration > LongToneMilliseconds && QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    SpeakerOff();
}

void SpeakerOn(std::uint16_t frequency) {
    // The timer cannot divide by zero; there is no tone to program.
    if (frequency == 0)
        return;
    // 500 Hz gives 2386 (0x0952), sent below as 0x52, then 0x09; at 37 Hz the divisor is 32248,
    // still within 16 bits.
    const std::uint32_t divisor = SpeakerTimerClock / frequency;
    IPortIO& ports = *Devices().Ports;
    std::uint8_t control = ports.ReadPort(SystemControlPort);
    // With a gate bit already set, the mode setup is skipped and just the divisor changes, which
    // alters the pitch.
    if ((control & SpeakerGateBits) == 0) {
        control |= SpeakerGateBits;
        ports.WritePort(SystemControlPort, control);
        ports.WritePort(TimerControlPort, TimerChannel2SquareWave);
    }
    ports.WritePort(TimerChannel2Port, std::uint8_t(divisor & 0xFF));
    ports.WritePort(TimerChannel2Port, std::uint8_t((divisor >> 8) & 0xFF));
}

void SpeakerOff() {
    IPortIO& ports = *Devices().Ports;
    const std::uint8_t control = ports.ReadPort(SystemControlPort);
    // Clears just the two gate bits: 0x33 becomes 0x30, and the port's other bits keep their
    // values.
    ports.WritePort(SystemControlPort, std::uint8_t(control & ~SpeakerGateBits));
}

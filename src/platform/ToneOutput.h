#pragma once

#include <cstdint>
#include <memory>

// Sounds one tone and returns when it has ended, as the system's Beep does.
class IToneOutput {
public:
    virtual ~IToneOutput() = default;
    virtual void Beep(std::uint16_t frequency, std::int32_t duration) = 0;
};

// A sine tone on the default ALSA device. It always blocks for the tone's
// duration: without a sound device, or for a frequency outside what Beep
// accepts (37 to 32767 Hz) or the device can play, it waits that time in
// silence. A duration of 0 or less returns at once.
std::shared_ptr<IToneOutput> AlsaToneOutput();

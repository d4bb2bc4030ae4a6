/*
 * Plays a sine tone through ALSA while holding the caller for at least the requested time. Beep
 * fixes the end time, lets PlaySine open the device, write the samples chunk by chunk and drain
 * them, then sleeps for whatever is left. PlaySine's result is not needed there, because a failure
 * at any point just leaves more time to sleep.
 */
#include "ToneOutput.h"

#include <alsa/asoundlib.h>
#include <array>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

namespace {

constexpr unsigned SampleRate = 48000;
constexpr unsigned DeviceLatencyMicroseconds = 50000;
constexpr std::uint16_t LowestFrequency = 37;
constexpr std::uint16_t HighestFrequency = 32767;
constexpr double Amplitude = 0.3 * 32767;
// Short ramps at both ends keep the tone from clicking.
constexpr std::int64_t RampFrames = SampleRate / 200;
constexpr std::size_t ChunkFrames = 2400;

// A machine without a sound card makes ALSA print its lookup failures; the
// silent fallback is the expected case there, not an error.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

class TPcm {
public:
    TPcm() {
        static std::once_flag quiet;
        // The handler belongs to the whole process, so it is set once, and before the first open
        // that could print.
        std::call_once(quiet, [] { snd_lib_error_set_handler(&IgnoreAlsaMessage); });
        if (snd_pcm_open(&Handle, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
            Handle = nullptr;
    }
    ~TPcm() {
        if (Handle)
            snd_pcm_close(Handle);
    }
    TPcm(const TPcm&) = delete;
    TPcm& operator=(const TPcm&) = delete;
    snd_pcm_t* Handle = nullptr;
};

// Returns false when nothing (more) can be played; the caller then waits out
// the rest of the tone in silence.
bool PlaySine(std::uint16_t frequency, std::int32_t duration) {
    TPcm pcm;
    if (!pcm.Handle)
        return false;
    if (snd_pcm_set_params(pcm.Handle, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                           SampleRate, 1, DeviceLatencyMicroseconds) < 0)
        return false;

    // Widened before multiplying: 90,000 ms times 48,000 would already pass 32 bits. A tone of 100
    // ms gives 4800 frames, two full chunks.
    const std::int64_t totalFrames = std::int64_t(duration) * SampleRate / 1000;
    const double step = 2 * std::numbers::pi * frequency / SampleRate;
    std::array<std::int16_t, ChunkFrames> chunk{};
    std::int64_t frame = 0;
    while (frame < totalFrames) {
        const std::size_t count =
            std::size_t(std::min<std::int64_t>(ChunkFrames, totalFrames - frame));
        for (std::size_t i = 0; i < count; ++i) {
            // Counted from the start of the tone, not of the chunk, so the wave runs on without a
            // jump between chunks.
            const std::int64_t n = frame + std::int64_t(i);
            // Distance to the nearer end: 0 on the first and last frame, which are therefore
            // silent. At frame 120 of the 240-frame ramp the gain is 0.5.
            const std::int64_t edge = std::min(n, totalFrames - 1 - n);
            const double gain = edge < RampFrames ? double(edge) / RampFrames : 1.0;
            chunk[i] = std::int16_t(std::lround(Amplitude * gain * std::sin(step * double(n))));
        }
        std::size_t written = 0;
        while (written < count) {
            snd_pcm_sframes_t done =
                snd_pcm_writei(pcm.Handle, chunk.data() + written, count - written);
            // A successful recovery returns 0, so the count stays put and the same frames are
            // offered again.
            if (done < 0)
                done = snd_pcm_recover(pcm.Handle, int(done), 1);
            if (done < 0)
                return false;
            written += std::size_t(done);
        }
        frame += std::int64_t(count);
    }
    // Waits for the queued frames to sound; closing at once would cut off the tail.
    snd_pcm_drain(pcm.Handle);
    return true;
}

class TAlsaToneOutput final : public IToneOutput {
public:
    void Beep(std::uint16_t frequency, std::int32_t duration) override {
        if (duration <= 0)
            return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(duration);
        // A sampled sine at or above half the rate would sound as a different, lower tone, so
        // 30000 Hz is accepted but stays silent.
        if (frequency >= LowestFrequency && frequency <= HighestFrequency &&
            frequency < SampleRate / 2)
            PlaySine(frequency, duration);
        std::this_thread::sleep_until(end);
    }
};

} // namespace

std::shared_ptr<IToneOutput> AlsaToneOutput() {
    return std::make_shared<TAlsaToneOutput>();
}

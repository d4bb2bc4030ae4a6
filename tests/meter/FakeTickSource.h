#pragma once

#include "TickSource.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

// A tick counter the test drives. The download thread's first sleep waits
// at the gate until the test opens it, so the test can queue blocks first.
// While frozen, sleeping passes no time, so a transfer never ends by itself;
// once running, every sleep advances the counter by its length at once.
class TFakeTickSource final : public ITickSource {
public:
    enum class TMode { Gated, Frozen, Running };

    explicit TFakeTickSource(std::uint32_t start = 1000) : Now(start) {}

    std::uint32_t GetTickCount() override { return Now.load(); }
    void Sleep(std::uint32_t milliseconds) override;

    void SetMode(TMode mode);
    // Lets time pass, as the line's own pace would, whatever the mode.
    void Advance(std::uint32_t milliseconds) { Now += milliseconds; }
    int Sleeps() const { return SleepCount.load(); }

private:
    std::atomic<std::uint32_t> Now;
    std::atomic<int> SleepCount{0};
    std::mutex Lock;
    std::condition_variable Changed;
    TMode Mode = TMode::Gated;
};

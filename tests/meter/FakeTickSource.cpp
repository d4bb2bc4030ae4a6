/*
 * Blocks each sleeper on a condition variable until the mode leaves Gated, then moves the atomic
 * counter by the sleep's length only if the mode read under the lock was Running.
 */
#include "FakeTickSource.h"

#include <chrono>
#include <thread>

void TFakeTickSource::Sleep(std::uint32_t milliseconds) {
    bool advance = false;
    {
        std::unique_lock<std::mutex> hold(Lock);
        Changed.wait(hold, [this] { return Mode != TMode::Gated; });
        advance = Mode == TMode::Running;
    }
    ++SleepCount;
    if (advance)
        Now += milliseconds;
    // Let other threads run, as a real sleep would.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void TFakeTickSource::SetMode(TMode mode) {
    {
        std::lock_guard<std::mutex> hold(Lock);
        Mode = mode;
    }
    Changed.notify_all();
}

#pragma once

#include <cstdint>
#include <memory>

// The download thread's clock: a millisecond tick counter that wraps after
// 2^32 ms, and sleeping. Tests put a fake in its place to run a transfer's
// idle time-out without waiting for it.
class ITickSource {
public:
    virtual ~ITickSource() = default;
    virtual std::uint32_t GetTickCount() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// The monotonic clock of the machine.
std::shared_ptr<ITickSource> SystemTickSource();

/*
 * Implements the tick source on the steady clock, which changes to the wall clock do not move, and
 * hands every caller the same stateless object.
 */
#include "TickSource.h"

#include <chrono>
#include <thread>

namespace {

class TSystemTickSource final : public ITickSource {
public:
    std::uint32_t GetTickCount() override {
        const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
        // Keeps the low 32 bits, so 4294967295 is followed by 0.
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
    }
    void Sleep(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

} // namespace

std::shared_ptr<ITickSource> SystemTickSource() {
    static const auto source = std::make_shared<TSystemTickSource>();
    return source;
}

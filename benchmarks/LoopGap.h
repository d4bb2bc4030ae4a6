#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>

// The longest time this thread's event loop went without turning while a
// command ran: what a user meets as a window that neither repaints nor
// answers. A timer ticks every few milliseconds; the widest space between
// two ticks (and from the start to the first, from the last to the stop)
// is the gap.
class TLoopGap {
public:
    using TClock = std::chrono::steady_clock;

    TLoopGap() {
        Timer.setInterval(std::chrono::milliseconds(5));
        Timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&Timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        Longest = {};
        Last = TClock::now();
        Timer.start();
    }
    // The longest gap since Start, in milliseconds.
    double StopMs() {
        Tick();
        Timer.stop();
        return std::chrono::duration<double, std::milli>(Longest).count();
    }

private:
    void Tick() {
        const TClock::time_point now = TClock::now();
        Longest = std::max(Longest, now - Last);
        Last = now;
    }
    QTimer Timer;
    TClock::time_point Last;
    TClock::duration Longest{};
};

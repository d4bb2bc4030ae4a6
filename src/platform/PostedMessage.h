#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <cstdint>

// A posted window message: an event whose type is WM_APP + n, carrying the
// two message parameters. The receiving window dispatches it in event().
constexpr int WM_APP = 0x8000;
static_assert(WM_APP + 1000 < QEvent::MaxUser, "message numbers must stay in Qt's user range");

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

class TMessageEvent : public QEvent {
public:
    TMessageEvent(int msg, WPARAM wParam, LPARAM lParam)
        : QEvent(static_cast<QEvent::Type>(msg)), WParam(wParam), LParam(lParam) {}
    int Msg() const { return static_cast<int>(type()); }
    WPARAM WParam;
    LPARAM LParam;
};

// Safe from any thread: the event is queued for the receiver's thread. A
// null receiver drops the message, as posting to no window does.
inline bool PostMessage(QObject* receiver, int msg, WPARAM wParam, LPARAM lParam) {
    if (!receiver)
        return false;
    QCoreApplication::postEvent(receiver, new TMessageEvent(msg, wParam, lParam));
    return true;
}

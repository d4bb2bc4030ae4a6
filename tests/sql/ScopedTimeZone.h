#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

// Local time is the zone named (an IANA name) while this lives, then again
// what it was.
class TScopedTimeZone {
public:
    explicit TScopedTimeZone(const char* zone)
        : Had(qEnvironmentVariableIsSet("TZ")), Saved(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~TScopedTimeZone() {
        if (Had)
            qputenv("TZ", Saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

private:
    const bool Had;
    const QByteArray Saved;
};

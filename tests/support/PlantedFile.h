#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <ostream>

// What a hostile user (or an accident) may put where the program expects a
// file of its own.
enum class TPlanted { LinkToAFile, LinkToNowhere, Fifo, Folder };

struct TPlantedCase {
    const char* Name;
    TPlanted What;
};

inline void PrintTo(const TPlantedCase& c, std::ostream* os) {
    *os << c.Name;
}

const QList<TPlantedCase>& PlantedCases();

// Puts `what` at `path`. A link to a file points at `victim`, which then
// holds VictimText; a link to nowhere points at `victim`, which must not
// exist.
bool Plant(TPlanted what, const QString& path, const QString& victim);
inline const QByteArray VictimText = "someone else's file\n";

// Runs `f`. When it has not returned within `ms`, both ends of the FIFO at
// `fifo` are opened once, so that an open or read blocked on it comes back.
// True when `f` returned by itself in time.
bool ReturnsWithoutWaitingOn(const QString& fifo, const std::function<void()>& f, int ms = 3000);

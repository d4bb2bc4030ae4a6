/*
 * Puts links, FIFOs and folders in the way of the code under test and guards against calls that
 * would hang on a FIFO. The guard runs the call on the caller's thread while a second thread
 * watches the time and, if needed, frees it.
 */
#include "PlantedFile.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

const QList<TPlantedCase>& PlantedCases() {
    static const QList<TPlantedCase> cases{{"LinkToAFile", TPlanted::LinkToAFile},
                                           {"LinkToNowhere", TPlanted::LinkToNowhere},
                                           {"Fifo", TPlanted::Fifo},
                                           {"Folder", TPlanted::Folder}};
    return cases;
}

bool Plant(TPlanted what, const QString& path, const QString& victim) {
    const QByteArray native = QFile::encodeName(path);
    switch (what) {
    case TPlanted::LinkToAFile: {
        // The victim is written before the link is made, so a test can later compare its content
        // with VictimText.
        QFile file(victim);
        if (!file.open(QIODevice::WriteOnly) || file.write(VictimText) != VictimText.size())
            return false;
        file.close();
        return ::symlink(QFile::encodeName(victim).constData(), native.constData()) == 0;
    }
    case TPlanted::LinkToNowhere:
        return !QFile::exists(victim) &&
               ::symlink(QFile::encodeName(victim).constData(), native.constData()) == 0;
    case TPlanted::Fifo:
        return ::mkfifo(native.constData(), 0600) == 0;
    case TPlanted::Folder:
        return QDir().mkdir(path);
    }
    return false;
}

bool ReturnsWithoutWaitingOn(const QString& fifo, const std::function<void()>& f, int ms) {
    // A writer whose reader went away must get an error, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> done{false};
    std::atomic<bool> rescued{false};
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done.load())
            return;
        // Set before the FIFO is touched, so a call that returns through this help is not counted
        // as returning by itself.
        rescued = true;
        const QByteArray native = QFile::encodeName(fifo);
        // The reader comes first: a non-blocking open for writing fails while nobody has the FIFO
        // open for reading. Opening both ends frees a call blocked on either side, and
        // non-blocking mode keeps the watchdog from hanging too.
        const int reader = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
        const int writer = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (writer >= 0)
            ::close(writer);
        if (reader >= 0)
            ::close(reader);
    });
    f();
    done = true;
    // The thread uses local variables by reference, so it must end before they go.
    watchdog.join();
    return !rescued.load();
}

#pragma once

#include "PostedMessage.h"
#include "TickSource.h"

#include <QByteArray>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class CHBMeter;

// A download thread's clock the test holds still until the line has said
// what it has to say, then lets run, so the idle end comes at once.
class TSteppedClock final : public ITickSource {
public:
    std::uint32_t GetTickCount() override { return Now.load(); }
    void Sleep(std::uint32_t milliseconds) override;
    void Run() { Running = true; }

private:
    std::atomic<std::uint32_t> Now{1000};
    std::atomic<bool> Running{false};
};

// Stands in for the window: counts the download messages and takes the
// records off the meter's queue as the import does.
class TDownloadWindow : public QObject {
public:
    explicit TDownloadWindow(CHBMeter& meter) : Meter(meter) {}
    QList<QByteArray> Records; // "date time|serial line"
    int RecordsReady = 0;
    int TransfersDone = 0;
    WPARAM LastEnd = 0; // how the last transfer ended

protected:
    bool event(QEvent* e) override;

private:
    CHBMeter& Meter;
};

// One typical record's frame as the meter sends it.
QByteArray RecordFrame(int n);
// The key TDownloadWindow keeps for RecordFrame(n).
QByteArray RecordKey(int n);

// Tries to make a file or folder read-only for everyone, the superuser included
// (a read-only bind mount of the path over itself). Returns an empty
// text on success, else why not; Undo puts it back.
class TReadOnlyPath {
public:
    explicit TReadOnlyPath(const QString& folder);
    ~TReadOnlyPath();
    QString Failure() const { return Why; }

private:
    QString Folder;
    QString Why;
    bool Mounted = false;
};

// A small file system of its own (tmpfs) mounted on a folder, where the
// machine allows mounting.
class TSmallDisk {
public:
    TSmallDisk(const QString& folder, int kibibytes);
    ~TSmallDisk();
    QString Failure() const { return Why; }
    // Writes a file until the disk is full; returns its path.
    QString Fill() const;

private:
    QString Folder;
    QString Why;
    bool Mounted = false;
};

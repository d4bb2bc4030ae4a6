/*
 * Supplies what the fault tests break things with: a held clock, a receiver of download messages,
 * sample meter frames, and mounts that make storage refuse writes. The mounts last as long as
 * their objects, and a failed mount leaves its reason in Why so a test can skip.
 */
#include "FaultSupport.h"

#include "UnitHBMeter.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

void TSteppedClock::Sleep(std::uint32_t milliseconds) {
    // Simulated time stands still until Run(), then jumps by the full requested wait while about 1
    // ms really passes.
    if (Running)
        Now += milliseconds;
    QThread::msleep(1);
}

bool TDownloadWindow::event(QEvent* e) {
    switch (static_cast<int>(e->type())) {
    case WM_RECORDSREADY: {
        ++RecordsReady;
        QByteArray date, time, type, sn, cholesterol, control;
        // Drains the queue, so one message may bring in several records.
        while (Meter.RecordQuery->Pop(date, time, type, sn, cholesterol, control))
            Records.append(date + ' ' + time + '|' + sn);
        return true;
    }
    case WM_TRANSFERDONE:
        ++TransfersDone;
        LastEnd = static_cast<TMessageEvent*>(e)->WParam;
        return true;
    default:
        return QObject::event(e);
    }
}

// For n = 3 this gives 2013-05-13 and TV3; n from 0 to 21 keeps the date valid.
QByteArray RecordFrame(int n) {
    return "\x02\r\nTime: 2013-05-" + QByteArray::number(10 + n) +
           " 14:05\r\nMeter Type: TELVO-C1\r\nSN: TV" + QByteArray::number(n) +
           "\r\nCholesterol: 5.2 mmol/L\r\nControl: 4.8 mmol/L\r\n\x03\r\n";
}

QByteArray RecordKey(int n) {
    return "2013-05-" + QByteArray::number(10 + n) + " 14:05|SN: TV" + QByteArray::number(n);
}

namespace {
QString Reason(const char* what) {
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

TReadOnlyPath::TReadOnlyPath(const QString& folder) : Folder(folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
        Why = Reason("bind mount");
        return;
    }
    // Set before the remount, so the destructor detaches the bind mount even if that step fails.
    Mounted = true;
    // Linux ignores MS_RDONLY on the first bind call, hence the second one.
    if (::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        Why = Reason("read-only remount");
}

TReadOnlyPath::~TReadOnlyPath() {
    if (Mounted)
        ::umount2(QFile::encodeName(Folder).constData(), MNT_DETACH);
}

TSmallDisk::TSmallDisk(const QString& folder, int kibibytes) : Folder(folder) {
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=0700";
    if (::mount("telvo-small-disk", QFile::encodeName(folder).constData(), "tmpfs", 0,
                options.constData()) != 0) {
        Why = Reason("tmpfs mount");
        return;
    }
    Mounted = true;
}

TSmallDisk::~TSmallDisk() {
    if (Mounted)
        ::umount2(QFile::encodeName(Folder).constData(), MNT_DETACH);
}

QString TSmallDisk::Fill() const {
    QString path = Folder + QStringLiteral("/filler");
    QFile filler(path);
    if (filler.open(QIODevice::WriteOnly)) {
        const QByteArray chunk(4096, 'x');
        // Flushing each chunk brings a full disk to light here instead of leaving bytes in QFile's
        // buffer.
        while (filler.write(chunk) == chunk.size() && filler.flush()) {
        }
    }
    return path;
}

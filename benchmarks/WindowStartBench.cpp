// telvo-bench-window [--rows N] [--history H] [--runs R]
//
// Starts the real application R times over a folder holding N stored
// results (or, with H, a history of H results and an empty list),
// offscreen, and prints how long each start took until the main window was
// shown, and the program's peak memory then. The window is seen from outside: it announces its
// caption (a title of this bench's own, from TELVO.INI) on a local socket
// just before it shows, and answers that socket once its message loop runs,
// which is after the shown window's first paint.

#include "BenchSupport.h"
#include "ProfileFile.h"
#include "Settings.h"
#include "WindowBeacon.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int StartTimeoutMs = 20000;
constexpr int AnswerTimeoutMs = 5000;
constexpr char ActivateRequest[] = "ACTIVATE\n";

int Fail(const QString& message) {
    std::fprintf(stderr, "telvo-bench-window: %s\n", qPrintable(message));
    return 1;
}

bool CopyFile(const QString& from, const QString& to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to);
}

struct TStart {
    double AnnouncedMs = -1; // the caption set, just before the window shows
    double AnsweredMs = -1;  // the message loop running after the first paint
    double PeakMiB = -1;     // the program's peak resident memory by then
};

TStart TimeOneStart(const QString& executable, const QString& beacon) {
    TStart result;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    // The offscreen platform remarks on every raise the beacon asks for.
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    program.start(executable, {});
    QLocalSocket socket;
    while (clock.elapsed() < StartTimeoutMs) {
        socket.connectToServer(beacon);
        if (socket.state() == QLocalSocket::ConnectedState || socket.waitForConnected(0)) {
            result.AnnouncedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            break;
        }
        socket.abort();
        if (program.state() == QProcess::NotRunning)
            break;
        QThread::usleep(250);
    }
    if (result.AnnouncedMs >= 0) {
        socket.write(ActivateRequest);
        socket.waitForBytesWritten(AnswerTimeoutMs);
        if (socket.waitForReadyRead(AnswerTimeoutMs))
            result.AnsweredMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        result.PeakMiB = PeakResidentMiB(program.processId());
        socket.abort();
    }
    program.kill();
    program.waitForFinished(StartTimeoutMs);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Stored rows."),
                                        QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Timed starts."),
                                        QStringLiteral("R"), QStringLiteral("7"));
    const QCommandLineOption historyOption(QStringLiteral("history"),
                                           QStringLiteral("History results, the list empty."),
                                           QStringLiteral("H"), QStringLiteral("0"));
    parser.addOptions({rowsOption, historyOption, runsOption});
    parser.process(app);
    const int rows = parser.value(rowsOption).toInt();
    const int runs = parser.value(runsOption).toInt();
    const int history = parser.value(historyOption).toInt();

    TReportingDialogService dialogs;
    QTemporaryDir temporary;
    QDir dir(temporary.path());
    try {
        if (history > 0)
            dir.setPath(RealHistoryFolder(history));
        else
            PrepareAppFolder(dir.path(), rows);
    } catch (const std::exception& e) {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
    const QString executable = dir.filePath(QStringLiteral("telvo"));
    if (!CopyFile(BuildDir() + QStringLiteral("/src/app/telvo"), executable) ||
        !CopyFile(BuildDir() + QStringLiteral("/tools/make-images/Image/VexaLogo.ico"),
                  dir.filePath(QStringLiteral("Image/VexaLogo.ico"))))
        return Fail(QStringLiteral("cannot lay out the application folder"));
    // A caption no other window on this machine has.
    const QString title = QStringLiteral("Window start bench %1").arg(::getpid());
    {
        TProfileFile ini(dir.filePath(QLatin1String(SettingsFileName)));
        if (!ini.WriteString(QStringLiteral("APPEARANCE"), QStringLiteral("Title"), title))
            return Fail(QStringLiteral("cannot write the settings file"));
    }
    const QString beacon = BeaconName(title);

    // The first start fills the file cache and is not counted.
    QList<double> announced;
    QList<double> answered;
    QList<double> peaks;
    for (int run = 0; run <= runs; ++run) {
        const TStart start = TimeOneStart(executable, beacon);
        if (start.AnnouncedMs < 0 || start.AnsweredMs < 0)
            return Fail(QStringLiteral("the window never showed (start %1)").arg(run));
        if (run == 0)
            continue;
        announced.append(start.AnnouncedMs);
        answered.append(start.AnsweredMs);
        peaks.append(start.PeakMiB);
    }
    std::printf("{\"rows\": %d, \"history\": %d, \"runs\": %d, \"announced_median_ms\": %.1f, "
                "\"shown_median_ms\": %.1f, \"shown_max_ms\": %.1f, \"peak_median_MiB\": %.1f}\n",
                rows, history, runs, Percentile(announced, 0.5), Percentile(answered, 0.5),
                Percentile(answered, 1.0), Percentile(peaks, 0.5));
    return 0;
}

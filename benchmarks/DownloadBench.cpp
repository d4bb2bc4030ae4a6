// telvo-bench-download [--records N] [--seed S]
//
// One real download: the simulated meter at line pace on a pseudo-terminal,
// the meter component with its threads, its messages on this process's
// event loop. Prints how long the transfer took from the start command to
// its end, beside the wire time of the bytes the meter sent (9600 baud 8N1:
// 960 bytes a second).

#include "BenchSupport.h"
#include "PostedMessage.h"
#include "UnitHBMeter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Given to both the simulator and the meter, which have to meet on the same port.
constexpr int Port = 5;
constexpr double LineBytesPerSecond = 960.0;
constexpr int StartWaitMs = 10000;

// The window the download messages go to.
class TDownloadWatcher : public QObject {
public:
    explicit TDownloadWatcher(CHBMeter& meter) : Meter(meter) {}
    int Records = 0;
    int Ends = 0;

protected:
    bool event(QEvent* e) override {
        switch (static_cast<int>(e->type())) {
        case WM_RECORDSREADY: {
            QByteArray d, t, m, s, c, k;
            // One message can stand for several records, so the queue is emptied each time. The
            // fields are thrown away, as only the number of records counts here.
            while (Meter.RecordQuery->Pop(d, t, m, s, c, k))
                ++Records;
            return true;
        }
        case WM_TRANSFERDONE:
            ++Ends;
            // Leaves the event loop in main with 0, which tells a finished transfer from the
            // timeout's 1.
            QCoreApplication::exit(0);
            return true;
        default:
            return QObject::event(e);
        }
    }

private:
    CHBMeter& Meter;
};

int Fail(const QString& message) {
    std::fprintf(stderr, "telvo-bench-download: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption recordsOption(QStringLiteral("records"), QStringLiteral("Records."),
                                           QStringLiteral("N"), QStringLiteral("500"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed."),
                                        QStringLiteral("S"), QStringLiteral("1"));
    parser.addOptions({recordsOption, seedOption});
    parser.process(app);
    const int records = parser.value(recordsOption).toInt();
    const std::uint32_t seed = parser.value(seedOption).toUInt();

    QTemporaryDir dir;
    // The simulator is handed this folder by its --app option, so the folder must be there before
    // the process starts.
    QDir().mkpath(dir.filePath(QStringLiteral("VEXADATA/Data")));
    UseAppFolder(dir.path());

    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(BuildDir() + QStringLiteral("/tools/meter-sim/telvo-meter-sim"),
                    {QStringLiteral("--app"), dir.path(), QStringLiteral("--com"),
                     QString::number(Port), QStringLiteral("--records"), QString::number(records),
                     QStringLiteral("--seed"), QString::number(seed), QStringLiteral("--pace"),
                     QStringLiteral("line"), QStringLiteral("--once")});
    // The first line of output is the sign that the simulator is ready; the meter must not start
    // before it.
    if (!simulator.waitForReadyRead(StartWaitMs) || !simulator.canReadLine())
        return Fail(QStringLiteral("the simulator did not start"));
    simulator.readLine();

    const qsizetype bytes = MeterTransfer(records, seed).size();
    // Count and seed are those given to the simulator. 48,000 bytes, for example, make 50 s, and
    // the timeout below then strikes after 110 s.
    const double wire = static_cast<double>(bytes) / LineBytesPerSecond;

    CHBMeter meter;
    TDownloadWatcher watcher(meter);
    meter.SetCommParams(Port, 9600, TParity::None, TByteSize::_8, TStopBits::_1);
    // Set before reading starts, so that no message of the transfer is missed.
    meter.NotifyHandle = &watcher;
    // Far beyond any sane transfer: a hang ends the run as a failure.
    QTimer::singleShot(static_cast<int>(wire * 1000) + 60000, &app,
                       [] { QCoreApplication::exit(1); });
    QElapsedTimer clock;
    // Started ahead of StartReading, so the start command's own time is part of the result.
    clock.start();
    try {
        meter.StartReading(true);
    } catch (const std::exception& e) {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
    const int code = app.exec();
    // Read before the simulator is stopped, since waiting for its exit may take up to 5 s that do
    // not belong to the transfer.
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    simulator.terminate();
    simulator.waitForFinished(5000);
    // A timeout, or a number of end messages other than one, is a failure and prints no figures.
    if (code != 0 || watcher.Ends != 1)
        return Fail(QStringLiteral("the transfer never ended"));
    std::printf("{\"records\": %d, \"expected\": %d, \"bytes\": %lld, \"wire_s\": %.3f, "
                "\"elapsed_s\": %.3f, \"excess_s\": %.3f}\n",
                watcher.Records, records, static_cast<long long>(bytes), wire, elapsed,
                elapsed - wire);
    // Lost or surplus records still get their figures printed, but the exit code reports them.
    return watcher.Records == records ? 0 : 1;
}

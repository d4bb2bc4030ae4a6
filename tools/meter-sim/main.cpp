// telvo-meter-sim: a simulated cholesterol meter on a pseudo-terminal.
//
//   telvo-meter-sim --app DIR --com N [--records K] [--input FILE]
//                   [--pace line|none] [--baud B] [--stop-after BYTES]
//                   [--once] [--seed S]
//
// Links DIR/VEXADATA/Ports/COM<N> to the pseudo-terminal, prints the device
// path, and answers each start command with a transfer: K generated records
// or the bytes of FILE, at B baud (9600 unless given). With --stop-after the
// meter falls silent after that many bytes of a transfer and holds the line,
// as a meter that stops answering does. Ends on SIGINT/SIGTERM (its end of
// the line closes, as an unplugged meter's does), or with --once after one
// transfer once the application has closed the port, and removes the link.

#include "PseudoTerminal.h"
#include "RecordGenerator.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// 8 data bits, no parity, one stop bit: ten bits per byte.
constexpr double BitsPerByte = 10.0;
constexpr int DefaultBaud = 9600;
constexpr int DefaultRecords = 20;
constexpr std::uint32_t DefaultSeed = 1;
constexpr int ListenPollMs = 100;
constexpr int MaxComPort = 255;
// The application lets go of the port five seconds after the last byte.
constexpr int ReleaseTimeoutMs = 30000;
const QByteArray StartCommand("\x26\x45\x65\x20\x20\x06\x01\x16\x0D", 9);

// Set by the signal handler and polled by each waiting loop, including those in TPseudoTerminal,
// which get it by reference. It is volatile so that the loops read it afresh each time.
volatile bool StopRequested = false;

// Does no more than set the flag, since very little is allowed inside a signal handler; the loops
// then end and main removes the link.
void RequestStop(int) {
    StopRequested = true;
}

void InstallStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// Sends one transfer; at line pace each line leaves when the line would have
// carried the bytes before it. No pace: bytesPerSecond 0.
bool SendTransfer(TPseudoTerminal& line, const QByteArray& bytes, double bytesPerSecond) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', sent);
        end = end < 0 ? bytes.size() : end + 1;
        if (!line.Write(bytes.mid(sent, end - sent), StopRequested))
            return false;
        sent = end;
        if (bytesPerSecond > 0) {
            const auto due = start + std::chrono::microseconds(
                                         static_cast<long long>(sent * 1e6 / bytesPerSecond));
            while (!StopRequested && Clock::now() < due)
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(50)));
        }
    }
    return !StopRequested;
}

int Fail(const QString& message) {
    std::fprintf(stderr, "telvo-meter-sim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("telvo-meter-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated cholesterol meter on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption appOption(QStringLiteral("app"),
                                       QStringLiteral("Application folder (holds VEXADATA)."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption comOption(QStringLiteral("com"), QStringLiteral("COM port number."),
                                       QStringLiteral("N"));
    const QCommandLineOption recordsOption(QStringLiteral("records"),
                                           QStringLiteral("Generated records per transfer."),
                                           QStringLiteral("K"), QString::number(DefaultRecords));
    const QCommandLineOption inputOption(QStringLiteral("input"),
                                         QStringLiteral("Send this file's bytes instead."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption paceOption(QStringLiteral("pace"),
                                        QStringLiteral("line (9600 baud, default) or none."),
                                        QStringLiteral("PACE"), QStringLiteral("line"));
    const QCommandLineOption baudOption(QStringLiteral("baud"),
                                        QStringLiteral("Line speed of the line pace."),
                                        QStringLiteral("B"), QString::number(DefaultBaud));
    const QCommandLineOption stopAfterOption(
        QStringLiteral("stop-after"),
        QStringLiteral("Fall silent after this many bytes of a transfer."),
        QStringLiteral("BYTES"));
    const QCommandLineOption onceOption(
        QStringLiteral("once"),
        QStringLiteral("Exit after one transfer, once the port is closed."));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Seed of the generated records."),
                                        QStringLiteral("S"), QString::number(DefaultSeed));
    parser.addOptions({appOption, comOption, recordsOption, inputOption, paceOption, baudOption,
                       stopAfterOption, onceOption, seedOption});
    parser.process(app);

    if (!parser.isSet(appOption) || !parser.isSet(comOption))
        return Fail(QStringLiteral("--app and --com are required"));
    bool ok = false;
    const int com = parser.value(comOption).toInt(&ok);
    if (!ok || com < 1 || com > MaxComPort)
        return Fail(QStringLiteral("--com must be 1 to %1").arg(MaxComPort));
    const int records = parser.value(recordsOption).toInt(&ok);
    if (!ok || records < 0)
        return Fail(QStringLiteral("--records must be a number of records"));
    const std::uint32_t seed = parser.value(seedOption).toUInt(&ok);
    if (!ok)
        return Fail(QStringLiteral("--seed must be a number"));
    const QString pace = parser.value(paceOption);
    if (pace != QLatin1String("line") && pace != QLatin1String("none"))
        return Fail(QStringLiteral("--pace must be line or none"));
    const int baud = parser.value(baudOption).toInt(&ok);
    if (!ok || baud <= 0)
        return Fail(QStringLiteral("--baud must be a line speed"));
    const double bytesPerSecond = pace == QLatin1String("line") ? baud / BitsPerByte : 0.0;
    qsizetype stopAfter = -1;
    if (parser.isSet(stopAfterOption)) {
        stopAfter = parser.value(stopAfterOption).toLongLong(&ok);
        if (!ok || stopAfter < 0)
            return Fail(QStringLiteral("--stop-after must be a number of bytes"));
    }

    QByteArray transfer;
    if (parser.isSet(inputOption)) {
        QFile input(parser.value(inputOption));
        if (!input.open(QIODevice::ReadOnly))
            return Fail(input.fileName() + QStringLiteral(": ") + input.errorString());
        transfer = input.readAll();
    } else {
        transfer = GenerateRecords(records, seed);
    }
    if (stopAfter >= 0)
        transfer.truncate(stopAfter);

    InstallStopHandlers();
    try {
        TPseudoTerminal line;
        const QString ports =
            QDir(parser.value(appOption)).filePath(QStringLiteral("VEXADATA/Ports"));
        const QString link = ports + QStringLiteral("/COM") + QString::number(com);
        if (!QDir().mkpath(ports))
            return Fail(QStringLiteral("cannot create ") + ports);
        if (QFileInfo(link).isSymLink())
            QFile::remove(link);
        if (!QFile::link(line.DevicePath(), link))
            return Fail(QStringLiteral("cannot create the link ") + link);

        std::printf("%s\n", qPrintable(line.DevicePath()));
        std::fflush(stdout);

        QByteArray heard;
        while (!StopRequested) {
            heard += line.Read(ListenPollMs);
            const qsizetype at = heard.indexOf(StartCommand);
            if (at < 0) {
                heard = heard.right(StartCommand.size() - 1);
                continue;
            }
            heard.remove(0, at + StartCommand.size());
            if (!SendTransfer(line, transfer, bytesPerSecond))
                break;
            if (parser.isSet(onceOption)) {
                line.WaitReleased(ReleaseTimeoutMs, StopRequested);
                break;
            }
        }
        QFile::remove(link);
    } catch (const std::exception& e) {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}

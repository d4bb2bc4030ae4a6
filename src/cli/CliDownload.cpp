// The commands that reach the meter or list what a script completes:
// --download, --list-ports and --list-people.
#include "Backup.h"
#include "CliSupport.h"
#include "CommandLine.h"
#include "DataModule.h"
#include "DialogService.h"
#include "DownloadSession.h"
#include "Exception.h"
#include "HistoryStore.h"
#include "JobTitles.h"
#include "PersonStore.h"
#include "PortDiscovery.h"
#include "PostedMessage.h"
#include "Settings.h"
#include "SqlConnection.h"
#include "StartUp.h"
#include "Translation.h"
#include "UnitHBMeter.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString YesFlag = QStringLiteral("--yes");
constexpr std::uint32_t MeterBaudRate = 9600;

TComPortEnumerator& PortEnumerator() {
    static TComPortEnumerator enumerator;
    return enumerator;
}

void EnumeratePorts(QStringList& names) {
    if (PortEnumerator())
        PortEnumerator()(names);
    else
        EnumComPorts(names);
}

std::atomic<bool> InterruptAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void NoteInterruptAsked(int) {
    InterruptAsked.store(true);
}

// Ctrl+C does not end a transfer, as the window does not close during
// one: the meter's results would be cut off half-way. The transfer ends
// by itself once the meter is silent; each Ctrl+C meanwhile says so.
class TInterruptWaits {
public:
    explicit TInterruptWaits(QTextStream& err) {
        InterruptAsked.store(false);
        struct sigaction action = {};
        action.sa_handler = NoteInterruptAsked;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &Previous);
        QObject::connect(&Poll, &QTimer::timeout, [&err] {
            if (InterruptAsked.exchange(false))
                err << Qt::endl
                    << TranslateText(QStringLiteral(
                           "The meter is being read. Wait until the download has ended."))
                    << Qt::endl;
        });
        Poll.start(100);
    }
    ~TInterruptWaits() { sigaction(SIGINT, &Previous, nullptr); }
    TInterruptWaits(const TInterruptWaits&) = delete;
    TInterruptWaits& operator=(const TInterruptWaits&) = delete;

private:
    struct sigaction Previous = {};
    QTimer Poll;
};

QString Joined(QString text) {
    return text.replace(CRLF, QStringLiteral(" "));
}

// The boxes of the download on this command line: its question answered
// by --yes or by the user at the terminal, and refused without either; its
// last information box kept, since it is the command's result; the other
// boxes as lines on standard error.
class TDownloadDialogs final : public IDialogService {
public:
    explicit TDownloadDialogs(TCliRun& run)
        : Run(run), Yes(run.Values.contains(YesFlag)), Terminal(InputTerminal(run.In)) {}

    int MessageBox(const TMessageBox& box) override {
        if (box.Buttons == TMsgButtons::YesNo)
            return Answer(box.Text);
        if (box.Buttons != TMsgButtons::Ok)
            throw Exception(
                TranslateText(QStringLiteral("A question the command line cannot answer: %1"))
                    .arg(Joined(box.Text)));
        if (box.Icon == TMsgIcon::Information) {
            Information = box.Text;
            return IDOK;
        }
        Run.Err << Joined(box.Text) << Qt::endl;
        return IDOK;
    }

    // The text of the last information box; empty when none came.
    QString Information;

private:
    int Answer(const QString& question) {
        if (Yes)
            return IDYES;
        if (!Terminal)
            throw Exception(
                TranslateText(QStringLiteral("A question the command line cannot answer without a "
                                             "terminal: %1 Give --yes to answer Yes."))
                    .arg(Joined(question)));
        Run.Err << Joined(question) << QStringLiteral(" [y/N] ") << Qt::flush;
        QByteArray line(64, '\0');
        line.truncate(std::max<qint64>(Run.In.readLine(line.data(), line.size()), 0));
        const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
        return answer == QLatin1String("y") || answer == QLatin1String("yes") ? IDYES : IDNO;
    }

    TCliRun& Run;
    bool Yes;
    std::optional<int> Terminal;
};

class TDialogsReplaced {
public:
    explicit TDialogsReplaced(IDialogService* service) : Old(SetDialogService(service)) {}
    ~TDialogsReplaced() { SetDialogService(Old); }
    TDialogsReplaced(const TDialogsReplaced&) = delete;
    TDialogsReplaced& operator=(const TDialogsReplaced&) = delete;

private:
    IDialogService* Old;
};

// What the window is to a download, without a window: the meter's
// messages come here, the progress text goes to a terminal's standard
// error, the history's figures are counted and the copy after a download
// is kept as the window keeps it.
class TCommandDownload final : public QObject, public TDownloadHost {
public:
    TCommandDownload(CHBMeter& meter, THistoryTally& tally, TCliRun& run)
        : Meter(meter), Tally(tally), Run(run), OnTerminal(::isatty(STDERR_FILENO) == 1) {}

    TDownloadSession* Session = nullptr;
    QEventLoop Loop;
    bool Finished = false;
    QString CopyFailure;

    CHBMeter* DownloadMeter() override { return &Meter; }
    QObject* DownloadMessageTarget() override { return this; }
    void SetPanelText(int panel, const QString& text) override {
        // A script reading standard error gets the command's lines alone.
        if (panel != 0 || !OnTerminal)
            return;
        std::fprintf(stderr, "\r%s\033[K", Joined(text).toLocal8Bit().constData());
        std::fflush(stderr);
        LineShown = !text.isEmpty();
    }
    void SetMenuState(bool /*enabled*/) override {}
    void DownloadStarted() override { Tally = {}; }
    void DownloadFinished() override {
        Finished = true;
        Loop.quit();
    }
    int NotAssignedInDownload() const override { return Tally.NotAssigned; }
    QString KeepAutomaticCopy() override {
        if (Tally.New <= 0 || DM->PendingResults() > 0)
            return {};
        try {
            RunJob(JobTitle::AutomaticCopy(), TJobUnit::Bytes, [](TJobContext& context) {
                MakeAutomaticCopy(DataFolder(), QDateTime::currentDateTime(), context.Progress());
            });
        } catch (const std::exception& e) {
            CopyFailure = TranslateText(QStringLiteral("The copy of the database kept after each "
                                                       "download could not be made.")) +
                          u' ' + ExceptionMessage(e);
        }
        return CopyFailure;
    }
    // The progress line ends before the command's own line.
    void EndProgressLine() {
        if (LineShown)
            std::fputs("\r\033[K", stderr);
        LineShown = false;
    }

protected:
    bool event(QEvent* event) override {
        if (!Session)
            return QObject::event(event);
        // Cast only once the type says it is one of the meter's messages.
        const auto message = [event]() -> TMessageEvent& {
            return static_cast<TMessageEvent&>(*event);
        };
        switch (static_cast<int>(event->type())) {
        case WM_PROGRESS:
            RunProtected([&] { Session->Progress(message()); });
            return true;
        case WM_RECORDSREADY:
            RunProtected([&] { Session->RecordsReady(message()); });
            return true;
        case WM_TRANSFERDONE:
            RunProtected([&] { Session->TransferDone(message()); });
            // An end that failed half-way ends the command all the same.
            Finished = true;
            Loop.quit();
            return true;
        default:
            return QObject::event(event);
        }
    }

private:
    CHBMeter& Meter;
    THistoryTally& Tally;
    TCliRun& Run;
    bool OnTerminal;
    bool LineShown = false;
};

} // namespace

void SetCommandPortEnumerator(TComPortEnumerator enumerator) {
    PortEnumerator() = std::move(enumerator);
}

int ListPorts(TCliRun& run) {
    QStringList names;
    EnumeratePorts(names);
    for (const QString& name : names)
        run.Out << name << Qt::endl;
    if (names.isEmpty())
        run.Err << TranslateText(QStringLiteral("No serial port was found")) << Qt::endl;
    return ExitOk;
}

int ListPeople(TCliRun& run) {
    TSqlConnection connection;
    OpenForReading(connection);
    const std::vector<TPatient> persons = TPersonStore(connection).Persons();
    for (const TPatient& person : persons)
        run.Out << PersonLabel(person, persons) << Qt::endl;
    return ExitOk;
}

int Download(TCliRun& run) {
    RequireDatabase();
    // Refused, with the reason, while the window or another command has
    // the database: the data module below would only tell it in a box.
    {
        TSqlConnection probe;
        OpenForWriting(probe);
    }
    TDownloadDialogs dialogs(run);
    const TDialogsReplaced installed(&dialogs);
    TDM dm;
    if (!dm.adoConn.Connected())
        throw Exception(TranslateText(QStringLiteral("Cannot open the database %1"))
                            .arg(TDM::DatabaseFilePath()));
    ClearApplicationEndRequest();
    THistoryTally tally;
    dm.AfterBatchWritten = HistoryBatchStep(tally);

    // The meter as the window sets it up at its start: the port of the
    // settings, then the one port discovery finds.
    CHBMeter meter(nullptr);
    meter.SetCommParams(GlobalOption.CommOption.Port, MeterBaudRate, TParity::None, TByteSize::_8,
                        TStopBits::_1);
    QueryUSBComm(meter, PortEnumerator());

    TCommandDownload host(meter, tally, run);
    TDownloadSession session(host);
    host.Session = &session;
    session.Start();
    if (!session.Downloading) {
        host.EndProgressLine();
        if (dialogs.Information.isEmpty())
            throw Exception(
                TranslateText(QStringLiteral("Cancelled: nothing was written or changed")));
        throw Exception(Joined(dialogs.Information));
    }
    if (!host.Finished) {
        const TInterruptWaits interrupt(run.Err);
        host.Loop.exec();
    }
    host.EndProgressLine();
    dm.AfterBatchWritten = nullptr;

    const QString text = Joined(dialogs.Information);
    if (!session.LastTransferWhole || !host.CopyFailure.isEmpty() || text.isEmpty())
        throw Exception(text.isEmpty() ? TranslateText(QStringLiteral("The download failed"))
                                       : text);
    run.Out << text << QStringLiteral("; ")
            << TranslateText(QStringLiteral("Last download: %1 new, %2 already in the history"))
                   .arg(tally.New)
                   .arg(tally.Known)
            << Qt::endl;
    return ExitOk;
}

// The passphrase asked on a terminal, as a user at a shell meets it: the
// real program with standard input and standard error on a pseudo-terminal
// that the test types into. A prompt, no echo, twice for a new backup and
// once for a restore; two that differ write nothing.
#include "CommandLine.h"
#include "ProgramFolder.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const QByteArray Typed = "a long passphrase";

// A terminal whose far end the test holds: what the program writes to it
// comes out there, and what the test writes there is typed.
class TTerminal {
public:
    TTerminal() {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
            return;
        Device = QString::fromLocal8Bit(::ptsname(Master));
        ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
        // Held open so the line keeps its settings between the two
        // programs' uses of it.
        Slave = ::open(Device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    }
    ~TTerminal() {
        if (Slave >= 0)
            ::close(Slave);
        if (Master >= 0)
            ::close(Master);
    }
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    bool Valid() const { return Slave >= 0; }
    QString DevicePath() const { return Device; }

    // Reads what the program wrote until `text` came (true) or the time
    // is up; everything read is kept in Shown.
    bool WaitFor(const QByteArray& text, const QProcess& process, int timeoutMs = 30000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!Shown.mid(Seen).contains(text)) {
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
                return Drain(), Shown.mid(Seen).contains(text);
            if (!Drain())
                QThread::msleep(10);
        }
        Seen = Shown.indexOf(text, Seen) + text.size();
        return true;
    }
    void Type(const QByteArray& line) const {
        const QByteArray bytes = line + '\n';
        [[maybe_unused]] const ssize_t n = ::write(Master, bytes.constData(), bytes.size());
    }
    // Takes what is waiting; true when there was some.
    bool Drain() {
        char buffer[512];
        bool any = false;
        for (;;) {
            const ssize_t n = ::read(Master, buffer, sizeof buffer);
            if (n <= 0)
                return any;
            Shown.append(buffer, n);
            any = true;
        }
    }

    void Clear() {
        Shown.clear();
        Seen = 0;
    }

    QByteArray Shown;

private:
    int Master = -1;
    int Slave = -1;
    qsizetype Seen = 0;
    QString Device;
};

class PassphrasePrompt : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.Valid());
        ASSERT_TRUE(Terminal.Valid());
    }
    void Start(const QStringList& arguments) {
        Program.setProcessEnvironment(TProgramFolder::WithoutDisplay());
        Program.setWorkingDirectory(Folder.Dir());
        Program.setStandardInputFile(Terminal.DevicePath());
        Program.setStandardErrorFile(Terminal.DevicePath());
        Program.start(Folder.Program(), arguments);
        ASSERT_TRUE(Program.waitForStarted(10000));
    }
    int Finish() {
        if (!Program.waitForFinished(60000))
            return -1;
        Terminal.Drain();
        return Program.exitCode();
    }
    TProgramFolder Folder;
    TTerminal Terminal;
    QProcess Program;
};

TEST_F(PassphrasePrompt, NewBackupAsksTwiceWithoutEchoThenRestoreAsksOnce) {
    Start({QStringLiteral("--backup"), QStringLiteral("kept.telvobackup")});
    ASSERT_TRUE(Terminal.WaitFor("Passphrase: ", Program)) << Terminal.Shown.constData();
    Terminal.Type(Typed);
    ASSERT_TRUE(Terminal.WaitFor("The same passphrase again: ", Program))
        << Terminal.Shown.constData();
    Terminal.Type(Typed);
    EXPECT_EQ(Finish(), ExitOk) << Terminal.Shown.constData();
    EXPECT_FALSE(Terminal.Shown.contains(Typed)) << Terminal.Shown.constData();
    EXPECT_EQ(Terminal.Shown.count("Passphrase:"), 1);
    EXPECT_TRUE(QFileInfo(Folder.Path(QStringLiteral("kept.telvobackup"))).size() > 0);

    // The same passphrase opens it: asked once, and the typing unseen.
    Terminal.Clear();
    Program.close();
    Start({QStringLiteral("--restore"), QStringLiteral("kept.telvobackup")});
    ASSERT_TRUE(Terminal.WaitFor("Passphrase: ", Program)) << Terminal.Shown.constData();
    Terminal.Type(Typed);
    EXPECT_EQ(Finish(), ExitOk) << Terminal.Shown.constData();
    EXPECT_TRUE(Program.readAllStandardOutput().startsWith("Restored: "));
    EXPECT_FALSE(Terminal.Shown.contains("again")) << Terminal.Shown.constData();
    EXPECT_FALSE(Terminal.Shown.contains(Typed)) << Terminal.Shown.constData();
}

TEST_F(PassphrasePrompt, TwoThatDifferWriteNoBackup) {
    Start({QStringLiteral("--backup"), QStringLiteral("never.telvobackup")});
    ASSERT_TRUE(Terminal.WaitFor("Passphrase: ", Program)) << Terminal.Shown.constData();
    Terminal.Type(Typed);
    ASSERT_TRUE(Terminal.WaitFor("again: ", Program)) << Terminal.Shown.constData();
    Terminal.Type("a long passphrasf");
    EXPECT_EQ(Finish(), ExitFailure);
    EXPECT_TRUE(Terminal.Shown.contains("telvo: The two passphrases differ; nothing was written"))
        << Terminal.Shown.constData();
    EXPECT_FALSE(QFileInfo::exists(Folder.Path(QStringLiteral("never.telvobackup"))));
    EXPECT_TRUE(Program.readAllStandardOutput().isEmpty());
}

} // namespace

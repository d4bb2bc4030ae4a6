// The passphrase asked on a terminal, as a user at a shell meets it: the
// real program with standard input and standard error on a pseudo-terminal
// that the test types into. A prompt, no echo, twice for a new backup and
// once for a restore; two that differ write nothing.
#include "CommandLine.h"
#include "ProgramFolder.h"
#include "TestTerminal.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

const QByteArray Typed = "a long passphrase";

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
    TTestTerminal Terminal;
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

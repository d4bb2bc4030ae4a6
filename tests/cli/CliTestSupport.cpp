/*
 * Runs a command line in this process, with a buffer and two strings in place of the standard
 * streams, and checks a failed run's status and its single error line.
 */
#include "CliTestSupport.h"

#include "BackupTestSupport.h"

#include <QBuffer>
#include <QTextStream>

TRun RunCommands(const std::vector<TCliCommand>& commands, const QStringList& arguments,
                 const QByteArray& input) {
    TRun run;
    QTextStream out(&run.Out);
    QTextStream err(&run.Err);
    QByteArray bytes = input;
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    run.Status =
        RunCommandLine(commands, QStringList{QStringLiteral("telvo")} + arguments, out, err, in);
    return run;
}

void CommandLine::SetUp() {
    FillDatabase(Folder);
}

QByteArray CommandLine::Database() const {
    return Folder.App.ReadFile(QStringLiteral("VEXADATA/Data/TELVIOData1.dat"));
}

void ExpectOneLineOfFailure(const TRun& run, int status, const char* says) {
    EXPECT_EQ(run.Status, status);
    // One line feed, and that at the very end, means a single finished line; a second line or an
    // unfinished one fails.
    EXPECT_EQ(run.Err.count(u'\n'), 1) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.endsWith(u'\n'));
    EXPECT_TRUE(run.Err.contains(QString::fromUtf8(says))) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
}

// What a command refuses and the reason it gives: files that never end,
// data it may not write (the folder cannot be written, another command has
// them), and a question nobody is there to answer.
#include "CaseName.h"
#include "CliTestSupport.h"
#include "DatabasePassword.h"
#include "DialogService.h"
#include "MessageBoxes.h"
#include "PlantedFile.h"
#include "ReadOnlyFolder.h"
#include "SqlConnection.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray LabCsv = "date;time;cholesterol;cholesterol_unit;meter_type;serial_number\r\n"
                          "2021-01-02;09:00;5,4;mmol/L;Lab;\r\n";

// --- Files that never end -----------------------------------------------------

// What is put where the file to import should be; the path to name.
enum class TSpecial { DevZero, FifoWithoutWriter, FifoWithWriter, Folder };

struct TSpecialCase {
    const char* Name;
    TSpecial What;
    const char* Says;
};

void PrintTo(const TSpecialCase& c, std::ostream* os) {
    *os << c.Name;
}

class SpecialFile : public CommandLine, public testing::WithParamInterface<TSpecialCase> {};

TEST_P(SpecialFile, IsRefusedBeforeItIsReadWithOneLine) {
    const QString fifo = Path("results.csv");
    QString path = fifo;
    std::thread writer;
    switch (GetParam().What) {
    case TSpecial::DevZero:
        path = QStringLiteral("/dev/zero");
        break;
    case TSpecial::FifoWithoutWriter:
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        break;
    case TSpecial::FifoWithWriter:
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Writes a whole file once a reader comes, then goes away.
        writer = std::thread([fifo] {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
            if (fd < 0)
                return;
            [[maybe_unused]] const ssize_t n = ::write(fd, LabCsv.constData(), LabCsv.size());
            ::close(fd);
        });
        break;
    case TSpecial::Folder:
        ASSERT_TRUE(QDir().mkpath(fifo));
        break;
    }
    const QByteArray database = Database();
    TRun run;
    const std::function<void()> import = [&] { run = Run({QStringLiteral("--import-csv"), path}); };
    EXPECT_TRUE(ReturnsWithoutWaitingOn(fifo, import, 5000));
    if (writer.joinable()) {
        // A writer still waiting for its reader is let go.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (reader >= 0)
            ::close(reader);
    }
    ExpectOneLineOfFailure(run, ExitFailure, GetParam().Says);
    EXPECT_TRUE(run.Err.contains(path)) << run.Err.toStdString();
    EXPECT_EQ(Database(), database);
}

INSTANTIATE_TEST_SUITE_P(
    Import, SpecialFile,
    testing::Values(
        TSpecialCase{"DevZero", TSpecial::DevZero, "it is not a regular file"},
        TSpecialCase{"FifoWithoutWriter", TSpecial::FifoWithoutWriter, "it is not a regular file"},
        TSpecialCase{"FifoWithWriter", TSpecial::FifoWithWriter, "it is not a regular file"},
        TSpecialCase{"Folder", TSpecial::Folder, "it is a folder"}),
    TCaseName());

// --- Data the command may not write -------------------------------------------

// The commands that write the data, each with what it reads first.
class WritingCommands : public CommandLine {
protected:
    void SetUp() override {
        CommandLine::SetUp();
        Folder.App.WriteFile(QStringLiteral("lab.csv"), LabCsv);
        ASSERT_EQ(Run({QStringLiteral("--backup"), Path("b.telvobackup")}).Status, ExitOk);
    }
    std::vector<QStringList> Writers() const {
        return {{QStringLiteral("--import-csv"), Path("lab.csv")},
                {QStringLiteral("--recover-log")},
                {QStringLiteral("--restore"), Path("b.telvobackup")}};
    }
};

TEST_F(WritingCommands, AReadOnlyDataFolderIsNamedAsTheReasonAndExportsStillWork) {
    const QByteArray database = Database();
    const TReadOnlyFolder readOnly(Folder.DataFolder());
    if (!readOnly.Failure().isEmpty())
        GTEST_SKIP() << readOnly.Failure().toStdString();
    const QByteArray says =
        QStringLiteral("The data folder %1 cannot be written").arg(Folder.DataFolder()).toUtf8();
    for (const QStringList& command : Writers())
        ExpectOneLineOfFailure(Run(command), ExitFailure, says.constData());
    const TRun csv = Run({QStringLiteral("--export-csv"), Path("r.csv")});
    EXPECT_EQ(csv.Status, ExitOk) << csv.Err.toStdString();
    EXPECT_EQ(Folder.App.ReadFile(QStringLiteral("r.csv")).count('\n'), 4);
    EXPECT_EQ(Database(), database);
}

// A command that runs while another command holds the data is told so,
// not sent to close a window that is not there.
TEST_F(WritingCommands, AnotherCommandHoldingTheDataIsNamedAsTheReason) {
    const QByteArray database = Database();
    std::vector<TRun> refused;
    const std::vector<TCliCommand> holding{
        {QStringLiteral("--hold"),
         QStringLiteral("--hold"),
         QString(),
         0,
         0,
         {},
         true,
         [&](TCliRun&) {
             TSqlConnection held;
             held.Open(Folder.DatabasePath(), DatabasePassword(Folder.DataFolder()).toUtf8());
             for (const QStringList& command : Writers())
                 refused.push_back(Run(command));
             return ExitOk;
         }}};
    ASSERT_EQ(RunCommands(holding, {QStringLiteral("--hold")}).Status, ExitOk);
    ASSERT_EQ(refused.size(), Writers().size());
    for (const TRun& run : refused)
        ExpectOneLineOfFailure(run, ExitFailure,
                               "Another telvo command is using the data; try again");
    EXPECT_EQ(Database(), database);
}

// --- A question --------------------------------------------------------------

// Shared code that asks finds nobody to answer: the command fails with the
// question as its one line, and nothing the answer would have allowed is
// done.
TEST(CommandLineQuestion, IsAnErrorAndNeverAnsweredYes) {
    bool answeredYes = false;
    const std::vector<TCliCommand> asking{
        {QStringLiteral("--ask"),
         QStringLiteral("--ask"),
         QString(),
         0,
         0,
         {},
         false,
         [&](TCliRun&) {
             answeredYes = ShowQuestion(QStringLiteral("Replace every result?")) == IDYES;
             return ExitOk;
         }}};
    const TRun run = RunCommands(asking, {QStringLiteral("--ask")});
    ExpectOneLineOfFailure(run, ExitFailure, "Replace every result?");
    EXPECT_FALSE(answeredYes);
}

} // namespace

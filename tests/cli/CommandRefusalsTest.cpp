// What a command refuses and the reason it gives: files that never end.
#include "CaseName.h"
#include "CliTestSupport.h"
#include "PlantedFile.h"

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

} // namespace

// IsFileInUse on Linux: missing files are free; files that cannot be opened
// for writing, that someone holds a lock on, or that another process holds
// open for writing are in use.

#include "FileInUse.h"
#include "CaseName.h"
#include "FileLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr int ChildStartMs = 30000;

struct TLocalCase {
    const char* Name;
    // Prepares `path` inside `dir`; may return something to hold during the check.
    std::function<std::shared_ptr<void>(const QString& path)> Prepare;
    bool InUse;
};

void Create(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("workbook");
}

const TLocalCase LocalCases[] = {
    {"missing file", [](const QString&) { return std::shared_ptr<void>(); }, false},
    {"missing folder", [](const QString&) { return std::shared_ptr<void>(); }, false},
    {"closed file",
     [](const QString& path) {
         Create(path);
         return std::shared_ptr<void>();
     },
     false},
    {"read-only file",
     [](const QString& path) {
         Create(path);
         QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
         return std::shared_ptr<void>();
     },
     true},
    {"folder",
     [](const QString& path) {
         QDir().mkpath(path);
         return std::shared_ptr<void>();
     },
     true},
    {"locked by this process",
     [](const QString& path) {
         auto lock = std::make_shared<TExclusiveFileLock>();
         EXPECT_TRUE(lock->Acquire(path));
         return std::shared_ptr<void>(lock);
     },
     true},
    // Only other processes' open files count; the export holds none itself.
    {"open for writing by this process",
     [](const QString& path) {
         Create(path);
         auto file = std::make_shared<QFile>(path);
         EXPECT_TRUE(file->open(QIODevice::Append));
         return std::shared_ptr<void>(file);
     },
     false},
};

// Test names show the case's name, not its bytes.
void PrintTo(const TLocalCase& c, std::ostream* os) {
    *os << c.Name;
}

class FileInUseLocal : public ::testing::TestWithParam<TLocalCase> {};

TEST_P(FileInUseLocal, ReportsTheFileState) {
    QTemporaryDir dir;
    const bool missingFolder = std::string(GetParam().Name) == "missing folder";
    const QString path =
        dir.filePath(missingFolder ? QStringLiteral("none/x.xlsx") : QStringLiteral("x.xlsx"));
    const auto held = GetParam().Prepare(path);
    EXPECT_EQ(IsFileInUse(path), GetParam().InUse);
    // The probe changes nothing.
    if (QFileInfo(path).isFile() && GetParam().InUse == false) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("workbook"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileInUseLocal, ::testing::ValuesIn(LocalCases), TCaseName());

struct TChildCase {
    const char* Name;
    const char* Program;
    const char* Script; // gets the file as its first argument; prints "ready"
    bool InUse;
};

const TChildCase ChildCases[] = {
    {"open for writing", "/bin/sh", "exec 3>>\"$0\"; echo ready; exec sleep 60", true},
    {"open for reading and writing", "/bin/sh", "exec 3<>\"$0\"; echo ready; exec sleep 60", true},
    {"open for reading only", "/bin/sh", "exec 3<\"$0\"; echo ready; exec sleep 60", false},
    {"flock held", TELVO_PYTHON3,
     "import fcntl, sys, time\nf = open(sys.argv[1], 'rb')\nfcntl.flock(f, fcntl.LOCK_SH)\n"
     "print('ready', flush=True)\ntime.sleep(60)",
     true},
    {"fcntl record lock held", TELVO_PYTHON3,
     "import fcntl, sys, time\nf = open(sys.argv[1], 'rb')\nfcntl.lockf(f, fcntl.LOCK_SH)\n"
     "print('ready', flush=True)\ntime.sleep(60)",
     true},
};

// Test names show the case's name, not its bytes.
void PrintTo(const TChildCase& c, std::ostream* os) {
    *os << c.Name;
}

class FileInUseByChild : public ::testing::TestWithParam<TChildCase> {};

TEST_P(FileInUseByChild, IsSeenWhileTheOtherProcessHoldsTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.xlsx"));
    Create(path);
    QProcess child;
    // "sh -c script file" and "python3 -c script file" both see the file as
    // their first argument.
    child.start(QString::fromLatin1(GetParam().Program),
                {QStringLiteral("-c"), QString::fromLatin1(GetParam().Script), path});
    ASSERT_TRUE(child.waitForReadyRead(ChildStartMs)) << child.errorString().toStdString();
    ASSERT_TRUE(child.readAllStandardOutput().startsWith("ready"));
    EXPECT_EQ(IsFileInUse(path), GetParam().InUse);
    child.kill();
    child.waitForFinished(ChildStartMs);
    EXPECT_FALSE(IsFileInUse(path)) << "once the other process has ended";
}

INSTANTIATE_TEST_SUITE_P(Cases, FileInUseByChild, ::testing::ValuesIn(ChildCases), TCaseName());

} // namespace

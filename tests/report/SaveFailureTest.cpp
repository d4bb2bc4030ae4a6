/*
 * Puts two writers, one for CSV and one for PDF, through the same save scenarios, each wrapped as
 * a function from a path to a TSaveResult. A test starts from a fresh folder, sets up its
 * obstacle, calls the writer, then checks the reported status together with what is left on disk.
 * Listing the folder is what exposes a forgotten temporary file. Scenarios that need a read-only
 * folder or a mount are skipped where the system refuses them.
 */
#include "HistoryCsv.h"
#include "ReadOnlyFolder.h"
#include "ReportDocument.h"
#include "ReportFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads errno, so call it straight after the failing call, before another one overwrites it.
QString SystemError(const char* what) {
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

// A small file system of its own on the folder, filled up.
class TFullDisk {
public:
    explicit TFullDisk(const QString& folder) : Path(QFile::encodeName(folder)) {
        // The mount covers the folder, hiding files already in it until the unmount. A refusal,
        // such as for lack of privilege, is kept in Why so that the test can skip.
        if (::mount("telvo-report-disk", Path.constData(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
            Why = SystemError("tmpfs mount");
            return;
        }
        Mounted = true;
    }
    // The disk is local to the test body, so this runs before the fixture removes its temporary
    // folder. MNT_DETACH unmounts even while a file there is still open.
    ~TFullDisk() {
        if (Mounted)
            ::umount2(Path.constData(), MNT_DETACH);
    }
    void Fill() const {
        QFile filler(QFile::decodeName(Path) + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return;
        const QByteArray chunk(1024, 'x');
        // Flushing each 1024 bytes pushes them past QFile's own buffer, so the loop ends when the
        // file system itself refuses more.
        while (filler.write(chunk) == chunk.size() && filler.flush()) {
        }
    }
    QString Failure() const { return Why; }

private:
    QByteArray Path;
    QString Why;
    bool Mounted = false;
};

using TWriter = std::function<TSaveResult(const QString&)>;

struct TWriterCase {
    const char* Name;
    TWriter Write;
};

TSaveResult WriteCsv(const QString& file) {
    return HistoryCsv::WriteCsv(file, DailyHistory(300));
}

TSaveResult WritePdf(const QString& file) {
    TReportInput input;
    input.Records = DailyHistory(300);
    input.Statistics = HandStatistics(300);
    return Report::WriteReportPdf(file, input);
}

const QByteArray OldContent = "the report the doctor already has\n";

// Hidden names are included so that a temporary file starting with a dot counts too. Sorting makes
// the result comparable with a fixed list.
QStringList Entries(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    names.sort();
    return names;
}

class SaveFailureTest : public testing::TestWithParam<TWriterCase> {
protected:
    // Old is only a path here; tests that need the file write it themselves.
    void SetUp() override {
        Folder = Root.filePath(QStringLiteral("target"));
        ASSERT_TRUE(QDir().mkpath(Folder));
        Old = Folder + QStringLiteral("/old.out");
    }
    QTemporaryDir Root;
    QString Folder;
    QString Old;
};

} // namespace

TEST_P(SaveFailureTest, AReadOnlyFolderKeepsTheOldFileWhole) {
    ASSERT_TRUE(WriteFile(Old, OldContent));
    TReadOnlyFolder readOnly(Folder);
    if (!readOnly.Failure().isEmpty())
        GTEST_SKIP() << "cannot make a folder read-only here: " << readOnly.Failure().toStdString();
    const TSaveResult result = GetParam().Write(Old);
    EXPECT_EQ(result.Status, TSaveStatus::FolderNotWritable) << result.Detail.toStdString();
    EXPECT_EQ(ReadAll(Old), OldContent);
    EXPECT_EQ(Entries(Folder), QStringList{QStringLiteral("old.out")});
}

TEST_P(SaveFailureTest, AFullDiskKeepsTheOldFileWholeAndLeavesNoTemporaryFile) {
    TFullDisk disk(Folder);
    if (!disk.Failure().isEmpty())
        GTEST_SKIP() << "cannot mount a small file system here: " << disk.Failure().toStdString();
    // Written after the mount, which would otherwise hide it, and before the filling, which would
    // leave no room for it.
    ASSERT_TRUE(WriteFile(Old, OldContent));
    disk.Fill();
    const TSaveResult result = GetParam().Write(Old);
    EXPECT_EQ(result.Status, TSaveStatus::Failed);
    EXPECT_FALSE(result.Detail.isEmpty());
    EXPECT_EQ(ReadAll(Old), OldContent);
    EXPECT_EQ(Entries(Folder), (QStringList{QStringLiteral("filler"), QStringLiteral("old.out")}));
}

TEST_P(SaveFailureTest, ADirectoryInTheWayIsLeftAlone) {
    const QString directory = Folder + QStringLiteral("/report");
    ASSERT_TRUE(QDir().mkpath(directory));
    ASSERT_TRUE(WriteFile(directory + QStringLiteral("/inside.txt"), OldContent));
    const TSaveResult result = GetParam().Write(directory);
    EXPECT_EQ(result.Status, TSaveStatus::IsFolder);
    EXPECT_EQ(result.Detail, directory);
    EXPECT_EQ(ReadAll(directory + QStringLiteral("/inside.txt")), OldContent);
    EXPECT_EQ(Entries(Folder), QStringList{QStringLiteral("report")});
    EXPECT_EQ(Entries(directory), QStringList{QStringLiteral("inside.txt")});
}

TEST_P(SaveFailureTest, AMissingFolderFailsAndCreatesNothing) {
    const TSaveResult result = GetParam().Write(Folder + QStringLiteral("/gone/report.out"));
    EXPECT_EQ(result.Status, TSaveStatus::Failed);
    EXPECT_TRUE(Entries(Folder).isEmpty());
}

TEST_P(SaveFailureTest, ASuccessfulSaveReplacesTheOldFileAndKeepsItsPermissions) {
    ASSERT_TRUE(WriteFile(Old, OldContent));
    // 0640 differs from both the 0644 a new file gets under the common umask 022 and the 0600 of a
    // private temporary file, so a match later means the mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(Old).constData(), 0640), 0);
    const TSaveResult result = GetParam().Write(Old);
    ASSERT_TRUE(result.Ok()) << result.Detail.toStdString();
    const QByteArray now = ReadAll(Old);
    // The old text is 34 bytes, so this size can only come from newly written content.
    EXPECT_GT(now.size(), 10000);
    EXPECT_FALSE(now.contains(OldContent));
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(Old).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(Entries(Folder), QStringList{QStringLiteral("old.out")});
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveFailureTest,
                         testing::Values(TWriterCase{"Csv", WriteCsv},
                                         TWriterCase{"Pdf", WritePdf}),
                         [](const testing::TestParamInfo<TWriterCase>& info) {
                             return std::string(info.param.Name);
                         });

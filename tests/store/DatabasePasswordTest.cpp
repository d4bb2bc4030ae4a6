/*
 * Checks where the database password comes from and when a key file is refused. DatabasePassword
 * reads the first line of the key file in a data folder, falls back to a default when there is no
 * file, and throws when the file's mode, kind or content is unacceptable. The tests write key
 * files into a temporary folder and compare either the password or the text of the exception. The
 * last test takes a generated store through the whole path, from key file to database to connected
 * data module.
 */
#include "DatabasePassword.h"
#include "DataModule.h"
#include "DatabaseSchema.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Turns an exception into its message so that tests can search it. An empty result stands for no
// exception, so this suits only errors that carry a text.
QString ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

class DatabasePasswordTest : public testing::Test {
protected:
    QString KeyPath() const { return KeyFilePath(Dir.path()); }
    // The mode is set after writing, and its success is asserted, because the refusal tests depend
    // on the exact permissions.
    void WriteKey(const QByteArray& content, QFileDevice::Permissions mode) {
        QFile key(KeyPath());
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write(content);
        key.close();
        ASSERT_TRUE(key.setPermissions(mode));
    }
    QTemporaryDir Dir;
};

const QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

TEST_F(DatabasePasswordTest, WithoutAKeyFileTheShippedDefaultHolds) {
    const QString shipped = QStringLiteral("7315RQXbzyK");
    EXPECT_TRUE(DatabasePassword(Dir.path()) == shipped);
}

TEST_F(DatabasePasswordTest, AKeyFileOfItsOwnerGivesItsFirstLine) {
    const struct {
        const char* Content;
        const char* Password;
    } cases[] = {{"first-key", "first-key"},
                 {"second-key\n", "second-key"},
                 {"third-key\r\nignored line\n", "third-key"},
                 {"with blanks inside\n", "with blanks inside"}};
    for (const auto& c : cases) {
        // Starting without a file keeps the mode left by the previous case from carrying over to
        // this one.
        QFile::remove(KeyPath());
        WriteKey(c.Content, OwnerOnly);
        EXPECT_TRUE(DatabasePassword(Dir.path()) == QString::fromUtf8(c.Password)) << c.Password;
    }
}

TEST_F(DatabasePasswordTest, ARefusedKeyFileSaysWhyWithoutItsContent) {
    // The first three rows have usable content and fail by mode alone; write access for others is
    // refused with the same words as read access. The rest have a proper mode and fail by content:
    // empty, an empty first line, a control character, and bytes that are not UTF-8.
    const struct {
        const char* Content;
        QFileDevice::Permissions Mode;
        const char* Reason;
    } cases[] = {
        {"group-can-read\n", OwnerOnly | QFileDevice::ReadGroup, "can be read by other users"},
        {"others-can-read\n", OwnerOnly | QFileDevice::ReadOther, "can be read by other users"},
        {"others-can-write\n", OwnerOnly | QFileDevice::WriteOther, "can be read by other users"},
        {"", OwnerOnly, "holds no usable password"},
        {"\nsecond-line-only\n", OwnerOnly, "holds no usable password"},
        {"tab\there\n", OwnerOnly, "holds no usable password"},
        {"bad-utf8-\xff\xfe\n", OwnerOnly, "holds no usable password"},
    };
    for (const auto& c : cases) {
        QFile::remove(KeyPath());
        WriteKey(c.Content, c.Mode);
        const QString error = ErrorOf([&] { DatabasePassword(Dir.path()); });
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.Reason))) << c.Reason;
        EXPECT_TRUE(error.contains(KeyPath())) << c.Reason;
        // Trimmed because a message could repeat the key without its line end:
        // "\nsecond-line-only\n" is searched for as "second-line-only". Empty content is skipped,
        // since every string contains the empty one.
        const QString content = QString::fromUtf8(c.Content).trimmed();
        if (!content.isEmpty()) {
            EXPECT_FALSE(error.contains(content)) << c.Reason;
        }
    }
}

TEST_F(DatabasePasswordTest, AFolderInPlaceOfTheKeyFileIsRefused) {
    // Creates a directory under the key file's own name, so something exists there but is no
    // regular file.
    ASSERT_TRUE(QDir().mkpath(KeyPath()));
    EXPECT_TRUE(ErrorOf([&] {
                    DatabasePassword(Dir.path());
                }).contains(QStringLiteral("not a regular file")));
}

TEST_F(DatabasePasswordTest, WrittenKeyFilesAreTheOwnersAloneAndNeverReplaced) {
    const QString generated = GenerateDatabasePassword();
    EXPECT_GE(generated.size(), 16);
    EXPECT_FALSE(generated == GenerateDatabasePassword());
    WriteKeyFile(Dir.path(), generated);
    // For a file of the current user Qt reports the user bits along with the owner bits, so those
    // are masked out before comparing. Any right for group or others would remain and fail the
    // test.
    EXPECT_EQ(QFile(KeyPath()).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              OwnerOnly);
    EXPECT_TRUE(DatabasePassword(Dir.path()) == generated);
    // The second write must throw, and the line after it shows that the first key is still in
    // place. Replacing the key would lock out a database encrypted with it.
    EXPECT_FALSE(ErrorOf([&] { WriteKeyFile(Dir.path(), QStringLiteral("other")); }).isEmpty());
    EXPECT_TRUE(DatabasePassword(Dir.path()) == generated);
}

TEST(DatabasePasswordStoreTest, TheDataModuleConnectsWithTheKeyFilesPassword) {
    TStoreFolder folder(false);
    // The key file has to come first: the database is created with the password read back from it,
    // and the TDM later reads the same file.
    WriteKeyFile(folder.DataFolder(), QStringLiteral("installation-key-1"));
    CreateResultDatabase(folder.DatabasePath(), DatabasePassword(folder.DataFolder()));
    TScriptedDialogService dialogs;
    TDM dm;
    EXPECT_TRUE(dm.adoConn.Connected());
    EXPECT_TRUE(dm.qryCheckDataEntry.Active());
}

} // namespace

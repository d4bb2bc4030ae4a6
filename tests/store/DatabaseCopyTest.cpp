// The byte-for-byte copy the restore keeps the replaced database with where
// the file system has no links: asked before each piece, and stopped, it
// leaves nothing.
#include "DatabaseCopy.h"
#include "Progress.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(CopyFileSynced, StoppedAtAnyPieceLeavesNoCopyAndOtherwiseCopiesEveryByte) {
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("from.dat"));
    const QString to = dir.filePath(QStringLiteral("to.dat"));
    // Three pieces and a half: asked before each, and before the end.
    QByteArray bytes(3 * 1024 * 1024 + 512 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                  bytes.size() / sizeof(quint32));
    QFile file(from);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    int asked = 0;
    CopyFileSynced(from, to, [&] {
        ++asked;
        return true;
    });
    EXPECT_EQ(asked, 5);
    QFile copy(to);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll() == bytes);
    copy.close();
    ASSERT_TRUE(QFile::remove(to));

    for (const int stopAt : {1, 3, 5}) {
        SCOPED_TRACE(stopAt);
        int call = 0;
        EXPECT_THROW(CopyFileSynced(from, to, [&] { return ++call < stopAt; }), TCancelled);
        EXPECT_EQ(call, stopAt);
        EXPECT_FALSE(QFileInfo::exists(to));
    }
}

} // namespace

/*
 * Gives one test an application folder of its own inside a temporary directory. The constructor
 * moves the executable path there and the destructor resets it; the file helpers take paths
 * relative to that folder.
 */
#include "TempAppFolder.h"

#include "Settings.h"
#include "StartUp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TTempAppFolder::TTempAppFolder(bool withDataFolder) {
    EXPECT_TRUE(Temp.isValid());
    SetExecutablePath(Dir() + QLatin1String("/telvo"));
    if (withDataFolder)
        QDir().mkpath(Path(QStringLiteral("VEXADATA/Data")));
    // An end request left by an earlier test in the same process must not reach this one.
    ClearApplicationEndRequest();
}

TTempAppFolder::~TTempAppFolder() {
    SetExecutablePath(QString());
    ClearApplicationEndRequest();
}

QString TTempAppFolder::Dir() const {
    return Temp.path();
}

QString TTempAppFolder::Path(const QString& relative) const {
    return Temp.path() + u'/' + relative;
}

void TTempAppFolder::WriteFile(const QString& relative, const QByteArray& content) const {
    const QString path = Path(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT leaves just this helper; the calling test runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray TTempAppFolder::ReadFile(const QString& relative) const {
    QFile file(Path(relative));
    // A missing file reads as empty, just like an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

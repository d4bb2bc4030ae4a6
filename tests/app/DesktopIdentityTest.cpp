// The window and the menu entry the package installs name each other, so a
// desktop shows the entry's name and icon for the window and groups it
// under its launcher.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

QString EntryValue(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray prefix = key.toUtf8() + '=';
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size()));
    return {};
}

const QString Entry = QStringLiteral(TELVO_PACKAGE_DESKTOP_ENTRY);

TEST(DesktopIdentity, TheApplicationNamesThePackagesMenuEntry) {
    ASSERT_TRUE(QFileInfo(Entry).isFile()) << Entry.toStdString();
    EXPECT_EQ(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"),
              QFileInfo(Entry).fileName());
}

TEST(DesktopIdentity, TheEntryNamesTheWindowsClassOnX11) {
    // Qt's X11 window class is the application's name, which stays the
    // executable's own: the entry must name the installed program.
    EXPECT_EQ(QCoreApplication::applicationName(),
              QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(EntryValue(Entry, QStringLiteral("StartupWMClass")),
              QStringLiteral(TELVO_PROGRAM_NAME));
    EXPECT_EQ(EntryValue(Entry, QStringLiteral("Exec")), QStringLiteral(TELVO_PROGRAM_NAME));
}

} // namespace

/*
 * Decides from the executable's path whether this copy is portable or installed, and derives every
 * path from that one answer. AppLayoutFor asks the file system and the environment afresh on each
 * call and creates none of the folders it names. The writable probe is the only state kept between
 * calls.
 */
#include "AppLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {

TFolderWritableProbe WritableProbe;

const QString OwnFolderName = QStringLiteral("telvo");
const QString SharedFilesFolder = QStringLiteral("../share/telvo");
const QString DataRootName = QStringLiteral("VEXADATA");
const QString SettingsName = QStringLiteral("TELVO.INI");

bool FolderWritable(const QString& folder) {
    if (WritableProbe)
        return WritableProbe(folder);
    // A folder that does not exist fails this test too and so counts as not writable.
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

QString XdgFolder(const char* variable, const QString& fallbackBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    // Cleaning drops a trailing slash, so callers can append "/" and a name without doubling it.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + u'/' + fallbackBelowHome;
}

// An administrator who starts an installed copy can write /usr/bin; the
// package's layout still says the program is installed.
bool BesideSharedFiles(const QString& appFolder) {
    return QFileInfo(appFolder).fileName() == QLatin1String("bin") &&
           QFileInfo(appFolder + u'/' + SharedFilesFolder).isDir();
}

} // namespace

void SetFolderWritableProbe(TFolderWritableProbe probe) {
    WritableProbe = std::move(probe);
}

QString XdgDataHome() {
    return XdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString XdgConfigHome() {
    return XdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

TAppLayout AppLayoutFor(const QString& executablePath) {
    TAppLayout layout;
    const QString folder = QFileInfo(executablePath).absolutePath();
    // Only the root folder already ends in a slash.
    layout.AppPath = folder.endsWith(u'/') ? folder : folder + u'/';
    layout.Installed = !FolderWritable(folder) || BesideSharedFiles(folder);
    if (!layout.Installed) {
        layout.ResourcePath = layout.AppPath;
        layout.DataRoot = layout.AppPath + DataRootName;
        layout.SettingsFile = layout.AppPath + SettingsName;
        return layout;
    }
    // cleanPath strips the trailing slash, so it is added afterwards: /usr/bin/ gives
    // /usr/share/telvo/.
    layout.ResourcePath = QDir::cleanPath(layout.AppPath + SharedFilesFolder) + u'/';
    layout.DataRoot = XdgDataHome() + u'/' + OwnFolderName + u'/' + DataRootName;
    layout.SettingsFile = XdgConfigHome() + u'/' + OwnFolderName + u'/' + SettingsName;
    return layout;
}

#include "Settings.h"

#include "AppLayout.h"
#include "DialogService.h"
#include "Exception.h"
#include "OwnerFile.h"
#include "ProfileFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

TGlobalOption GlobalOption;
TOperator GlobalOperator;
QString AppPath;
QString DataRoot;
QString DataDir;
QString ResourcePath;

namespace {

QString ExecutableOverride;
TAppLayout Layout;

const QString Appearance = QStringLiteral("APPEARANCE");
const QString Language = QStringLiteral("LANGUAGE");
const QString Comm = QStringLiteral("COMM");
const QString Trends = QStringLiteral("TRENDS");
const QString TrendUnit = QStringLiteral("Unit");

// Creates one folder level, as the system this was written for does, and
// reports why it could not. The folder will hold results in clear text (the
// transfer log): only its owner may look into it.
void CreateFolder(const QString& path) {
    if (!CreateOwnerFolder(path) && errno != EEXIST)
        throw Exception(QString::fromLocal8Bit(std::strerror(errno)));
    if (!QFileInfo(path).isDir())
        throw Exception(QString::fromLocal8Bit(std::strerror(ENOTDIR)));
}

// An installed copy keeps the user's results below the home folder, which
// may not even have ~/.local/share yet; only its owner may look inside.
void CreatePrivateFolders(const QString& path) {
    if (!CreateOwnerFolders(path))
        throw Exception(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

void SetExecutablePath(const QString& filePath) {
    ExecutableOverride = filePath;
}

QString ExecutablePath() {
    if (!ExecutableOverride.isEmpty())
        return ExecutableOverride;
    return QCoreApplication::applicationFilePath();
}

QString SettingsFilePath() {
    if (Layout.Installed)
        return Layout.SettingsFile;
    return AppPath + QLatin1String(SettingsFileName);
}

bool AppInstalled() {
    return Layout.Installed;
}

QString AppRelativePath(const QString& settingValue) {
    QString relative = settingValue;
    relative.replace(u'\\', u'/');
    return ResourcePath + relative;
}

void InitAppPaths() {
    Layout = AppLayoutFor(ExecutablePath());
    AppPath = Layout.AppPath;
    ResourcePath = Layout.ResourcePath;
    try {
        // No drive letters here: the drive part is empty, so the data root
        // of the portable folder lies in the application folder.
        DataRoot = Layout.DataRoot;
        DataDir = DataRoot;
        if (!QFileInfo(DataDir).isDir()) {
            if (Layout.Installed)
                CreatePrivateFolders(DataDir);
            else
                CreateFolder(DataDir);
        }
        if (!DataDir.endsWith(u'/'))
            DataDir += u'/';
    } catch (const std::exception& e) {
        MessageBox(QStringLiteral("Error in create folder ") + DataDir + QStringLiteral("\r\n") +
                       ExceptionMessage(e),
                   QStringLiteral("Warning"), TMsgIcon::None, TMsgButtons::Ok);
    }
    LoadSettings();
}

void LoadSettings() {
    const TProfileFile ini(SettingsFilePath());
    GlobalOption.Title =
        ini.ReadString(Appearance, QStringLiteral("Title"), SettingsDefault::Title);
    GlobalOption.IconFile =
        ini.ReadString(Appearance, QStringLiteral("Icon"), SettingsDefault::Icon);
    GlobalOption.LogoFile =
        ini.ReadString(Appearance, QStringLiteral("Logo"), SettingsDefault::Logo);
    GlobalOption.BackgroundFile =
        ini.ReadString(Appearance, QStringLiteral("Background"), SettingsDefault::Background);
    GlobalOption.Company =
        ini.ReadString(Appearance, QStringLiteral("Company"), SettingsDefault::Company);
    GlobalOption.AboutTitle =
        ini.ReadString(Appearance, QStringLiteral("Title"), SettingsDefault::Title);
    GlobalOption.LanguageID =
        ini.ReadInteger(Language, QStringLiteral("LanguageID"), SettingsDefault::LanguageID);

    TCommOption& comm = GlobalOption.CommOption;
    comm.Port = ini.ReadInteger(Comm, QStringLiteral("Port"), SettingsDefault::Port);
    comm.BaudRate = ini.ReadInteger(Comm, QStringLiteral("BaudRate"), SettingsDefault::BaudRate);
    comm.Parity = ini.ReadString(Comm, QStringLiteral("Parity"), SettingsDefault::Parity);
    comm.ByteSize = ini.ReadString(Comm, QStringLiteral("ByteSize"), SettingsDefault::ByteSize);
    comm.StopBit = ini.ReadString(Comm, QStringLiteral("StopBit"), SettingsDefault::StopBit);
}

void SaveSettings() {
    // The user's configuration folder of an installed copy may not exist yet.
    if (Layout.Installed)
        QDir().mkpath(QFileInfo(SettingsFilePath()).absolutePath());
    TProfileFile ini(SettingsFilePath());
    const bool written =
        ini.WriteInteger(Language, QStringLiteral("LanguageID"), GlobalOption.LanguageID) &&
        ini.WriteInteger(Comm, QStringLiteral("Port"), GlobalOption.CommOption.Port);
    if (!written)
        throw Exception(QStringLiteral("Unable to write to %1").arg(ini.path()));
}

QString LoadTrendUnit() {
    return TProfileFile(SettingsFilePath()).ReadString(Trends, TrendUnit, QString());
}

void SaveTrendUnit(const QString& unitKey) {
    TProfileFile ini(SettingsFilePath());
    if (!ini.WriteString(Trends, TrendUnit, unitKey))
        throw Exception(QStringLiteral("Unable to write to %1").arg(ini.path()));
}

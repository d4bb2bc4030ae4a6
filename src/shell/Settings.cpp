#include "Settings.h"

#include "DialogService.h"
#include "Exception.h"
#include "ProfileFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

TGlobalOption GlobalOption;
TOperator GlobalOperator;
QString AppPath;
QString DataRoot;
QString DataDir;

namespace {

QString ExecutableOverride;

const QString Appearance = QStringLiteral("APPEARANCE");
const QString Language = QStringLiteral("LANGUAGE");
const QString Comm = QStringLiteral("COMM");
const QString Trends = QStringLiteral("TRENDS");
const QString TrendUnit = QStringLiteral("Unit");

// Creates one folder level, as the system this was written for does, and
// reports why it could not.
void CreateFolder(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0 && errno != EEXIST)
        throw Exception(QString::fromLocal8Bit(std::strerror(errno)));
    if (!QFileInfo(path).isDir())
        throw Exception(QString::fromLocal8Bit(std::strerror(ENOTDIR)));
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
    return AppPath + QLatin1String(SettingsFileName);
}

QString AppRelativePath(const QString& settingValue) {
    QString relative = settingValue;
    relative.replace(u'\\', u'/');
    return AppPath + relative;
}

void InitAppPaths() {
    AppPath = QFileInfo(ExecutablePath()).absolutePath();
    if (!AppPath.endsWith(u'/'))
        AppPath += u'/';
    try {
        // No drive letters here: the drive part is empty, so the data root
        // lies in the application folder.
        DataRoot = AppPath;
        if (!DataRoot.endsWith(u'/'))
            DataRoot += u'/';
        DataRoot += QLatin1String("VEXADATA");
        DataDir = DataRoot;
        if (!QFileInfo(DataDir).isDir())
            CreateFolder(DataDir);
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

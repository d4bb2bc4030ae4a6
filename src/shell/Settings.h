#pragma once

#include <QString>

// Process-wide paths and the settings records. All of it belongs to the
// main thread.

struct TCommOption {
    int Port = 1;
    int BaudRate = 9600;
    QString Parity = QStringLiteral("None");
    QString ByteSize = QStringLiteral("_8");
    QString StopBit = QStringLiteral("_1");
};

struct TMeterSetting {
    QString Unit;
    QString Com;
    float UnitScale = 0;
    QString DefaultUnit;
    QString DefaultMeterType;
    QString DefaultDll;
    int DefaultHighValue = 0;
    int DefaultLowValue = 0;
    int DefaultHypoValue = 0;
};

struct TGlobalOption {
    QString Title;
    QString AboutTitle;
    QString IconFile;
    QString LogoFile;
    QString Company;
    QString BackgroundFile;
    int LanguageID = 1;
    TMeterSetting MeterSetting;
    TCommOption CommOption;
};

struct TOperator {
    QString AdminPassword;
    int LastUser = 0;
};

extern TGlobalOption GlobalOption;
extern TOperator GlobalOperator;

// The folder of the executable, ending in "/".
extern QString AppPath;
// AppPath + "VEXADATA" (no drive letters here), without a trailing "/".
extern QString DataRoot;
// DataRoot + "/".
extern QString DataDir;
// The folder of the read-only files (pictures, template, language folders,
// user guide), ending in "/": AppPath in the portable folder, the shared
// files' folder of an installed copy (see AppLayout.h).
extern QString ResourcePath;
// Whether this start runs as an installed copy with the user's own data.
bool AppInstalled();

inline constexpr char SettingsFileName[] = "TELVO.INI";

// Defaults of the settings file.
namespace SettingsDefault {
inline const QString Title = QStringLiteral("VEXA Health Desk");
inline const QString Icon = QStringLiteral("Image\\VexaLogo.ico");
inline const QString Logo = QStringLiteral("Image\\VexaLogo.bmp");
inline const QString Background = QStringLiteral("Image\\MainbkGround.jpg");
inline const QString Company = QStringLiteral("VEXA MEDICAL CO., LTD");
inline constexpr int LanguageID = 1;
inline constexpr int Port = 1;
inline constexpr int BaudRate = 9600;
inline const QString Parity = QStringLiteral("None");
inline const QString ByteSize = QStringLiteral("_8");
inline const QString StopBit = QStringLiteral("_1");
} // namespace SettingsDefault

// The executable the paths are derived from; the running program unless a
// test points it elsewhere.
void SetExecutablePath(const QString& filePath);
QString ExecutablePath();

void InitAppPaths();
void LoadSettings();
// Writes LANGUAGE/LanguageID and COMM/Port. Raises "Unable to write to %s".
void SaveSettings();

// The unit the trend chart shows (section TRENDS, key Unit), a key of its
// own that LoadSettings and SaveSettings never touch. Empty when missing.
QString LoadTrendUnit();
// Raises "Unable to write to %s" like SaveSettings.
void SaveTrendUnit(const QString& unitKey);

// A settings value used as a path below the folder of the read-only files
// (the application folder when portable); a backslash in it is a folder
// separator.
QString AppRelativePath(const QString& settingValue);
QString SettingsFilePath();

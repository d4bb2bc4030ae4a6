#include "Settings.h"
#include "Exception.h"
#include "ProfileFile.h"
#include "ScriptedDialogService.h"
#include "TempAppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

void WriteIni(const TTempAppFolder& app, const QByteArray& text) {
    app.WriteFile(QStringLiteral("TELVO.INI"), text);
}

TEST(Settings, NoFileGivesEveryDefault) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    GlobalOption = TGlobalOption{};
    GlobalOption.Title = QStringLiteral("stale");
    InitAppPaths();

    EXPECT_EQ(GlobalOption.Title, QStringLiteral("VEXA Health Desk"));
    EXPECT_EQ(GlobalOption.AboutTitle, QStringLiteral("VEXA Health Desk"));
    EXPECT_EQ(GlobalOption.IconFile, QStringLiteral("Image\\VexaLogo.ico"));
    EXPECT_EQ(GlobalOption.LogoFile, QStringLiteral("Image\\VexaLogo.bmp"));
    EXPECT_EQ(GlobalOption.BackgroundFile, QStringLiteral("Image\\MainbkGround.jpg"));
    EXPECT_EQ(GlobalOption.Company, QStringLiteral("VEXA MEDICAL CO., LTD"));
    EXPECT_EQ(GlobalOption.LanguageID, 1);
    EXPECT_EQ(GlobalOption.CommOption.Port, 1);
    EXPECT_EQ(GlobalOption.CommOption.BaudRate, 9600);
    EXPECT_EQ(GlobalOption.CommOption.Parity, QStringLiteral("None"));
    EXPECT_EQ(GlobalOption.CommOption.ByteSize, QStringLiteral("_8"));
    EXPECT_EQ(GlobalOption.CommOption.StopBit, QStringLiteral("_1"));
    EXPECT_FALSE(QFileInfo::exists(app.Path(QStringLiteral("TELVO.INI"))));
}

TEST(Settings, PathsSitInTheApplicationFolder) {
    TTempAppFolder app(false);
    TScriptedDialogService dialogs;
    InitAppPaths();
    EXPECT_EQ(AppPath, app.Dir() + u'/');
    EXPECT_EQ(DataRoot, app.Dir() + QStringLiteral("/VEXADATA"));
    EXPECT_EQ(DataDir, app.Dir() + QStringLiteral("/VEXADATA/"));
    EXPECT_TRUE(QFileInfo(DataRoot).isDir());
    // Only one level is created: the Data folder is the installation's.
    EXPECT_FALSE(QFileInfo::exists(DataRoot + QStringLiteral("/Data")));
    EXPECT_EQ(AppRelativePath(QStringLiteral("Image\\VexaLogo.ico")),
              app.Dir() + QStringLiteral("/Image/VexaLogo.ico"));
}

TEST(Settings, DataRootThatCannotBeCreatedWarnsAndGoesOn) {
    TTempAppFolder app(false);
    app.WriteFile(QStringLiteral("VEXADATA"), "a file, not a folder");
    app.WriteFile(QStringLiteral("TELVO.INI"), "[COMM]\nPort=4\n");
    TScriptedDialogService dialogs;
    dialogs.Expect({QStringLiteral("Warning"),
                    QStringLiteral("Error in create folder ") + app.Dir() +
                        QStringLiteral("/VEXADATA\r\nNot a directory"),
                    TMsgIcon::None, TMsgButtons::Ok});
    InitAppPaths();
    EXPECT_EQ(GlobalOption.CommOption.Port, 4); // the settings are still read
}

struct TReadCase {
    const char* name;
    QByteArray ini;
    int port;
    int languageId;
    QString title;
    QString icon;
};

class SettingsRead : public testing::TestWithParam<TReadCase> {};

TEST_P(SettingsRead, ValuesOrDefaults) {
    const TReadCase& c = GetParam();
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    WriteIni(app, c.ini);
    InitAppPaths();
    EXPECT_EQ(GlobalOption.CommOption.Port, c.port);
    EXPECT_EQ(GlobalOption.LanguageID, c.languageId);
    EXPECT_EQ(GlobalOption.Title.toStdString(), c.title.toStdString());
    EXPECT_EQ(GlobalOption.AboutTitle, GlobalOption.Title);
    EXPECT_EQ(GlobalOption.IconFile.toStdString(), c.icon.toStdString());
}

const QString DefTitle = QStringLiteral("VEXA Health Desk");
const QString DefIcon = QStringLiteral("Image\\VexaLogo.ico");

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRead,
    testing::Values(
        TReadCase{"decimal", "[COMM]\r\nPort=7\r\n[LANGUAGE]\r\nLanguageID=1033\r\n", 7, 1033,
                  DefTitle, DefIcon},
        TReadCase{"hex0x", "[COMM]\nPort=0x10\n[LANGUAGE]\nLanguageID=0X1f\n", 16, 31, DefTitle,
                  DefIcon},
        TReadCase{"hexDollar", "[COMM]\nPort=$0C\n", 12, 1, DefTitle, DefIcon},
        TReadCase{"notANumber", "[COMM]\nPort=COM3\n[LANGUAGE]\nLanguageID=12abc\n", 1, 1, DefTitle,
                  DefIcon},
        TReadCase{"emptyInteger", "[COMM]\nPort=\n", 1, 1, DefTitle, DefIcon},
        TReadCase{"tooLarge", "[COMM]\nPort=99999999999\n", 1, 1, DefTitle, DefIcon},
        TReadCase{"negative", "[COMM]\nPort=-3\n", -3, 1, DefTitle, DefIcon},
        TReadCase{"emptyTextIsEmpty", "[APPEARANCE]\nTitle=\nIcon=\n", 1, 1, QString(), QString()},
        TReadCase{"caseInsensitive",
                  "[appearance]\ntitle=Cholesterol Meter TELVO\n[comm]\nPORT=5\n", 5, 1,
                  QStringLiteral("Cholesterol Meter TELVO"), DefIcon},
        TReadCase{"backslashVerbatim", "[APPEARANCE]\nIcon=Image\\new\\t.ico\n", 1, 1, DefTitle,
                  QStringLiteral("Image\\new\\t.ico")},
        TReadCase{"keyOutsideSection", "Port=9\n[COMM]\n", 1, 1, DefTitle, DefIcon},
        TReadCase{
            "garbage",
            "\x01\x02garbage\n[[[\n=novalue\n;Port=8\n[COMM\nPort=2\n\xff\xfe\n[COMM]\nPort=3", 3,
            1, DefTitle, DefIcon},
        TReadCase{"spacesAndQuotes", "[ APPEARANCE ]\n  Title =  \"Quoted Title\"  \n", 1, 1,
                  QStringLiteral("Quoted Title"), DefIcon},
        TReadCase{"firstOfDuplicates", "[COMM]\nPort=2\nPort=3\n", 2, 1, DefTitle, DefIcon}),
    [](const testing::TestParamInfo<TReadCase>& info) { return std::string(info.param.name); });

TEST(Settings, LongValuesAreCutAt2047Characters) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    WriteIni(app, "[APPEARANCE]\nTitle=" + QByteArray(5000, 'x') + "\n");
    InitAppPaths();
    EXPECT_EQ(GlobalOption.Title, QString(2047, u'x'));
}

TEST(Settings, SaveCreatesOnlyTheTwoKeys) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    InitAppPaths();
    GlobalOption.CommOption.Port = 12;
    SaveSettings();

    const TProfileFile ini(app.Path(QStringLiteral("TELVO.INI")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("LANGUAGE"), QStringLiteral("LanguageID"), -5), 1);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("COMM"), QStringLiteral("Port"), -5), 12);
    const QString text = QString::fromUtf8(app.ReadFile(QStringLiteral("TELVO.INI")));
    EXPECT_EQ(text, QStringLiteral("[LANGUAGE]\r\nLanguageID=1\r\n\r\n[COMM]\r\nPort=12\r\n"));
    EXPECT_LT(text.indexOf(QStringLiteral("LanguageID")), text.indexOf(QStringLiteral("Port")));

    // A hand edit is seen at the next read.
    GlobalOption.CommOption.Port = 99;
    LoadSettings();
    EXPECT_EQ(GlobalOption.CommOption.Port, 12);
}

TEST(Settings, SaveKeepsEveryOtherLine) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    WriteIni(app, "; settings\n[APPEARANCE]\nTitle=My Title\nIcon=Image\\x.ico\n\n[comm]\n"
                  "port=3\nBaudRate=$2580\n");
    InitAppPaths();
    GlobalOption.CommOption.Port = 8;
    SaveSettings();
    const QString text = QString::fromUtf8(app.ReadFile(QStringLiteral("TELVO.INI")));
    EXPECT_EQ(text,
              QStringLiteral("; settings\r\n[APPEARANCE]\r\nTitle=My Title\r\nIcon=Image\\x.ico\r\n"
                             "\r\n[comm]\r\nPort=8\r\nBaudRate=$2580\r\n\r\n[LANGUAGE]\r\n"
                             "LanguageID=1\r\n"));
    LoadSettings();
    EXPECT_EQ(GlobalOption.Title, QStringLiteral("My Title"));
    EXPECT_EQ(GlobalOption.CommOption.BaudRate, 9600);
}

TEST(Settings, SaveToReadOnlyFileRaisesUnableToWrite) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    WriteIni(app, "[COMM]\nPort=3\n");
    const QString path = app.Path(QStringLiteral("TELVO.INI"));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    InitAppPaths();
    GlobalOption.CommOption.Port = 5;
    try {
        SaveSettings();
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + path);
    }
    EXPECT_EQ(GlobalOption.CommOption.Port, 5); // memory keeps the new port
    EXPECT_EQ(app.ReadFile(QStringLiteral("TELVO.INI")), QByteArray("[COMM]\nPort=3\n"));
}

TEST(Settings, SaveIntoMissingFolderRaises) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    InitAppPaths();
    AppPath = app.Dir() + QStringLiteral("/no/such/folder/");
    EXPECT_THROW(SaveSettings(), Exception);
}

} // namespace

/*
 * Checks how settings are read from TELVO.INI in a temporary application folder and saved back.
 * InitAppPaths sets the path globals, creates the data root and fills GlobalOption; SaveSettings
 * writes the language and the port, and LoadSettings reads the file again. GlobalOption and the
 * paths outlive a test, so each test makes its own folder and calls InitAppPaths before relying on
 * them. A scripted dialog service stands in for the boxes, and the one test that expects a box
 * queues it first.
 */
#include "Settings.h"
#include "CaseName.h"
#include "Exception.h"
#include "PlantedFile.h"
#include "ProfileFile.h"
#include "ScriptedDialogService.h"
#include "TempAppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Call it before InitAppPaths or LoadSettings, or the text is not seen. It takes raw bytes, so a
// test fixes line ends and encodings exactly.
void WriteIni(const TTempAppFolder& app, const QByteArray& text) {
    app.WriteFile(QStringLiteral("TELVO.INI"), text);
}

TEST(Settings, NoFileGivesEveryDefault) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    GlobalOption = TGlobalOption{};
    // A value left in memory must give way to the default, not survive because the file is
    // missing.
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
    // Reading leaves no file behind; only a save creates one.
    EXPECT_FALSE(QFileInfo::exists(app.Path(QStringLiteral("TELVO.INI"))));
}

TEST(Settings, PathsSitInTheApplicationFolder) {
    // With false the folder starts without a data root, so InitAppPaths has to create it.
    TTempAppFolder app(false);
    TScriptedDialogService dialogs;
    InitAppPaths();
    // AppPath and DataDir end in a slash and DataRoot does not; names are appended to the first
    // two directly.
    EXPECT_EQ(AppPath, app.Dir() + u'/');
    EXPECT_EQ(DataRoot, app.Dir() + QStringLiteral("/VEXADATA"));
    EXPECT_EQ(DataDir, app.Dir() + QStringLiteral("/VEXADATA/"));
    EXPECT_TRUE(QFileInfo(DataRoot).isDir());
    // It will hold results in clear text: its owner's alone.
    EXPECT_EQ(QFileInfo(DataRoot).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                     QFileDevice::WriteUser | QFileDevice::ExeUser);
    // Only one level is created: the Data folder is the installation's.
    EXPECT_FALSE(QFileInfo::exists(DataRoot + QStringLiteral("/Data")));
    // Backslashes become slashes only when the path is built; the setting itself keeps them.
    EXPECT_EQ(AppRelativePath(QStringLiteral("Image\\VexaLogo.ico")),
              app.Dir() + QStringLiteral("/Image/VexaLogo.ico"));
}

TEST(Settings, DataRootThatCannotBeCreatedWarnsAndGoesOn) {
    TTempAppFolder app(false);
    // A plain file already holds the data root's name, so the folder cannot be made.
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

// The fields after ini are the expected results. A key that the text lacks, or whose number cannot
// be read, must give its default: 1 for both the port and the language.
struct TReadCase {
    const char* name;
    QByteArray ini;
    // Decimal, 0x and $ forms are read: 0x10 gives 16 and $0C gives 12. The whole value must be a
    // number, so 12abc gives the default and not 12, as do an empty value and 99999999999, which
    // is past 32 bits. There is no check for sign: -3 stays -3.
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
    // Compared as std::string so that a mismatch prints as readable text.
    EXPECT_EQ(GlobalOption.Title.toStdString(), c.title.toStdString());
    // No case sets an about title, so it must follow Title, even when that is empty.
    EXPECT_EQ(GlobalOption.AboutTitle, GlobalOption.Title);
    EXPECT_EQ(GlobalOption.IconFile.toStdString(), c.icon.toStdString());
}

const QString DefTitle = QStringLiteral("VEXA Health Desk");
const QString DefIcon = QStringLiteral("Image\\VexaLogo.ico");

// An empty text is kept as empty, unlike an empty number. In the garbage case "[COMM" lacks its
// bracket and opens no section, so Port=2 is passed over; the proper [COMM] then gives 3, though
// its last line has no line end. Had the broken header counted, the first of the duplicates would
// have won with 2. Spaces around section, key and value are dropped, and so is a pair of quotes
// around the value.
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
    // 2047 of the 5000 characters remain: a long value is shortened, not refused or replaced by
    // the default.
    EXPECT_EQ(GlobalOption.Title, QString(2047, u'x'));
}

TEST(Settings, SaveCreatesOnlyTheTwoKeys) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    InitAppPaths();
    GlobalOption.CommOption.Port = 12;
    SaveSettings();

    const TProfileFile ini(app.Path(QStringLiteral("TELVO.INI")));
    // The fallback -5 differs from both expected values, so a missing key cannot pass for a
    // written one.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("LANGUAGE"), QStringLiteral("LanguageID"), -5), 1);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("COMM"), QStringLiteral("Port"), -5), 12);
    const QString text = QString::fromUtf8(app.ReadFile(QStringLiteral("TELVO.INI")));
    // A new file gets \r\n line ends, the language first and an empty line between the sections.
    EXPECT_EQ(text, QStringLiteral("[LANGUAGE]\r\nLanguageID=1\r\n\r\n[COMM]\r\nPort=12\r\n"));
    EXPECT_LT(text.indexOf(QStringLiteral("LanguageID")), text.indexOf(QStringLiteral("Port")));

    // A hand edit is seen at the next read.
    GlobalOption.CommOption.Port = 99;
    // 99 was never saved, so the read must bring back 12 from the file.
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
    // [comm] is found whatever its case and its header stays as it is, while port=3 is rewritten
    // as Port=8. There is no LANGUAGE section, so one is added at the end after an empty line.
    SaveSettings();
    // The file's own line ends, for the changed and the new lines too.
    EXPECT_EQ(app.ReadFile(QStringLiteral("TELVO.INI")),
              QByteArray("; settings\n[APPEARANCE]\nTitle=My Title\nIcon=Image\\x.ico\n"
                         "\n[comm]\nPort=8\nBaudRate=$2580\n\n[LANGUAGE]\nLanguageID=1\n"));
    LoadSettings();
    EXPECT_EQ(GlobalOption.Title, QStringLiteral("My Title"));
    // The $ marks hexadecimal: 2580 is 8192 + 1280 + 128 = 9600. The save must leave that spelling
    // in the file.
    EXPECT_EQ(GlobalOption.CommOption.BaudRate, 9600);
}

struct TKeepCase {
    const char* Name;
    QByteArray Before;
    QByteArray After; // once Port is 8 and LanguageID 1
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TKeepCase; without it a failure prints the struct's bytes.
void PrintTo(const TKeepCase& c, std::ostream* os) {
    *os << c.Name;
}

class SettingsSaveKeeps : public testing::TestWithParam<TKeepCase> {};

// A line the save does not change is written back byte for byte, whatever
// its bytes; only the two keys change.
TEST_P(SettingsSaveKeeps, EveryLineItDoesNotChangeByteForByte) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    WriteIni(app, GetParam().Before);
    InitAppPaths();
    GlobalOption.CommOption.Port = 8;
    GlobalOption.LanguageID = 1;
    SaveSettings();
    EXPECT_EQ(app.ReadFile(QStringLiteral("TELVO.INI")), GetParam().After);
    SaveSettings(); // a second save changes nothing more
    // If the first save added a section or key, the second must find it and not add it again.
    EXPECT_EQ(app.ReadFile(QStringLiteral("TELVO.INI")), GetParam().After);
}

// An added line takes the \r\n of the file's first line in the mixed case, while the \n and \r
// already there stay. Where the file had no final line end, the break goes before the added text
// and none follows it. In the last case the three bytes before [COMM] must neither hide the
// section nor be lost: Port changes in place from 3 to 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsSaveKeeps,
    testing::Values(
        TKeepCase{"OneLatin1LineAmongUtf8",
                  "[APPEARANCE]\r\nTitle=Caf\xC3\xA9\r\nCompany=Caf\xE9\r\n[COMM]\r\nPort=3\r\n",
                  "[APPEARANCE]\r\nTitle=Caf\xC3\xA9\r\nCompany=Caf\xE9\r\n[COMM]\r\nPort=8\r\n"
                  "\r\n[LANGUAGE]\r\nLanguageID=1\r\n"},
        TKeepCase{"Latin1InTheChangedSection", "[COMM]\nParity=\xE9\xE8\nPort=3\n;\xFF comment\n",
                  "[COMM]\nParity=\xE9\xE8\nPort=8\n;\xFF comment\n\n[LANGUAGE]\nLanguageID=1\n"},
        // The file ends without a line end before and after.
        TKeepCase{"MixedLineEndsAndNoFinalOne", "[LANGUAGE]\r\nLanguageID=1\n[COMM]\rBaudRate=9600",
                  "[LANGUAGE]\r\nLanguageID=1\n[COMM]\rBaudRate=9600\r\nPort=8"},
        TKeepCase{"NoFinalLineEndAndANewSection", "[COMM]\nPort=3",
                  "[COMM]\nPort=8\n\n[LANGUAGE]\nLanguageID=1"},
        TKeepCase{"NoFinalLineEndOnTheChangedKey", "[LANGUAGE]\r\nLanguageID=1\r\n[COMM]\r\nPort=3",
                  "[LANGUAGE]\r\nLanguageID=1\r\n[COMM]\r\nPort=8"},
        TKeepCase{
            "InvalidUtf8AndControlBytes",
            "\xEF\xBB\xBF[COMM]\r\nPort=3\r\nX=\xC3\x28\x01\r\n[LANGUAGE]\r\nLanguageID=1\r\n",
            "\xEF\xBB\xBF[COMM]\r\nPort=8\r\nX=\xC3\x28\x01\r\n[LANGUAGE]\r\nLanguageID=1\r\n"}),
    TCaseName());

TEST(Settings, EachLineReadsInItsOwnEncoding) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    // C3 A9 is valid UTF-8 for the accented e, whereas a lone E9 is not and is read as Latin-1.
    // Deciding once for the whole file would spoil one of the two lines.
    WriteIni(app, "[APPEARANCE]\nTitle=Caf\xC3\xA9\nCompany=Caf\xE9\n");
    InitAppPaths();
    EXPECT_EQ(GlobalOption.Title, QStringLiteral("Caf\u00E9"));
    EXPECT_EQ(GlobalOption.Company, QStringLiteral("Caf\u00E9"));
}

// A file that is there but cannot be read is never replaced by the one key.
TEST(Settings, SaveRefusesAFileItCouldNotRead) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    InitAppPaths();
    const QString path = SettingsFilePath();
    GlobalOption.CommOption.Port = 5;

    // A FIFO cannot be read as a file (and must not hold the program up).
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Two things are checked: the save raises, and it does so without blocking. A plain open of a
    // FIFO for reading waits until some process opens it for writing.
    EXPECT_TRUE(ReturnsWithoutWaitingOn(path, [] { EXPECT_THROW(SaveSettings(), Exception); }));
    EXPECT_FALSE(QFileInfo(path).isFile());
    // The FIFO has to go first, or WriteIni would write into it instead of making a regular file.
    ASSERT_TRUE(QFile::remove(path));

    // A file its user may write but not read: tried as a user without
    // root's rights, in a process of its own.
    WriteIni(app, "[APPEARANCE]\r\nTitle=Mine\r\n[COMM]\r\nPort=3\r\n");
    // Everyone may write and nobody may read, since the child below may run as a different user
    // from the file's owner.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                                QFileDevice::WriteGroup | QFileDevice::WriteOther));
    // The folder is opened to all, so that the missing read right on the file is the only thing
    // that can stop the child.
    ASSERT_TRUE(QFile::setPermissions(app.Dir(), QFileDevice::Permissions(0x7777)));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root passes permission checks, so the child gives up its rights. The group goes first:
        // once the user is changed, the process may no longer change its group. If either call
        // fails, exit code 2 tells this apart from a real result.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        // A false result, meaning nothing was written, becomes exit code 0. _exit skips the
        // destructors of the objects copied from the parent, among them the temporary folder's,
        // and the rest of the test run.
        TProfileFile ini(path);
        ::_exit(ini.WriteInteger(QStringLiteral("COMM"), QStringLiteral("Port"), 5) ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the file was written, 2: no user to try as";
    // The read right is given back for the comparison below.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(app.ReadFile(QStringLiteral("TELVO.INI")),
              QByteArray("[APPEARANCE]\r\nTitle=Mine\r\n[COMM]\r\nPort=3\r\n"));
}

TEST(Settings, SaveToReadOnlyFileRaisesUnableToWrite) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    WriteIni(app, "[COMM]\nPort=3\n");
    const QString path = app.Path(QStringLiteral("TELVO.INI"));
    // Still readable, so InitAppPaths loads 3 and only the save meets the missing write right.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    InitAppPaths();
    GlobalOption.CommOption.Port = 5;
    // Caught by hand because the message must name the file; FAIL covers the case where nothing is
    // raised.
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
    // Set after InitAppPaths, which would put the real folder back. The save must take its path
    // from AppPath as it is now, and must raise rather than create the missing folders.
    AppPath = app.Dir() + QStringLiteral("/no/such/folder/");
    EXPECT_THROW(SaveSettings(), Exception);
}

} // namespace

/*
 * Checks where the program puts its data, settings and resources, depending on whether it runs
 * from a folder of its own or as an installed program. The table test builds a folder layout and
 * environment for each case and asks for the layout of an executable path, without starting
 * anything. The last test goes through the real start-up and saving of settings, then looks at the
 * folders made on disk. Environment and write probe are process-wide, so both are set up through
 * scoped objects before the code under test runs.
 */
#include "AppLayout.h"
#include "CaseName.h"
#include "EnvironmentOverride.h"
#include "ProfileFile.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "StartUp.h"
#include "TempAppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Answers "not writable" for the folders a test names, as for a user who
// cannot write /usr/bin.
class TReadOnlyFolders {
public:
    explicit TReadOnlyFolders(QStringList folders) {
        // The list is captured by value because the probe is called after the constructor has
        // returned. cleanPath drops a trailing slash, so "/opt/bin/" still matches "/opt/bin".
        SetFolderWritableProbe([folders](const QString& folder) {
            return !folders.contains(QDir::cleanPath(folder));
        });
    }
    // The probe is shared by the whole process; left in place it would go on answering for the
    // tests that follow.
    ~TReadOnlyFolders() { SetFolderWritableProbe(nullptr); }
};

// Relative covers both values that the XDG rules tell programs to ignore: a relative data path and
// an empty config path. The expected results are therefore the same as for Unset.
enum class TXdg { Set, Unset, Relative };

struct TLayoutCase {
    const char* Name;
    bool ReadOnly;     // the executable's folder
    bool BesideShared; // bin/ beside share/telvo/
    TXdg Xdg;
    const char* DataRoot; // below "<home>/", "<xdg>/" or "<app>/"
    // Uses the same placeholders as DataRoot, since the temporary folder's name is not known until
    // the test runs.
    const char* Settings;
    bool Installed;
};

void PrintTo(const TLayoutCase& c, std::ostream* os) {
    *os << c.Name;
}

class AppLayoutTest : public testing::TestWithParam<TLayoutCase> {};

// Works on its own copy of the text. With home "/tmp/a/home", "<home>/.config/telvo/TELVO.INI"
// becomes "/tmp/a/home/.config/telvo/TELVO.INI".
QString Expand(QString text, const QString& home, const QString& xdg, const QString& app) {
    return text.replace(QStringLiteral("<home>"), home)
        .replace(QStringLiteral("<xdg>"), xdg)
        .replace(QStringLiteral("<app>"), app);
}

TEST_P(AppLayoutTest, ChoosesTheDataRootAndSettingsFile) {
    const TLayoutCase& c = GetParam();
    QTemporaryDir temp;
    const QString home = temp.path() + QStringLiteral("/home");
    const QString xdg = temp.path() + QStringLiteral("/xdg");
    // One level below opt, so that share/telvo beside bin lies inside the temporary folder too.
    // Home and xdg are not created: choosing a layout must not depend on their existence.
    const QString app = temp.path() + QStringLiteral("/opt/bin");
    ASSERT_TRUE(QDir().mkpath(app));
    if (c.BesideShared) {
        ASSERT_TRUE(QDir().mkpath(temp.path() + QStringLiteral("/opt/share/telvo")));
    }
    TEnvironmentOverride env;
    env.Set("HOME", home.toUtf8());
    switch (c.Xdg) {
    case TXdg::Set:
        env.Set("XDG_DATA_HOME", (xdg + QStringLiteral("/data")).toUtf8());
        env.Set("XDG_CONFIG_HOME", (xdg + QStringLiteral("/config")).toUtf8());
        break;
    case TXdg::Unset:
        env.Unset("XDG_DATA_HOME");
        env.Unset("XDG_CONFIG_HOME");
        break;
    case TXdg::Relative:
        env.Set("XDG_DATA_HOME", "data");
        env.Set("XDG_CONFIG_HOME", "");
        break;
    }
    // Real permissions are left alone, because a test run as root could write to the folder
    // regardless of them.
    TReadOnlyFolders readOnly(c.ReadOnly ? QStringList{app} : QStringList{});

    const TAppLayout layout = AppLayoutFor(app + QStringLiteral("/telvo"));
    EXPECT_EQ(layout.Installed, c.Installed);
    // AppPath and ResourcePath end in a slash and DataRoot does not, so code that joins paths has
    // to treat them differently.
    EXPECT_EQ(layout.AppPath, app + u'/');
    EXPECT_EQ(layout.DataRoot, Expand(QString::fromUtf8(c.DataRoot), home, xdg, app));
    EXPECT_EQ(layout.SettingsFile, Expand(QString::fromUtf8(c.Settings), home, xdg, app));
    // An installed program looks in share/telvo beside bin even in the read-only cases, where that
    // folder has not been created.
    EXPECT_EQ(layout.ResourcePath,
              c.Installed ? temp.path() + QStringLiteral("/opt/share/telvo/") : app + u'/');
}

// A read-only folder or a share/telvo beside bin is enough on its own to count as installed. The
// last case shows the second: bin is writable, yet data and settings go to the home folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppLayoutTest,
    testing::Values(
        TLayoutCase{"WritableFolderWithXdgSet", false, false, TXdg::Set, "<app>/VEXADATA",
                    "<app>/TELVO.INI", false},
        TLayoutCase{"WritableFolderWithXdgUnset", false, false, TXdg::Unset, "<app>/VEXADATA",
                    "<app>/TELVO.INI", false},
        TLayoutCase{"ReadOnlyFolderWithXdgSet", true, false, TXdg::Set, "<xdg>/data/telvo/VEXADATA",
                    "<xdg>/config/telvo/TELVO.INI", true},
        TLayoutCase{"ReadOnlyFolderWithXdgUnset", true, false, TXdg::Unset,
                    "<home>/.local/share/telvo/VEXADATA", "<home>/.config/telvo/TELVO.INI", true},
        TLayoutCase{"ReadOnlyFolderWithXdgRelativeOrEmpty", true, false, TXdg::Relative,
                    "<home>/.local/share/telvo/VEXADATA", "<home>/.config/telvo/TELVO.INI", true},
        TLayoutCase{"WritableBinBesideTheSharedFiles", false, true, TXdg::Unset,
                    "<home>/.local/share/telvo/VEXADATA", "<home>/.config/telvo/TELVO.INI", true}),
    TCaseName());

TEST(InstalledPaths, TheUsersFoldersAreMadePrivateAndTheProgramFolderIsLeftAlone) {
    TTempAppFolder app(false);
    QTemporaryDir home;
    TEnvironmentOverride env;
    env.Set("HOME", home.path().toUtf8());
    env.Unset("XDG_DATA_HOME");
    env.Unset("XDG_CONFIG_HOME");
    // The folder is still writable in truth, so a stray write would succeed and be caught by the
    // check for an empty folder at the end.
    TReadOnlyFolders readOnly({app.Dir()});
    TScriptedDialogService dialogs;

    // Works out the global paths from the environment and the probe, so both must be in place by
    // now.
    InitAppPaths();
    EXPECT_TRUE(AppInstalled());
    EXPECT_EQ(DataRoot, home.path() + QStringLiteral("/.local/share/telvo/VEXADATA"));
    EXPECT_EQ(DataDir, DataRoot + u'/');
    for (const QString& folder : {QStringLiteral("/.local"), QStringLiteral("/.local/share/telvo"),
                                  QStringLiteral("/.local/share/telvo/VEXADATA")}) {
        const QFileInfo info(home.path() + folder);
        EXPECT_TRUE(info.isDir()) << folder.toStdString();
        // Keeps the read and execute bits of group and others. Mode 0700 leaves none of them,
        // while 0755 would leave four and fail. The parent .local is checked as well because it is
        // created on the way.
        EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                        QFileDevice::ExeGroup | QFileDevice::ExeOther),
                  QFileDevice::Permissions())
            << folder.toStdString();
    }
    EXPECT_EQ(DatabaseLockFilePath(), DataRoot + QStringLiteral("/Data/TELVIOData1.ldb"));

    GlobalOption.CommOption.Port = 6;
    SaveSettings();
    // The default of 0 differs from the saved 6, so a missing file, section or key fails the
    // comparison.
    EXPECT_EQ(TProfileFile(home.path() + QStringLiteral("/.config/telvo/TELVO.INI"))
                  .ReadInteger(QStringLiteral("COMM"), QStringLiteral("Port"), 0),
              6);
    // Neither start-up nor saving may leave a file beside the executable.
    EXPECT_TRUE(QDir(app.Dir()).isEmpty());
}

} // namespace

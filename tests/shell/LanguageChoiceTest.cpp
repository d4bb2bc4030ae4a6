/*
 * Checks how the interface language is chosen at start and switched while the program runs. The
 * choice itself is tried on a table of a chosen id, the desktop's languages and the ids on disk.
 * The other tests use a fixture that writes small language files to a temporary folder and lets a
 * storage and a manager read them. The installed manager, the current language and Qt's translated
 * texts belong to the whole process, so the fixture goes back to English and removes the manager
 * after each test.
 */
#include "LanguageChoice.h"
#include "Settings.h"
#include "TempAppFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Fills in only the ids; the other fields keep their defaults, so the table can pass only if the
// choice rests on the ids.
QList<TLanguageItem> OnDisk(std::initializer_list<int> ids) {
    QList<TLanguageItem> items;
    for (int id : ids) {
        TLanguageItem item;
        item.LanguageID = id;
        items.append(item);
    }
    return items;
}

TEST(StartLanguage, ChosenThenDesktopThenEnglish) {
    // 1033 is absent, yet five rows expect it: English needs no file. 2052 stands before 1028, so
    // zh-TW giving 1028 shows that the territory is matched before the bare language.
    const QList<TLanguageItem> disk = OnDisk({1031, 1036, 3082, 2052, 1028});
    const struct {
        int chosen;
        QStringList desktop;
        int expected;
    } cases[] = {
        {1036, {"de-DE"}, 1036},       // a choice on disk wins over the desktop
        {1040, {"de-DE"}, 1033},       // a choice whose folder is gone: English
        {1033, {"de-DE"}, 1033},       // English chosen
        {1, {"de-AT", "de"}, 1031},    // the default 1: none chosen yet
        {0, {"fr-CH"}, 1036},          // the language without its territory
        {1, {"it-IT", "es-ES"}, 3082}, // the first desktop language with a file
        {1, {"en-US", "de-DE"}, 1033}, // English preferred on the desktop
        {1, {"C"}, 1033},              // no desktop language
        {1, {}, 1033},
        {1, {"zh-TW"}, 1028}, // the territory's own texts first
        {1, {"zh-CN"}, 2052},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartLanguageID(c.chosen, c.desktop, disk), c.expected)
            << c.chosen << " " << c.desktop.join(u',').toStdString();
}

class LanguageChoiceTest : public testing::Test {
protected:
    void SetUp() override {
        app.WriteFile(QStringLiteral("1031/telvo.txt"),
                      "!LanguageID=1031\n!LanguageName=Deutsch\nDownload=Herunterladen\n");
        app.WriteFile(QStringLiteral("1045/telvo.txt"),
                      "!LanguageID=1045\n!LanguageName=Polski\nDownload=Pobierz\n");
        storage.SetAutoDetect(true);
        storage.SetLanguagePath(app.Dir());
        SetLanguageManager(&manager);
    }
    // English is selected while the manager is still installed. The global pointer is then cleared
    // before the member it points to is destroyed.
    void TearDown() override {
        SelectLanguage(EnglishLanguageID);
        SetLanguageManager(nullptr);
    }

    TTempAppFolder app;
    TLangFileStorage storage;
    // Declared after storage, whose address it takes, so it is also destroyed first. Both are
    // built before SetUp names the folder, so the manager must pick up languages that appear
    // later.
    TLangManager manager{&storage};
};

TEST_F(LanguageChoiceTest, EnglishFirstThenEachLanguageByItsOwnName) {
    const QList<TLanguageChoice> choices = AvailableLanguages();
    // The indexing below needs three entries: two from the files and English, which has none.
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices[0].LanguageID, EnglishLanguageID);
    EXPECT_EQ(choices[0].Name, QStringLiteral("English"));
    EXPECT_EQ(choices[1].Name, QStringLiteral("Deutsch"));
    EXPECT_EQ(choices[2].Name, QStringLiteral("Polski"));
}

TEST_F(LanguageChoiceTest, SelectingTellsTheWindowsAndLoadsQtsOwnTexts) {
    QSignalSpy changed(LanguageSignal(), &TLanguageSignal::LanguageChanged);
    EXPECT_TRUE(SelectLanguage(1031));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(CurrentLanguageID(), 1031);
    EXPECT_EQ(TranslateText(QStringLiteral("Download")), QStringLiteral("Herunterladen"));
    // The standard buttons of Qt's dialogs (from qt6-translations-l10n).
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));

    EXPECT_TRUE(SelectLanguage(1045));
    EXPECT_EQ(TranslateText(QStringLiteral("Download")), QStringLiteral("Pobierz"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Anuluj"));

    EXPECT_TRUE(SelectLanguage(EnglishLanguageID));
    EXPECT_EQ(CurrentLanguageID(), EnglishLanguageID);
    EXPECT_EQ(TranslateText(QStringLiteral("Download")), QStringLiteral("Download"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    // The spy counts from its creation: one signal for each of the three selections, the return to
    // English included.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(LanguageChoiceTest, AFolderGoneSinceTheScanGivesEnglish) {
    ASSERT_TRUE(QDir(app.Path(QStringLiteral("1031"))).removeRecursively());
    // False means the language asked for was not taken; the call must still leave English current
    // and the texts untranslated.
    EXPECT_FALSE(SelectLanguage(1031));
    EXPECT_EQ(CurrentLanguageID(), EnglishLanguageID);
    EXPECT_EQ(TranslateText(QStringLiteral("Download")), QStringLiteral("Download"));
    EXPECT_FALSE(SelectLanguage(1040)); // never on disk
    EXPECT_EQ(CurrentLanguageID(), EnglishLanguageID);
}

TEST_F(LanguageChoiceTest, StartTakesTheSettingOrTheDesktop) {
    GlobalOption.LanguageID = 1045;
    SelectStartLanguage();
    EXPECT_EQ(CurrentLanguageID(), 1045);
    GlobalOption.LanguageID = 1040; // its folder is gone: English, and no box
    SelectStartLanguage();
    EXPECT_EQ(CurrentLanguageID(), EnglishLanguageID);
    // TearDown resets the language but not GlobalOption, which would otherwise carry 1040 into
    // later tests.
    GlobalOption.LanguageID = SettingsDefault::LanguageID;
}

} // namespace

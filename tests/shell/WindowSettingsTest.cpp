/*
 * Checks that the window's place and list sizes survive a trip through TELVO.INI, and that a kept
 * rectangle is fitted to the screen at hand. The fixture gives each file test its own application
 * folder and points the program's paths at it before anything is loaded or saved. Tests then write
 * the ini text directly, call the load or save functions and compare both the values and the raw
 * bytes. The placement test is plain geometry and needs no fixture.
 */
#include "WindowSettings.h"
#include "Exception.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "TempAppFolder.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class WindowSettings : public testing::Test {
protected:
    // App is a member, so the temporary folder is already in place when the paths are worked out.
    void SetUp() override { InitAppPaths(); }
    TTempAppFolder App;
    TScriptedDialogService Dialogs;
};

TEST_F(WindowSettings, NothingKeptWithoutAFileOrSection) {
    TWindowSettings kept = LoadWindowSettings();
    // An invalid rectangle stands for "nothing kept"; a default QRect has zero width and height
    // and so is invalid.
    EXPECT_FALSE(kept.Normal.isValid());
    EXPECT_FALSE(kept.Maximized);
    EXPECT_TRUE(kept.HistorySplit.isEmpty());
    EXPECT_TRUE(kept.HistoryColumns.isEmpty());
    App.WriteFile(QStringLiteral("TELVO.INI"), "[COMM]\nPort=3\n");
    kept = LoadWindowSettings();
    EXPECT_FALSE(kept.Normal.isValid());
}

// The window's section is written beside the others: every other line of
// the file stays as it was, and the settings of the first version read the
// same values afterwards.
TEST_F(WindowSettings, RoundTripLeavesTheOtherKeysAsTheyWere) {
    // The comment line, the CRLF endings and the hexadecimal port are details that a save
    // rewriting the whole file could easily normalise away.
    const QByteArray before = "; kept by hand\r\n[APPEARANCE]\r\nTitle=My Desk\r\n"
                              "Icon=Image\\Own.ico\r\n[LANGUAGE]\r\nLanguageID=1031\r\n"
                              "[COMM]\r\nPort=0x0A\r\nParity=None\r\n";
    App.WriteFile(QStringLiteral("TELVO.INI"), before);
    TWindowSettings kept;
    // A negative left edge must survive, since a position, unlike a size, may lie below zero.
    kept.Normal = QRect(-40, 25, 1010, 590);
    kept.Maximized = true;
    kept.HistorySplit = {212, 301};
    kept.TrendsSplit = {640, 220};
    // The 0 must come back as well: zero is a valid entry in a list, while a negative one is
    // refused.
    kept.HistoryColumns = {150, 0, 96, 80, 120, 120, 88, 200};
    SaveWindowSettings(kept);

    const TWindowSettings read = LoadWindowSettings();
    EXPECT_EQ(read.Normal, kept.Normal);
    EXPECT_TRUE(read.Maximized);
    EXPECT_EQ(read.HistorySplit, kept.HistorySplit);
    EXPECT_EQ(read.TrendsSplit, kept.TrendsSplit);
    EXPECT_EQ(read.HistoryColumns, kept.HistoryColumns);

    const QByteArray after = App.ReadFile(QStringLiteral("TELVO.INI"));
    // Comparing the start byte for byte also means that the new section has to come after the
    // existing text.
    EXPECT_TRUE(after.startsWith(before)) << after.toStdString();
    LoadSettings();
    EXPECT_EQ(GlobalOption.Title, QStringLiteral("My Desk"));
    EXPECT_EQ(GlobalOption.IconFile, QStringLiteral("Image\\Own.ico"));
    EXPECT_EQ(GlobalOption.LanguageID, 1031);
    EXPECT_EQ(GlobalOption.CommOption.Port, 10);

    // Saving again changes values in place: one section, no second copy.
    kept.Maximized = false;
    SaveWindowSettings(kept);
    EXPECT_FALSE(LoadWindowSettings().Maximized);
    EXPECT_EQ(App.ReadFile(QStringLiteral("TELVO.INI")).count("[WINDOW]"), 1);
}

// Values edited by hand that are not sizes count as not kept, rather than
// half a list dividing the page.
TEST_F(WindowSettings, ValuesThatAreNotSizesAreNotKept) {
    // Each value is judged on its own: without a width the rectangle is invalid, yet the split
    // 10,20 still loads with 2 parts. A list is taken whole or not at all, so 200,wide gives 0
    // parts, not 1. Hexadecimal is read in both spellings: $384 is 900 and 0x10 is 16.
    const struct {
        const char* name;
        QByteArray ini;
        bool normal;
        int splitParts;
    } cases[] = {
        {"no width", "[WINDOW]\nLeft=10\nTop=10\nHeight=500\nHistorySplit=10,20\n", false, 2},
        {"zero height", "[window]\nwidth=900\nheight=0\n", false, 0},
        {"words in the list", "[WINDOW]\nWidth=900\nHeight=500\nHistorySplit=200,wide\n", true, 0},
        {"negative size", "[WINDOW]\nWidth=900\nHeight=500\nHistorySplit=200,-5\n", true, 0},
        {"hexadecimal and spaces", "[WINDOW]\nWidth=$384\nHeight=500\nHistorySplit= 200 , 0x10\n",
         true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App.WriteFile(QStringLiteral("TELVO.INI"), c.ini);
        const TWindowSettings kept = LoadWindowSettings();
        EXPECT_EQ(kept.Normal.isValid(), c.normal);
        EXPECT_EQ(kept.HistorySplit.size(), c.splitParts);
    }
}

TEST_F(WindowSettings, AFileThatCannotBeWrittenRaises) {
    App.WriteFile(QStringLiteral("TELVO.INI"), "[COMM]\nPort=2\n");
    // Taking away the owner's write permission makes the save fail on a file that exists and can
    // still be read.
    QFile::setPermissions(SettingsFilePath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    TWindowSettings kept;
    kept.Normal = QRect(0, 0, 800, 500);
    try {
        SaveWindowSettings(kept);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + SettingsFilePath());
    }
}

TEST(PlaceOnScreen, KeepsTheWindowWholeOnTheScreen) {
    const QRect screen(0, 0, 1024, 600);
    const QSize least(400, 300);
    // A rectangle beyond an edge is moved just far enough to fit: with left 1500 and width 800 on
    // a 1024 wide screen, left becomes 1024 - 800 = 224. In the same way top 400 with height 500
    // becomes 600 - 500 = 100. Size changes only when it is above the screen or below the least
    // size.
    const struct {
        const char* name;
        QRect kept;
        QRect placed;
    } cases[] = {
        {"inside stays", QRect(10, 20, 800, 500), QRect(10, 20, 800, 500)},
        {"larger shrinks to the screen", QRect(0, 0, 1920, 1080), QRect(0, 0, 1024, 600)},
        {"off the right moves in", QRect(1500, 100, 800, 500), QRect(224, 100, 800, 500)},
        {"off the top left moves in", QRect(-900, -50, 800, 500), QRect(0, 0, 800, 500)},
        {"below its least size grows", QRect(10, 10, 100, 80), QRect(10, 10, 400, 300)},
        {"past the bottom edge", QRect(100, 400, 800, 500), QRect(100, 100, 800, 500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceOnScreen(c.kept, screen, least), c.placed);
    }
    // A screen that does not start at the origin (the second of two).
    EXPECT_EQ(PlaceOnScreen(QRect(0, 0, 800, 500), QRect(1280, 0, 1024, 600), least),
              QRect(1280, 0, 800, 500));
    // A least size larger than the screen yields to the screen.
    EXPECT_EQ(PlaceOnScreen(QRect(0, 0, 300, 200), QRect(0, 0, 320, 240), QSize(400, 300)),
              QRect(0, 0, 320, 240));
}

} // namespace

/*
 * Drives the main window's language menu with small language files written into the test's own
 * application folder. SetUp replaces the data module so that it finds those files, and each test
 * then picks a language by its id through LanguageAction or through the settings file. The checks
 * cover the texts of windows already open, the copy of the choice in TELVO.INI, and the language a
 * new start begins with. The chosen language belongs to the whole process, so TearDown goes back
 * to English before the next test.
 */
#include "LanguageMenu.h"
#include "HistoryGrid.h"
#include "HistoryGridModel.h"
#include "HistoryPage.h"
#include "HistoryPeopleCommands.h"
#include "LanguageChoice.h"
#include "PatientDialog.h"
#include "ResultGridModel.h"
#include "StartUp.h"
#include "UiFixture.h"
#include "UnitMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

// A small German file: enough texts to see each kind of place follow the
// language (a menu, a tool button and its hint, a button of the History
// page, a column title, a text built from figures, a dialog's caption).
const QByteArray GermanFile = "!LanguageID=1031\n!LanguageName=Deutsch\n"
                              "&View=&Ansicht\n&Language=&Sprache\nDownload=Herunterladen\n"
                              "Download data=Daten herunterladen\n&Remove=&Entfernen\n"
                              "Type=Typ\nNo results in the period=Keine Ergebnisse im Zeitraum\n"
                              "Patient=Patientin oder Patient\n";

class LanguageMenu : public TUiFixture {
protected:
    void SetUp() override {
        TUiFixture::SetUp();
        // The language folders are read when the data module starts.
        Dm.reset();
        App.WriteFile(QStringLiteral("1031/telvo.txt"), GermanFile);
        // This file has its two header lines and no texts, which is enough for a menu entry of its
        // own.
        App.WriteFile(QStringLiteral("1045/telvo.txt"), "!LanguageID=1045\n!LanguageName=Polski\n");
        Dm = std::make_unique<TDM>();
    }
    void TearDown() override {
        SelectLanguage(EnglishLanguageID);
        TUiFixture::TearDown();
    }

    // Searches by the id stored in the action, since the texts differ between languages. An id the
    // menu lacks gives null, and the callers use the result unchecked, so ask only for English or
    // an id whose file SetUp wrote.
    QAction* LanguageAction(TFrmMain& frm, int id) {
        for (QAction* a : frm.LanguageMenu().Menu()->actions())
            if (a->data().toInt() == id)
                return a;
        return nullptr;
    }
};

TEST_F(LanguageMenu, ChoosingRetranslatesOpenWindowsAndIsKept) {
    TFrmMain frm;
    frm.show();
    // The History page is opened before the switch, so its texts have to change in place.
    frm.mniViewHistoryClick();

    QStringList names;
    for (QAction* a : frm.LanguageMenu().Menu()->actions())
        names << a->text();
    EXPECT_EQ(names, (QStringList{"&English", "&Deutsch", "&Polski"}));
    EXPECT_TRUE(LanguageAction(frm, EnglishLanguageID)->isChecked());
    EXPECT_EQ(frm.DownloadButton()->text(), QStringLiteral("Download"));

    // A dialog open while the language changes follows it too.
    TPatientDialog dialog(TPatient{}, &frm);
    dialog.show();
    LanguageAction(frm, 1031)->trigger();

    EXPECT_TRUE(LanguageAction(frm, 1031)->isChecked());
    EXPECT_EQ(frm.ViewMenu()->title(), QStringLiteral("&Ansicht"));
    EXPECT_EQ(frm.LanguageMenu().Menu()->title(), QStringLiteral("&Sprache"));
    EXPECT_EQ(frm.DownloadButton()->text(), QStringLiteral("Herunterladen"));
    EXPECT_EQ(frm.DownloadButton()->statusTip(), QStringLiteral("Daten herunterladen"));
    EXPECT_EQ(frm.History()->People()->RemoveButton()->text(), QStringLiteral("&Entfernen"));
    // No result was stored, so the summary is the one sentence the German file translates.
    EXPECT_EQ(frm.History()->SummaryLabel()->text(),
              QStringLiteral("Keine Ergebnisse im Zeitraum"));
    EXPECT_EQ(frm.GridModel->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Typ"));
    EXPECT_EQ(frm.History()->Grid()->Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole),
              QStringLiteral("Typ"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Patientin oder Patient"));
    // Texts without a translation stay as written.
    EXPECT_EQ(frm.ExitButton()->text(), QStringLiteral("Exit"));
    EXPECT_EQ(GlobalOption.LanguageID, 1031);
    // The file is read while the window is still open, so the choice has to be saved when it is
    // made, not on closing.
    EXPECT_TRUE(App.ReadFile(QStringLiteral("TELVO.INI")).contains("LanguageID=1031"));

    // The captions must return to the texts in the code; looking up the German words now on screen
    // would find nothing.
    LanguageAction(frm, EnglishLanguageID)->trigger();
    EXPECT_EQ(frm.DownloadButton()->text(), QStringLiteral("Download"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Patient"));
    EXPECT_TRUE(App.ReadFile(QStringLiteral("TELVO.INI")).contains("LanguageID=1033"));
}

TEST_F(LanguageMenu, TheChoiceIsTheStartLanguageNextTime) {
    // The file is written before the new data module and window are made. No menu action is
    // triggered here, so German can only come from the settings.
    App.WriteFile(QStringLiteral("TELVO.INI"), "[LANGUAGE]\nLanguageID=1031\n");
    Dm.reset();
    InitAppPaths();
    Dm = std::make_unique<TDM>();
    TFrmMain frm;
    EXPECT_EQ(CurrentLanguageID(), 1031);
    EXPECT_EQ(frm.DownloadButton()->text(), QStringLiteral("Herunterladen"));
    EXPECT_TRUE(LanguageAction(frm, 1031)->isChecked());
}

TEST_F(LanguageMenu, ASettingsFileThatCannotBeWrittenIsToldAndTheLanguageStillChanges) {
    // Built before the folder blocks the file, so that only the save after the choice meets it.
    TFrmMain frm;
    // A folder where the settings file should be: nothing can write it.
    QDir(App.Dir()).mkpath(QStringLiteral("TELVO.INI"));
    // Announced before the trigger, because the message comes up while the action runs.
    Dialogs.ExpectMatching(ApplicationTitle(), QStringLiteral("^Unable to write to .*TELVO.INI"));
    LanguageAction(frm, 1031)->trigger();
    EXPECT_EQ(frm.DownloadButton()->text(), QStringLiteral("Herunterladen"));
}

} // namespace

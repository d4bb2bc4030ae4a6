/*
 * Changes the language while windows are open and checks that the texts on show follow.
 * VisibleTexts gathers them into a map from place to text, so that a snapshot in English can be
 * compared, place by place, with one taken after a switch. The expected words come from Table,
 * which reads the shipped language file with the English text as its key. The fixture puts those
 * files where the program finds them before the data module is made, and goes back to English
 * afterwards. The last test checks the opposite for CSV text, which must not change.
 */
#include "HistoryCsv.h"
#include "HistoryPage.h"
#include "HistoryUnits.h"
#include "LanguageChoice.h"
#include "LanguageMenu.h"
#include "NoteDialog.h"
#include "ObjectPath.h"
#include "PatientDialog.h"
#include "PeopleDialog.h"
#include "PersonStore.h"
#include "UiFixture.h"
#include "UnitMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>

#include <map>

namespace {

using TTexts = std::map<QString, QString>; // where a text shows -> the text

// Adds a menu's title and items under path, calling itself for submenus, whose path is that of the
// item that opens them.
void AddMenuTexts(const QMenu* menu, const QString& path, TTexts& texts) {
    texts[path + QStringLiteral(":title")] = menu->title();
    int i = 0;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // Numbered by position, not by text, so an item has the same key in each language.
        // Separators take no number, but an item skipped below for its data does.
        const QString at = path + QStringLiteral(":item%1").arg(i++);
        // The languages are named in their own words in every language.
        if (action->data().isValid())
            continue;
        if (action->menu())
            AddMenuTexts(action->menu(), at, texts);
        else
            texts[at] = action->text();
    }
}

// Every text a user can read in the visible windows: captions, labels,
// buttons, menus, list items, tabs, column titles and hints.
TTexts VisibleTexts() {
    TTexts texts;
    // Dialogs with a parent are windows of their own and are listed here too, so the open dialogs
    // are read along with the main window.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        texts[PathOf(window) + QStringLiteral(":caption")] = window->windowTitle();
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        // findChildren leaves out the window itself, whose own hint would be missed.
        widgets.prepend(window);
        for (QWidget* w : widgets) {
            // The standard buttons of a dialog carry Qt's own texts.
            if (!w->isVisibleTo(window) || qobject_cast<QDialogButtonBox*>(w->parent()))
                continue;
            // The path must not depend on the language and must be unique: a second widget with
            // the same path would overwrite the first one's text.
            const QString path = PathOf(w);
            if (!w->statusTip().isEmpty())
                texts[path + QStringLiteral(":hint")] = w->statusTip();
            // The first kind that matches decides. Lists, tabs and columns hold several texts, so
            // each gets a numbered suffix.
            if (auto* label = qobject_cast<QLabel*>(w))
                texts[path] = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                texts[path] = button->text();
            else if (auto* box = qobject_cast<QGroupBox*>(w))
                texts[path] = box->title();
            else if (auto* list = qobject_cast<QComboBox*>(w))
                for (int i = 0; i < list->count(); ++i)
                    texts[path + QStringLiteral(":item%1").arg(i)] = list->itemText(i);
            else if (auto* tabs = qobject_cast<QTabWidget*>(w))
                for (int i = 0; i < tabs->count(); ++i)
                    texts[path + QStringLiteral(":tab%1").arg(i)] = tabs->tabText(i);
            else if (auto* grid = qobject_cast<QTableView*>(w))
                for (int c = 0; c < grid->model()->columnCount(); ++c)
                    texts[path + QStringLiteral(":column%1").arg(c)] =
                        grid->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            else if (auto* bar = qobject_cast<QMenuBar*>(w))
                for (const QAction* action : bar->actions())
                    if (action->menu())
                        AddMenuTexts(action->menu(), path + u'/' + action->menu()->objectName(),
                                     texts);
        }
    }
    return texts;
}

// The table of a shipped language file, as the program reads it.
std::map<QString, QString> Table(int languageID) {
    // A file that cannot be read is reported but does not stop the test here; the table is then
    // empty and the lookups fail in turn.
    TLanguageItem item;
    QHash<QString, QString> table;
    const QString path = QStringLiteral(TELVO_TRANSLATIONS "/%1/telvo.txt").arg(languageID);
    EXPECT_TRUE(TLangFileStorage::ReadLanguageFile(path, item, &table)) << path.toStdString();
    // Copied into a std::map because its at() throws for a missing key, so a text absent from the
    // file cannot pass as an empty one.
    std::map<QString, QString> entries;
    for (auto i = table.cbegin(); i != table.cend(); ++i)
        entries[i.key()] = i.value();
    return entries;
}

// Supplies the two languages these tests switch to, 1031 and 1045, and sets English again at the
// end, since the choice holds for the whole program.
class TranslatedWindows : public TUiFixture {
protected:
    void SetUp() override {
        TUiFixture::SetUp();
        // Dropped first and made again below, once the language files are written.
        Dm.reset();
        for (const char* id : {"1031", "1045"}) {
            QFile file(QStringLiteral(TELVO_TRANSLATIONS "/%1/telvo.txt").arg(QLatin1String(id)));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            App.WriteFile(QLatin1String(id) + QStringLiteral("/telvo.txt"), file.readAll());
        }
        Dm = std::make_unique<TDM>();
    }
    void TearDown() override {
        SelectLanguage(EnglishLanguageID);
        TUiFixture::TearDown();
    }
};

// Texts that are data or names, the same in every language.
bool IsData(const QString& text) {
    // Two Latin letters side by side make a text worth translating: "12:30" is data, "OK" is not.
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]{2,}"));
    // Built at the first call and then kept, so the title must have its final value by then.
    static const QStringList names{
        GlobalOption.Title,        QStringLiteral("mmol/L"),
        QStringLiteral("mg/dL"),   QStringLiteral("VEXA Medical Inc."),
        QStringLiteral("English"), QStringLiteral("Version:  1.0.0-20140107")};
    return !text.contains(letters) || names.contains(text);
}

// The windows are opened in English and stay open through each switch, so texts set once when a
// window was made would be caught here.
TEST_F(TranslatedWindows, SwitchingChangesEveryVisibleTextAndIsKept) {
    TFrmMain frm;
    frm.show();
    frm.mniViewHistoryClick();
    TPatientDialog dialog(TPatient{}, &frm);
    dialog.show();
    // The persons' dialog, with a person listed.
    TPatient person;
    person.Name = QStringLiteral("Anna");
    person.Meters = {QStringLiteral("TV1")};
    // Saved before the dialog is made, so that its list has a line to translate.
    TPersonStore(Dm->adoConn).Save(person);
    TPeopleDialog people(Dm->adoConn, &frm);
    people.show();
    QCoreApplication::processEvents();
    const TTexts english = VisibleTexts();
    // Keeps the comparison from passing on a nearly empty snapshot.
    ASSERT_GT(english.size(), 50u);

    for (const int id : {1031, 1045}) {
        const std::map<QString, QString> table = Table(id);
        QAction* choice =
            frm.LanguageMenu().Menu()->findChild<QAction*>(QStringLiteral("mniLanguage%1").arg(id));
        ASSERT_NE(choice, nullptr);
        // Triggered through the menu's action, the way a user chooses a language. The second pass
        // goes from 1031 to 1045 without English in between.
        choice->trigger();
        QCoreApplication::processEvents();
        const TTexts translated = VisibleTexts();
        for (const auto& [where, text] : english) {
            const auto now = translated.find(where);
            // Each place must still be there after the switch; without this the iterator below
            // could be the end.
            ASSERT_NE(now, translated.end()) << where.toStdString();
            if (IsData(text))
                continue;
            const auto entry = table.find(text);
            // A text the program shows must be one it translates ...
            EXPECT_NE(entry, table.end())
                << id << " " << where.toStdString() << ": \"" << text.toStdString()
                << "\" does not pass through the translation";
            // ... and it shows the translation.
            if (entry != table.end()) {
                EXPECT_EQ(now->second, entry->second) << id << " " << where.toStdString();
            }
        }
        // Lines built from translated texts are built again.
        ASSERT_EQ(people.lstPersons->count(), 1);
        // The expected line is the translated pattern with both parts filled in by one call, so a
        // percent sign in a name would not be taken for a place marker.
        EXPECT_EQ(people.lstPersons->item(0)->text(),
                  table.at(QStringLiteral("%1 - meters %2"))
                      .arg(QStringLiteral("Anna"), QStringLiteral("TV1")));
        EXPECT_TRUE(App.ReadFile(QStringLiteral("TELVO.INI"))
                        .contains("LanguageID=" + QByteArray::number(id)));
    }

    frm.LanguageMenu().Menu()->findChild<QAction*>(QStringLiteral("mniLanguage1033"))->trigger();
    QCoreApplication::processEvents();
    // Compares the whole maps, data and names included, so nothing may stay behind from either
    // language.
    EXPECT_EQ(VisibleTexts(), english);
}

// The note dialog's texts built at run time follow a change of language too.
TEST_F(TranslatedWindows, TheNoteDialogFollowsTheLanguage) {
    TFrmMain frm;
    // Opened with an empty note and for three results, which gives the 0 and the 3 in the texts
    // expected below.
    TNoteDialog note(QString(), TMealRelation::Unknown, 3, &frm);
    note.show();
    const std::map<QString, QString> table = Table(1045);
    frm.LanguageMenu().Menu()->findChild<QAction*>(QStringLiteral("mniLanguage1045"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(note.windowTitle(), table.at(QStringLiteral("Note")));
    EXPECT_EQ(note.lblLength->text(),
              table.at(QStringLiteral("%1 of %2 characters")).arg(0).arg(NoteLimit));
    EXPECT_EQ(note.cbMeal->itemText(1), table.at(QStringLiteral("Fasting")));
    // The label with the number of results is not reached by name, so its text is searched for
    // among all labels of the dialog.
    QStringList labels;
    for (const QLabel* label : note.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(table.at(QStringLiteral("&Meal of the %1 results:")).arg(3)))
        << labels.join(u'|').toStdString();
}

} // namespace

namespace {

// The CSV file is read by other programs: its header and numbers are the
// same whatever language the windows speak.
TEST_F(TranslatedWindows, TheCsvFileIsTheSameInEveryLanguage) {
    THistoryRecord r;
    r.Id = 1;
    // Time and value both have a fraction, where a decimal comma, as in 5,25, would show up.
    r.TestDateTime = 45719.5;
    r.MeterType = QStringLiteral("TELVO-C1");
    r.Cholesterol = 5.25;
    r.CholesterolUnit = UnitMmolPerL;
    r.CholesterolLine = QStringLiteral("Cholesterol: 5.25 mmol/L");
    // Taken before any switch, as the text to which the other languages are held.
    const QByteArray english = HistoryCsv::CsvText({r});
    ASSERT_TRUE(english.contains("5.25")) << english.toStdString();
    for (const int id : {1031, 1045}) {
        ASSERT_TRUE(SelectLanguage(id));
        EXPECT_EQ(HistoryCsv::CsvText({r}), english) << id;
    }
}

} // namespace

#include "CsvImportDialog.h"
#include "HistoryPage.h"
#include "NoteDialog.h"
#include "PatientDialog.h"
#include "PeopleDialog.h"
#include "UiFixture.h"
#include "UnitMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <functional>
#include <map>
#include <memory>

namespace {

// The letter after a single "&" in a text; none without one.
std::optional<QChar> Mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return std::nullopt;
}

// Every Alt+letter a window offers in one scope, with the texts that carry
// it: the window's labels, buttons and boxes and its menu bar's titles
// share one scope (a button hidden until something happens counts; a page
// the window does not show does not), each menu's items have their own.
std::map<QString, std::map<QChar, QStringList>> MnemonicScopes(QWidget& window) {
    std::map<QString, std::map<QChar, QStringList>> scopes;
    const auto note = [&](const QString& scope, const QString& text) {
        if (const std::optional<QChar> key = Mnemonic(text))
            scopes[scope][*key] << text;
    };
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (qobject_cast<QMenu*>(w) || w->window() != &window)
            continue;
        QWidget* parent = w->parentWidget();
        if (!w->isVisibleTo(&window) && parent && parent != &window &&
            !parent->isVisibleTo(&window))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            note(QStringLiteral("window"), label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            note(QStringLiteral("window"), button->text());
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            note(QStringLiteral("window"), box->title());
    }
    for (QMenuBar* bar : window.findChildren<QMenuBar*>())
        for (QAction* action : bar->actions())
            note(QStringLiteral("window"), action->text());
    for (QMenu* menu : window.findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            note(QStringLiteral("menu ") + menu->title(), action->text());
    return scopes;
}

// Each dialog and page of the program; a new one adds its line here.
struct TWindowFactory {
    const char* Name;
    std::function<std::unique_ptr<QWidget>()> Make;
};

const TWindowFactory Windows[] = {
    {"main window", [] { return std::make_unique<TFrmMain>(); }},
    {"main window showing the History page",
     [] {
         auto window = std::make_unique<TFrmMain>();
         window->ViewHistoryAction()->trigger();
         return window;
     }},
    {"History page", [] { return std::make_unique<THistoryPage>(); }},
    {"Patient dialog", [] { return std::make_unique<TPatientDialog>(TPatient()); }},
    {"People dialog", [] { return std::make_unique<TPeopleDialog>(DM->adoConn); }},
    {"Note dialog",
     [] { return std::make_unique<TNoteDialog>(QString(), TMealRelation::Unknown, 1); }},
    {"CSV import preview",
     [] {
         return std::make_unique<TCsvImportDialog>(TImportPreview(), QStringLiteral("lab.csv"),
                                                   QString());
     }},
};

class Mnemonics : public TUiFixture {};

TEST_F(Mnemonics, NoWindowGivesOneAltKeyToTwoTexts) {
    for (const TWindowFactory& factory : Windows) {
        SCOPED_TRACE(factory.Name);
        std::unique_ptr<QWidget> window = factory.Make();
        int keys = 0;
        for (const auto& [scope, letters] : MnemonicScopes(*window))
            for (const auto& [letter, texts] : letters) {
                ++keys;
                EXPECT_EQ(texts.size(), 1)
                    << scope.toStdString() << ": Alt+" << QString(letter).toStdString() << " on "
                    << texts.join(QStringLiteral(" / ")).toStdString();
            }
        EXPECT_GT(keys, 0); // the window was read at all
    }
}

TEST(MnemonicText, ReadsTheLetterAfterASingleAmpersand) {
    EXPECT_EQ(Mnemonic(QStringLiteral("U&nit:")), QChar(u'n'));
    EXPECT_EQ(Mnemonic(QStringLiteral("&Name:")), QChar(u'n'));
    EXPECT_EQ(Mnemonic(QStringLiteral("Salt && &Pepper")), QChar(u'p'));
    EXPECT_EQ(Mnemonic(QStringLiteral("Salt && pepper")), std::nullopt);
}

} // namespace

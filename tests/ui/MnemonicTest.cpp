// Alt+letter in every language: no letter opens two things in one place,
// and every control a user reaches by name has its letter.
#include "CsvImportDialog.h"
#include "HistoryPage.h"
#include "LanguageChoice.h"
#include "NoteDialog.h"
#include "PassphraseDialog.h"
#include "PatientDialog.h"
#include "PeopleDialog.h"
#include "UiFixture.h"
#include "UnitMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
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
bool InScope(QWidget& window, QWidget* w) {
    if (qobject_cast<QMenu*>(w) || w->window() != &window)
        return false;
    QWidget* parent = w->parentWidget();
    return w->isVisibleTo(&window) || !parent || parent == &window || parent->isVisibleTo(&window);
}

std::map<QString, std::map<QChar, QStringList>> MnemonicScopes(QWidget& window) {
    std::map<QString, std::map<QChar, QStringList>> scopes;
    const auto note = [&](const QString& scope, const QString& text) {
        if (const std::optional<QChar> key = Mnemonic(text))
            scopes[scope][*key] << text;
    };
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!InScope(window, w))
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

bool TakesFocus(const QWidget* w) {
    return w && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// OK and Cancel of a dialog answer Enter and Escape; they need no letter.
bool AnswersEnterOrEscape(QAbstractButton* button) {
    auto* box = qobject_cast<QDialogButtonBox*>(button->parentWidget());
    if (!box)
        return false;
    const QDialogButtonBox::ButtonRole role = box->buttonRole(button);
    return role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::RejectRole;
}

// The texts of the controls a user would reach by a letter but cannot: a
// label naming a field, a button or check box that takes the focus, a box
// that can be ticked, a menu's item.
QStringList WithoutMnemonic(QWidget& window) {
    QStringList missing;
    const auto need = [&](const QString& text) {
        if (!text.isEmpty() && !Mnemonic(text))
            missing << text;
    };
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!InScope(window, w))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (TakesFocus(label->buddy()))
                need(label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (TakesFocus(button) && !AnswersEnterOrEscape(button))
                need(button->text());
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            if (box->isCheckable())
                need(box->title());
        }
    }
    for (QMenu* menu : window.findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            // The user guide's item keeps the caption the program always had.
            if (!action->isSeparator() && action->objectName() != QLatin1String("mniContent"))
                need(action->text());
    return missing;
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
         TImportPreview preview;
         preview.Rows = preview.New = 1;
         preview.Listed.push_back({2, TRowProblem::None, false, QStringLiteral("2026-01-05 08:30"),
                                   QStringLiteral("5.2 mmol/L"), QString(),
                                   QStringLiteral("TELVO-C2"), QStringLiteral("TV1")});
         return std::make_unique<TCsvImportDialog>(preview, QStringLiteral("lab.csv"),
                                                   QStringLiteral("Ann"));
     }},
    {"new backup's passphrase",
     [] { return std::make_unique<TPassphraseDialog>(TPassphraseDialog::TMode::NewBackup); }},
};

// Every shipped language, English (built in) first.
class Mnemonics : public TUiFixture {
protected:
    void SetUp() override {
        TUiFixture::SetUp();
        Dm.reset();
        const QDir shipped(QStringLiteral(TELVO_TRANSLATIONS));
        for (const QString& id : shipped.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(shipped.filePath(id + QStringLiteral("/telvo.txt")));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << id.toStdString();
            App.WriteFile(id + QStringLiteral("/telvo.txt"), file.readAll());
            Languages.push_back(id.toInt());
        }
        Dm = std::make_unique<TDM>();
    }
    void TearDown() override {
        SelectLanguage(EnglishLanguageID);
        TUiFixture::TearDown();
    }
    // Runs `check` on each window in each language.
    void InEveryLanguage(const std::function<void(QWidget&)>& check) {
        ASSERT_GE(Languages.size(), 7u);
        for (const int id : Languages) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(id == EnglishLanguageID || SelectLanguage(id));
            for (const TWindowFactory& factory : Windows) {
                SCOPED_TRACE(factory.Name);
                std::unique_ptr<QWidget> window = factory.Make();
                check(*window);
            }
        }
    }
    std::vector<int> Languages{EnglishLanguageID};
};

TEST_F(Mnemonics, NoWindowGivesOneAltKeyToTwoTexts) {
    InEveryLanguage([](QWidget& window) {
        int keys = 0;
        for (const auto& [scope, letters] : MnemonicScopes(window))
            for (const auto& [letter, texts] : letters) {
                ++keys;
                EXPECT_EQ(texts.size(), 1)
                    << scope.toStdString() << ": Alt+" << QString(letter).toStdString() << " on "
                    << texts.join(QStringLiteral(" / ")).toStdString();
            }
        EXPECT_GT(keys, 0); // the window was read at all
    });
}

TEST_F(Mnemonics, EveryNamedControlHasItsLetter) {
    InEveryLanguage([](QWidget& window) { EXPECT_EQ(WithoutMnemonic(window), QStringList()); });
}

// The checks see what they are meant to see.
TEST_F(Mnemonics, TheChecksFindAClashAndAMissingLetter) {
    TFrmMain frm;
    frm.ViewHistoryAction()->trigger();
    frm.findChild<QAbstractButton*>(QStringLiteral("btnRemove"))->setText(QStringLiteral("&File"));
    frm.findChild<QAction*>(QStringLiteral("mniExit"))->setText(QStringLiteral("Exit"));
    const auto scopes = MnemonicScopes(frm);
    EXPECT_EQ(scopes.at(QStringLiteral("window")).at(u'f').size(), 2);
    EXPECT_TRUE(WithoutMnemonic(frm).contains(QStringLiteral("Exit")));
}

TEST(MnemonicText, ReadsTheLetterAfterASingleAmpersand) {
    EXPECT_EQ(Mnemonic(QStringLiteral("U&nit:")), QChar(u'n'));
    EXPECT_EQ(Mnemonic(QStringLiteral("&Name:")), QChar(u'n'));
    EXPECT_EQ(Mnemonic(QStringLiteral("Salt && &Pepper")), QChar(u'p'));
    EXPECT_EQ(Mnemonic(QStringLiteral("Salt && pepper")), std::nullopt);
}

} // namespace

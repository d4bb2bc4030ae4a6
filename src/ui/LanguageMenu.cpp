#include "LanguageMenu.h"

#include "Exception.h"
#include "LanguageChoice.h"
#include "Settings.h"
#include "StartUp.h"
#include "TrTexts.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSet>

namespace {

// The name with an Alt+letter: its first letter no language above took.
// A name whose every letter is taken stays as it is.
QString WithMnemonic(const QString& name, QSet<QChar>& taken) {
    QString text = name;
    text.replace(u'&', QStringLiteral("&&"));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar letter = text[i].toLower();
        if (!letter.isLetter() || taken.contains(letter))
            continue;
        taken.insert(letter);
        return text.insert(i, u'&');
    }
    return text;
}

} // namespace

TLanguageMenu::TLanguageMenu(QMenu* viewMenu) : QObject(viewMenu) {
    viewMenu->addSeparator();
    mnuLanguage = viewMenu->addMenu(QString());
    mnuLanguage->setObjectName(QStringLiteral("mnuLanguage"));
    SetTrText(mnuLanguage, "&Language");
    auto* group = new QActionGroup(mnuLanguage);
    group->setExclusive(true);
    const int current = CurrentLanguageID();
    QSet<QChar> taken;
    // Each language is named in its own words, so nobody has to read a
    // language they do not know to find their own.
    for (const TLanguageChoice& choice : AvailableLanguages()) {
        QAction* action = mnuLanguage->addAction(WithMnemonic(choice.Name, taken));
        action->setObjectName(QStringLiteral("mniLanguage%1").arg(choice.LanguageID));
        action->setCheckable(true);
        action->setChecked(choice.LanguageID == current);
        action->setData(choice.LanguageID);
        group->addAction(action);
        const int id = choice.LanguageID;
        connect(action, &QAction::triggered, this,
                [this, id] { RunProtected([this, id] { Choose(id); }); });
    }
}

void TLanguageMenu::Choose(int languageID) {
    SelectLanguage(languageID);
    const int current = CurrentLanguageID();
    for (QAction* action : mnuLanguage->actions())
        action->setChecked(action->data().toInt() == current);
    // The language shows at once; a settings file that cannot be written
    // is told by the default error box, as for the port.
    GlobalOption.LanguageID = current;
    SaveSettings();
}

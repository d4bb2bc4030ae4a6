#include "LanguageMenu.h"

#include "Exception.h"
#include "LanguageChoice.h"
#include "Settings.h"
#include "StartUp.h"
#include "TrTexts.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

TLanguageMenu::TLanguageMenu(QMenu* viewMenu) : QObject(viewMenu) {
    viewMenu->addSeparator();
    mnuLanguage = viewMenu->addMenu(QString());
    mnuLanguage->setObjectName(QStringLiteral("mnuLanguage"));
    SetTrText(mnuLanguage, "&Language");
    auto* group = new QActionGroup(mnuLanguage);
    group->setExclusive(true);
    const int current = CurrentLanguageID();
    // Each language is named in its own words, so nobody has to read a
    // language they do not know to find their own.
    for (const TLanguageChoice& choice : AvailableLanguages()) {
        QAction* action = mnuLanguage->addAction(choice.Name);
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

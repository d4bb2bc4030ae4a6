#pragma once

#include <QObject>

class QMenu;

// The View menu's languages: English, then each language on disk, each
// named in its own words. Choosing one makes it current in every window and
// keeps the choice in the settings file.
class TLanguageMenu : public QObject {
    Q_OBJECT
public:
    // The menu goes at the end of `viewMenu`, after a separator.
    explicit TLanguageMenu(QMenu* viewMenu);

    void Choose(int languageID);
    QMenu* Menu() const { return mnuLanguage; }

private:
    QMenu* mnuLanguage = nullptr;
};

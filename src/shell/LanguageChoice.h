#pragma once

#include "Translation.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

// Which language the program speaks: English, built in, or one of the
// language folders found on disk. Numbers and dates do not follow it; they
// keep the user's locale.

inline constexpr int EnglishLanguageID = 1033;

// Tells every window that the language changed.
class TLanguageSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void LanguageChanged();
};

TLanguageSignal* LanguageSignal();

// How a window keeps a text in the current language: `apply` sets the text
// (through TranslateText) now and again after every change of language, for
// as long as `owner` lives. Texts built at run time (a count, a file name)
// are re-built the same way, so a window never needs to know its texts'
// English sources:
//
//     FollowLanguage(label, [label, count] {
//         label->setText(TranslateText(QStringLiteral("%1 results")).arg(count));
//     });
//
// The windows' common cases (a caption, a hint, a title, a tab, the items of
// a list) have helpers in TrTexts.h.
template <class Apply> void FollowLanguage(QObject* owner, Apply apply) {
    apply();
    QObject::connect(LanguageSignal(), &TLanguageSignal::LanguageChanged, owner, apply);
}

// The language a Windows language identifier names, with its territory
// where the identifier says one (2052 Chinese of China); AnyLanguage for an
// identifier this table does not know.
QLocale LocaleOfLanguageID(int languageID);

struct TLanguageChoice {
    int LanguageID = EnglishLanguageID;
    QString Name; // in its own language
};

// English first, then each language on disk in the order found.
QList<TLanguageChoice> AvailableLanguages();
// The current language's identifier; 1033 when no file is selected.
int CurrentLanguageID();

// Makes the language with this identifier current (an identifier with no
// file on disk gives English), loads Qt's own texts for it and tells the
// windows. False when it names no language on disk (English is then current).
bool SelectLanguage(int languageID);

// The language to start in: the chosen one when it is on disk; with none
// chosen yet (`chosen` is 0 or the settings' default 1), the first of the
// desktop's languages (most preferred first, as QLocale reports them) that
// has a file; else English.
int StartLanguageID(int chosen, const QStringList& uiLanguages, const QList<TLanguageItem>& onDisk);
// Selects the start language from LanguageID and the system's languages.
void SelectStartLanguage();

#pragma once

#include "LanguageChoice.h"

#include <QStringList>

class QComboBox;
class QObject;
class QTabWidget;
class QWidget;

// Texts of a window that follow the chosen language. Each helper sets the
// translation of an English text now and again whenever the language
// changes, for as long as the widget lives; the English text is the key,
// so a translation file names it as written here.
//
//     SetTrText(btnRemove, "&Remove");           // a button, label, action,
//                                                // menu, group box or check box
//     SetTrHint(btnDownload, "Download data");    // tool tip and status tip
//     SetTrTitle(dialog, "People");               // a window's caption
//     SetTrTab(tabs, 0, "Results");               // a tab's caption
//     SetTrItems(cbPeriod, {"All", "From / To"}); // the items of a list box
//
// Texts built at run time use FollowLanguage (LanguageChoice.h) with a
// function that builds them. The collector of texts reads the English text
// from these calls, so pass it as a literal (or marked with TR_NOOP).

void SetTrText(QObject* target, const char* english);
void SetTrHint(QObject* target, const char* english);
void SetTrTitle(QWidget* window, const char* english);
void SetTrTab(QTabWidget* tabs, int index, const char* english);
void SetTrItems(QComboBox* list, const QList<const char*>& english);

// The translation of a Latin-1 English text.
QString Tr(const char* english);

/*
 * Ties English texts to widgets so that they follow the chosen language. Each setter hands
 * FollowLanguage a function that translates its key and puts the result on the target. Those
 * functions keep the pointer to the English text, not a copy, so the text must live as long as the
 * target, as a literal does.
 */
#include "TrTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

QString Tr(const char* english) {
    return TranslateText(QString::fromLatin1(english));
}

void SetTrText(QObject* target, const char* english) {
    FollowLanguage(target, [target, english] {
        const QString text = Tr(english);
        if (auto* menu = qobject_cast<QMenu*>(target))
            menu->setTitle(text);
        else if (auto* action = qobject_cast<QAction*>(target))
            action->setText(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(target))
            button->setText(text);
        else if (auto* label = qobject_cast<QLabel*>(target))
            label->setText(text);
        else if (auto* box = qobject_cast<QGroupBox*>(target))
            box->setTitle(text);
        else
            Q_ASSERT_X(false, "SetTrText", "a target without a caption");
    });
}

void SetTrHint(QObject* target, const char* english) {
    FollowLanguage(target, [target, english] {
        const QString text = Tr(english);
        // An action is not a widget and needs its own branch. A target that is neither is passed
        // over.
        if (auto* action = qobject_cast<QAction*>(target)) {
            action->setToolTip(text);
            action->setStatusTip(text);
        } else if (auto* widget = qobject_cast<QWidget*>(target)) {
            widget->setToolTip(text);
            widget->setStatusTip(text);
        }
    });
}

void SetTrTitle(QWidget* window, const char* english) {
    FollowLanguage(window, [window, english] { window->setWindowTitle(Tr(english)); });
}

void SetTrTab(QTabWidget* tabs, int index, const char* english) {
    // The tab is remembered by its index, so a tab later inserted or moved in front of it would
    // shift the title to the wrong page.
    FollowLanguage(tabs, [tabs, index, english] { tabs->setTabText(index, Tr(english)); });
}

void SetTrItems(QComboBox* list, const QList<const char*>& english) {
    // The list of keys is captured by value, since the caller's may be a temporary.
    FollowLanguage(list, [list, english] {
        // Re-named in place: the current item and its signals stay as they are.
        for (qsizetype i = 0; i < english.size(); ++i) {
            // The first run fills an empty list box; later runs find the items there and rename
            // them.
            if (i < list->count())
                list->setItemText(static_cast<int>(i), Tr(english[i]));
            else
                list->addItem(Tr(english[i]));
        }
    });
}

/*
 * Decides which language the program's texts appear in and switches to it while running. At start
 * the saved identifier, the desktop's languages and the folders found on disk are reduced to one
 * identifier, which then goes through the same selection as a later change. A selection sets the
 * manager's index, has the storage load the table, replaces Qt's own translator and last emits the
 * signal that makes windows set their texts again. Index -1 stands for built-in English
 * throughout.
 */
#include "LanguageChoice.h"

#include "Settings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {

// Matched against an identifier's low ten bits when the full identifier has no case of its own:
// 1031 is 0x407, and 0x407 & 0x3FF is 0x07, German.
struct TPrimaryLanguage {
    int Primary; // the low ten bits of a Windows language identifier
    QLocale::Language Language;
};

// The languages a translator is likely to add; the territory comes from
// the identifier's upper bits only where Qt's texts differ by it.
constexpr TPrimaryLanguage PrimaryLanguages[] = {
    {0x01, QLocale::Arabic},          {0x02, QLocale::Bulgarian},  {0x03, QLocale::Catalan},
    {0x04, QLocale::Chinese},         {0x05, QLocale::Czech},      {0x06, QLocale::Danish},
    {0x07, QLocale::German},          {0x08, QLocale::Greek},      {0x09, QLocale::English},
    {0x0A, QLocale::Spanish},         {0x0B, QLocale::Finnish},    {0x0C, QLocale::French},
    {0x0D, QLocale::Hebrew},          {0x0E, QLocale::Hungarian},  {0x10, QLocale::Italian},
    {0x11, QLocale::Japanese},        {0x12, QLocale::Korean},     {0x13, QLocale::Dutch},
    {0x14, QLocale::NorwegianBokmal}, {0x15, QLocale::Polish},     {0x16, QLocale::Portuguese},
    {0x18, QLocale::Romanian},        {0x19, QLocale::Russian},    {0x1A, QLocale::Croatian},
    {0x1B, QLocale::Slovak},          {0x1D, QLocale::Swedish},    {0x1F, QLocale::Turkish},
    {0x22, QLocale::Ukrainian},       {0x24, QLocale::Slovenian},  {0x25, QLocale::Estonian},
    {0x26, QLocale::Latvian},         {0x27, QLocale::Lithuanian},
};

// Owns the installed translator, because Qt does not take ownership of it; null while Qt's texts
// are in English.
std::unique_ptr<QTranslator> QtTexts;

TLangFileStorage* Storage() {
    TLangManager* manager = LanguageManager();
    return manager ? manager->LanguageStorage() : nullptr;
}

// Returns -1 for English as well as for an identifier not in the list, so a caller that must tell
// them apart has to compare the identifier itself. With duplicates the first entry wins.
int IndexOf(const QList<TLanguageItem>& items, int languageID) {
    if (languageID == EnglishLanguageID)
        return -1; // built in, even where a folder of that name exists
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].LanguageID == languageID)
            return static_cast<int>(i);
    return -1;
}

// Qt's dialogs, standard buttons and print preview in the same language.
void LoadQtTexts(int languageID) {
    if (!QCoreApplication::instance())
        return;
    // The old translator goes first, so a switch to English, or to a language Qt has no file for,
    // leaves no texts of the previous language behind.
    if (QtTexts) {
        QCoreApplication::removeTranslator(QtTexts.get());
        QtTexts.reset();
    }
    const QLocale locale = LocaleOfLanguageID(languageID);
    if (languageID == EnglishLanguageID || locale.language() == QLocale::AnyLanguage)
        return;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Stored only after a successful load, and before installing, so the pointer Qt keeps
        // stays valid until the next switch.
        QtTexts = std::move(translator);
        QCoreApplication::installTranslator(QtTexts.get());
    }
}

} // namespace

TLanguageSignal* LanguageSignal() {
    static TLanguageSignal signal;
    return &signal;
}

QLocale LocaleOfLanguageID(int languageID) {
    // These pairs share their low ten bits (2052 is 0x804 and 1028 is 0x404, both 0x04), so they
    // must be told apart before the table is searched.
    switch (languageID) {
    case 2052:
        return QLocale(QLocale::Chinese, QLocale::China);
    case 1028:
        return QLocale(QLocale::Chinese, QLocale::Taiwan);
    case 1046:
        return QLocale(QLocale::Portuguese, QLocale::Brazil);
    case 2070:
        return QLocale(QLocale::Portuguese, QLocale::Portugal);
    default:
        break;
    }
    for (const TPrimaryLanguage& p : PrimaryLanguages)
        if (p.Primary == (languageID & 0x3FF))
            return QLocale(p.Language);
    return QLocale(QLocale::AnyLanguage);
}

QList<TLanguageChoice> AvailableLanguages() {
    QList<TLanguageChoice> choices{{EnglishLanguageID, QStringLiteral("English")}};
    if (const TLangFileStorage* storage = Storage())
        for (const TLanguageItem& item : storage->Languages())
            if (item.LanguageID != EnglishLanguageID)
                choices.append({item.LanguageID, item.LanguageName.isEmpty()
                                                     ? QString::number(item.LanguageID)
                                                     : item.LanguageName});
    return choices;
}

int CurrentLanguageID() {
    const TLangManager* manager = LanguageManager();
    const TLangFileStorage* storage = Storage();
    if (!manager || !storage)
        return EnglishLanguageID;
    // The manager's index may not fit the storage's present list, so it is checked before use; -1
    // ends here as English.
    const int index = manager->CurrentLanguageIndex();
    if (index < 0 || index >= storage->LanguageCount())
        return EnglishLanguageID;
    return storage->Languages()[index].LanguageID;
}

bool SelectLanguage(int languageID) {
    TLangManager* manager = LanguageManager();
    TLangFileStorage* storage = Storage();
    const int index = storage ? IndexOf(storage->Languages(), languageID) : -1;
    if (manager) {
        manager->SetCurrentLanguageIndex(index);
        // Loads the table now, so a file removed since the scan shows as
        // English from the first text on.
        manager->TranslateString(QString());
        if (storage->CurrentLanguageIndex() != index)
            manager->SetCurrentLanguageIndex(-1);
    }
    // Uses the language really in force, not the one asked for, so Qt's dialogs match the
    // program's texts after a fallback to English. It comes before the signal, so Qt's texts are
    // already in place when the windows renew theirs.
    LoadQtTexts(CurrentLanguageID());
    Q_EMIT LanguageSignal()->LanguageChanged();
    return CurrentLanguageID() == languageID;
}

int StartLanguageID(int chosen, const QStringList& uiLanguages,
                    const QList<TLanguageItem>& onDisk) {
    const bool noneChosen = chosen == 0 || chosen == SettingsDefault::LanguageID;
    // A chosen language whose folder is gone gives English; the desktop's languages are not tried
    // in its place.
    if (!noneChosen)
        return IndexOf(onDisk, chosen) >= 0 ? chosen : EnglishLanguageID;
    for (const QString& name : uiLanguages) {
        const QLocale wanted(name);
        if (wanted.language() == QLocale::C || wanted.language() == QLocale::AnyLanguage)
            continue;
        // English needs no folder, so it ends the search at its rank: a desktop listing English
        // before German starts in English even with a German folder present.
        if (wanted.language() == QLocale::English)
            return EnglishLanguageID;
        // The same territory first (Chinese of Taiwan before that of
        // China), then the language alone.
        for (const bool sameTerritory : {true, false})
            for (const TLanguageItem& item : onDisk) {
                // For a zh_TW desktop with 2052 listed before 1028, the first pass skips 2052 and
                // returns 1028; with 2052 alone, the second pass returns it.
                const QLocale offered = LocaleOfLanguageID(item.LanguageID);
                if (offered.language() == wanted.language() &&
                    (!sameTerritory || offered.territory() == wanted.territory()))
                    return item.LanguageID;
            }
    }
    return EnglishLanguageID;
}

// Needs the settings loaded and the storage's list built beforehand; without a storage the list is
// empty and the start is in English.
void SelectStartLanguage() {
    const TLangFileStorage* storage = Storage();
    const QList<TLanguageItem> onDisk = storage ? storage->Languages() : QList<TLanguageItem>();
    SelectLanguage(
        StartLanguageID(GlobalOption.LanguageID, QLocale::system().uiLanguages(), onDisk));
}

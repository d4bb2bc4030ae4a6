#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The language storage (HSLanFile): one translation table per language, in
// files named after the executable with ".txt", one per sub-folder of the
// language path. A file counts only when its first line begins with
// "!LanguageID" and names a non-zero number. A line that is not valid UTF-8,
// has no name, a value past 4096 characters or other placeholders than its
// name is skipped, so its text shows in English.
struct TLanguageItem {
    int LanguageID = 0;
    QString Abbreviation;
    QString LanguageName;
    QString TranslationAuthor;
    QString TranslationAuthorEmail;
    QString DefaultFont;
    QString FileName; // full path of the language file; empty for the designed list
};

class TLangFileStorage {
public:
    TLangFileStorage();

    // Turning detection on rebuilds the list at once, and again whenever
    // the language path changes. Each rebuild resets the current language.
    void SetAutoDetect(bool on);
    bool AutoDetect() const { return AutoDetectOn; }
    void SetLanguagePath(const QString& path);
    QString LanguagePath() const { return Path; }
    // The file looked for in each sub-folder: the executable's name + ".txt".
    QString LanguageFileName() const;

    const QList<TLanguageItem>& Languages() const { return Items; }
    int LanguageCount() const { return static_cast<int>(Items.size()); }

    // -1 is no language: every look-up then finds nothing.
    int CurrentLanguageIndex() const { return Current; }
    void SetCurrentLanguageIndex(int index);

    // The value stored for `name` in the current table; empty when there is
    // no table or no such entry.
    QString GetString(const QString& name) const;

    // Reads one language file; false when it does not qualify.
    static bool ReadLanguageFile(const QString& file, TLanguageItem& item,
                                 QHash<QString, QString>* table);

private:
    void Rebuild();
    bool AutoDetectOn = false;
    QString Path;
    QList<TLanguageItem> Items;
    int Current = -1;
    QHash<QString, QString> Table;
};

// The language manager (LanMan): owns which language is current and asks
// the storage for values. No language is selected by the system.
class TLangManager {
public:
    explicit TLangManager(TLangFileStorage* storage = nullptr) : Storage(storage) {}
    void SetLanguageStorage(TLangFileStorage* storage) { Storage = storage; }
    TLangFileStorage* LanguageStorage() const { return Storage; }
    int CurrentLanguageIndex() const { return Current; }
    void SetCurrentLanguageIndex(int index) { Current = index; }
    QString TranslateString(const QString& name);

private:
    TLangFileStorage* Storage = nullptr;
    int Current = -1;
};

// The manager that TranslateText asks; the data module installs its own.
void SetLanguageManager(TLangManager* manager);
TLangManager* LanguageManager();

// The translation of an English text, or the text itself.
QString TranslateText(const QString& text);

// Marks an English text that is translated where it is shown, not where it
// is written (tables of captions, texts kept in constants). The collector
// of texts finds every text passed to TranslateText, to the message boxes
// and to the text helpers of the windows, and every text marked so.
#define TR_NOOP(text) text

// In a language file the line breaks inside a text are written "\r" and
// "\n", and an "=" inside a name "\=" (the name ends at the first "=").
QString UnescapeText(const QString& text);
// The numbers of the %1..%99 placeholders of a text, sorted, each once.
QList<int> Placeholders(const QString& text);

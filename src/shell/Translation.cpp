/*
 * Finds language files in the sub-folders of the language path, loads the chosen one into a hash
 * and answers look-ups keyed by the English text. TranslateText asks the installed manager, which
 * first brings its storage to the manager's own language index and then reads the table; an empty
 * answer falls back to the English text. One reader serves both listing, where it gets no table,
 * and loading, where it fills one. The storage starts with a built-in list, which Rebuild replaces
 * once detection is on.
 */
#include "Translation.h"

#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

TLangManager* CurrentManager = nullptr;

// A language file is a small text; anything far larger is not one.
constexpr qint64 MaxLanguageFileSize = 16 * 1024 * 1024;
// No text of the program comes near this; a longer value is a broken line.
constexpr qsizetype MaxValueLength = 4096;
const QString LanguageIDKey = QStringLiteral("!LanguageID");

// These entries carry no FileName, so selecting one fails in ReadLanguageFile and the storage
// stays at -1, with the texts in English.
QList<TLanguageItem> DesignedLanguages() {
    return {
        {1033,
         QStringLiteral("ENU"),
         QStringLiteral("英语(美国)"),
         {},
         {},
         QStringLiteral("MS Sans Serif,-11"),
         {}},
        {2052,
         QStringLiteral("CHS"),
         QStringLiteral("中文(中国)"),
         {},
         {},
         QStringLiteral("宋体,-14"),
         {}},
        {1031,
         QStringLiteral("DEU"),
         QStringLiteral("德语(德国)"),
         {},
         {},
         QStringLiteral("MS Sans Serif,-11"),
         {}},
    };
}

// "!Key=Value" -> value when the line is that header entry.
bool HeaderValue(const QString& line, const QString& key, QString& value) {
    if (!line.startsWith(key, Qt::CaseInsensitive))
        return false;
    // What follows the key must begin with "=" once blanks are gone: "!LanguageID = 1031" leaves
    // "= 1031" and gives "1031". This also keeps "!TranslationAuthor" from matching a
    // "!TranslationAuthorEmail" line, whose rest begins with "Email".
    const QString rest = line.mid(key.size()).trimmed();
    if (!rest.startsWith(u'='))
        return false;
    value = rest.mid(1).trimmed();
    return true;
}

bool DecodeLine(QByteArrayView bytes, QString& line) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs in this assignment, so hasError() has an answer only after it.
    line = utf8(bytes);
    return !utf8.hasError();
}

// Where the name of an entry ends: the first "=" that is not written "\=".
qsizetype NameEnd(const QString& line) {
    // The character after a backslash is stepped over: in "a\=b=c" the "=" at index 2 is passed
    // and 4 is returned.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'\\')
            ++i;
        else if (line[i] == u'=')
            return i;
    }
    return -1;
}

} // namespace

QString UnescapeText(const QString& text) {
    if (!text.contains(u'\\'))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        // A backslash before any other character, or at the very end, is kept as it stands.
        if (text[i] == u'\\' && (next == u'n' || next == u'r' || next == u'=')) {
            result += next == u'n' ? u'\n' : next == u'r' ? u'\r' : u'=';
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

QList<int> Placeholders(const QString& text) {
    QList<int> numbers;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'%' || !text[i + 1].isDigit())
            continue;
        // At most two digits are taken, so "%12 of %1" gives 1 and 12, and "%123" counts as 12.
        int n = text[i + 1].digitValue();
        if (i + 2 < text.size() && text[i + 2].isDigit())
            n = n * 10 + text[i + 2].digitValue();
        numbers.append(n);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

TLangFileStorage::TLangFileStorage() : Items(DesignedLanguages()) {}

QString TLangFileStorage::LanguageFileName() const {
    // completeBaseName cuts only the last suffix: "App.2.exe" looks for "App.2.txt".
    return QFileInfo(ExecutablePath()).completeBaseName() + QLatin1String(".txt");
}

void TLangFileStorage::SetAutoDetect(bool on) {
    AutoDetectOn = on;
    if (on)
        Rebuild();
}

void TLangFileStorage::SetLanguagePath(const QString& path) {
    Path = path;
    // With detection off the path is only stored; SetAutoDetect(true) uses it later.
    if (AutoDetectOn)
        Rebuild();
}

// Old indexes mean nothing in the new list, so the current language and its table go first. A
// manager keeps its own index, and its next TranslateString selects that index in the new list.
void TLangFileStorage::Rebuild() {
    Items.clear();
    Table.clear();
    Current = -1;
    if (Path.isEmpty())
        return;
    const QDir root(Path);
    const QString fileName = LanguageFileName();
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                               QDir::Name | QDir::IgnoreCase);
    for (const QString& folder : folders) {
        TLanguageItem item;
        // No table is passed, so only the header entries are kept. A folder without a valid file
        // takes up no index.
        if (ReadLanguageFile(root.filePath(folder + u'/' + fileName), item, nullptr))
            Items.append(item);
    }
}

// The item is left untouched until the first line has proved valid. The table is only added to, so
// the caller must clear it beforehand.
bool TLangFileStorage::ReadLanguageFile(const QString& path, TLanguageItem& item,
                                        QHash<QString, QString>* table) {
    // Only a plain file: a FIFO would block the start for ever, and a link
    // could point anywhere.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > MaxLanguageFileSize)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    if (bytes.contains('\0'))
        return false; // binary content is no language file
    // A byte order mark would stand before "!LanguageID" and make the first line fail.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    // Each line is read on its own, so one badly written line (a wrong
    // encoding, a broken placeholder) costs only its own text.
    bool first = true;
    for (QByteArray rawLine : bytes.split('\n')) {
        if (rawLine.endsWith('\r'))
            rawLine.chop(1);
        QString raw;
        const bool decoded = DecodeLine(rawLine, raw);
        const QString line = raw.trimmed();
        if (first) {
            first = false;
            QString idText;
            if (!decoded || !HeaderValue(line, LanguageIDKey, idText))
                return false;
            bool ok = false;
            const int id = idText.toInt(&ok);
            if (!ok || id == 0)
                return false;
            item = TLanguageItem{};
            item.LanguageID = id;
            item.FileName = path;
            continue;
        }
        if (!decoded)
            continue;
        QString value;
        if (HeaderValue(line, QStringLiteral("!LanguageName"), value))
            item.LanguageName = value;
        else if (HeaderValue(line, QStringLiteral("!TranslationAuthorEmail"), value))
            item.TranslationAuthorEmail = value;
        else if (HeaderValue(line, QStringLiteral("!TranslationAuthor"), value))
            item.TranslationAuthor = value;
        else if (HeaderValue(line, QStringLiteral("!TranslationDefaultFont"), value))
            item.DefaultFont = value;
        else if (table && !line.startsWith(u'!')) {
            // The untrimmed line is split here, so blanks at either end of a name or value
            // survive. An eq of 0 is an empty name, -1 a line without "=".
            const qsizetype eq = NameEnd(raw);
            if (eq <= 0 || raw.size() - eq - 1 > MaxValueLength)
                continue;
            const QString name = UnescapeText(raw.left(eq));
            const QString translation = UnescapeText(raw.mid(eq + 1));
            // A value that asks for other numbers than its text gives would
            // show a stray "%2" or drop a figure: the English text is shown.
            if (Placeholders(name) != Placeholders(translation))
                continue;
            // A later line with the same name replaces the earlier one.
            table->insert(name, translation);
        }
    }
    return !first;
}

// The old table is dropped before the new file is read, so an index out of range or a failed read
// ends with no language instead of the previous one.
void TLangFileStorage::SetCurrentLanguageIndex(int index) {
    if (index == Current)
        return;
    Table.clear();
    Current = -1;
    if (index < 0 || index >= Items.size())
        return;
    TLanguageItem item;
    if (ReadLanguageFile(Items[index].FileName, item, &Table))
        Current = index;
}

QString TLangFileStorage::GetString(const QString& name) const {
    return Table.value(name);
}

QString TLangManager::TranslateString(const QString& name) {
    if (!Storage)
        return {};
    // The file is loaded at the first look-up after a change of index, not when the manager's
    // index is set.
    if (Storage->CurrentLanguageIndex() != Current)
        Storage->SetCurrentLanguageIndex(Current);
    return Storage->GetString(name);
}

// The pointer is kept without ownership: a manager must be replaced or set to null here before it
// is destroyed, since TranslateText goes on using it.
void SetLanguageManager(TLangManager* manager) {
    CurrentManager = manager;
}

TLangManager* LanguageManager() {
    return CurrentManager;
}

QString TranslateText(const QString& text) {
    if (!CurrentManager)
        return text;
    const QString value = CurrentManager->TranslateString(text);
    // An entry with an empty value counts as missing and shows the English text.
    return value.isEmpty() ? text : value;
}

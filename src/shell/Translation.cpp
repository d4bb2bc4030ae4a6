#include "Translation.h"

#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

TLangManager* CurrentManager = nullptr;

// A language file is a small text; anything far larger is not one.
constexpr qint64 MaxLanguageFileSize = 16 * 1024 * 1024;
const QString LanguageIDKey = QStringLiteral("!LanguageID");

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
    const QString rest = line.mid(key.size()).trimmed();
    if (!rest.startsWith(u'='))
        return false;
    value = rest.mid(1).trimmed();
    return true;
}

} // namespace

TLangFileStorage::TLangFileStorage() : Items(DesignedLanguages()) {}

QString TLangFileStorage::LanguageFileName() const {
    return QFileInfo(ExecutablePath()).completeBaseName() + QLatin1String(".txt");
}

void TLangFileStorage::SetAutoDetect(bool on) {
    AutoDetectOn = on;
    if (on)
        Rebuild();
}

void TLangFileStorage::SetLanguagePath(const QString& path) {
    Path = path;
    if (AutoDetectOn)
        Rebuild();
}

void TLangFileStorage::Rebuild() {
    Items.clear();
    Table.clear();
    Current = -1;
    if (Path.isEmpty())
        return;
    const QDir root(Path);
    const QString fileName = LanguageFileName();
    const QStringList folders =
        root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& folder : folders) {
        TLanguageItem item;
        if (ReadLanguageFile(root.filePath(folder + u'/' + fileName), item, nullptr))
            Items.append(item);
    }
}

bool TLangFileStorage::ReadLanguageFile(const QString& path, TLanguageItem& item,
                                        QHash<QString, QString>* table) {
    QFile file(path);
    if (file.size() > MaxLanguageFileSize || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.contains('\0'))
        return false; // binary content is no language file
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = text.split(u'\n');

    QString idText;
    if (lines.isEmpty() || !HeaderValue(lines.first().trimmed(), LanguageIDKey, idText))
        return false;
    bool ok = false;
    const int id = idText.toInt(&ok);
    if (!ok || id == 0)
        return false;

    item = TLanguageItem{};
    item.LanguageID = id;
    item.FileName = path;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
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
            const qsizetype eq = raw.indexOf(u'=');
            if (eq > 0)
                table->insert(raw.left(eq), raw.mid(eq + 1));
        }
    }
    return true;
}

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
    if (Storage->CurrentLanguageIndex() != Current)
        Storage->SetCurrentLanguageIndex(Current);
    return Storage->GetString(name);
}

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
    return value.isEmpty() ? text : value;
}

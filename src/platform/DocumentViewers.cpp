/*
 * Finds the installed programs that declare a MIME type and opens a local file with the desktop's
 * opener or, failing that, with the first of them. The data passes through in stages: folders are
 * listed by precedence, each desktop entry is parsed into a TEntry, matching entries become
 * viewers, and a viewer's Exec line is split and its field codes filled to give an argument list.
 * No state is kept between calls, so each lookup reads the folders again. The order of the folder
 * list matters throughout, since it decides both which copy of an entry counts and which viewer
 * comes first.
 */
#include "DocumentViewers.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QUrl>

namespace {

// The user's folder must stay first, because ViewersFor lets the first folder holding an id win. A
// variable set to an empty string gets the same default as an unset one.
QStringList ApplicationFolders() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders{home + QStringLiteral("/applications")};
    for (const QString& folder : system.split(u':', Qt::SkipEmptyParts))
        folders.append(folder + QStringLiteral("/applications"));
    return folders;
}

// A string value as the desktop entry format escapes it.
QString Unescape(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value[++i];
        if (next == u's')
            out.append(u' ');
        else if (next == u'n')
            out.append(u'\n');
        else if (next == u't')
            out.append(u'\t');
        else if (next == u'r')
            out.append(u'\r');
        else if (next == u'\\')
            out.append(u'\\');
        else
            out.append(u'\\').append(next);
    }
    // An unknown escape keeps its backslash, so the quoting in an Exec value survives for
    // SplitExec. Four backslashes inside quotes in the file become two here and one in the final
    // argument.
    return out;
}

struct TEntry {
    bool Application = false;
    bool Hidden = false;
    QString Name;
    QString Exec;
    QStringList MimeTypes;
};

// A file that cannot be opened yields the default entry, whose Application is false, so ViewersFor
// passes over it.
TEntry ReadEntry(const QString& path) {
    TEntry entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entry;
    bool inMain = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as desktop actions, can have a Name and Exec of their own;
            // without this flag they would overwrite the main ones.
            inMain = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        // Only the first equals sign separates, so a value such as "app --mode=view %f" stays
        // whole.
        const qsizetype eq = line.indexOf(u'=');
        if (!inMain || line.startsWith(u'#') || eq < 0)
            continue;
        // Keys are compared whole, so a translated "Name[de]" does not replace Name.
        const QString key = line.left(eq).trimmed();
        const QString value = Unescape(line.mid(eq + 1).trimmed());
        if (key == QStringLiteral("Type"))
            entry.Application = value == QStringLiteral("Application");
        else if (key == QStringLiteral("Hidden"))
            entry.Hidden = value == QStringLiteral("true");
        else if (key == QStringLiteral("Name"))
            entry.Name = value;
        else if (key == QStringLiteral("Exec"))
            entry.Exec = value;
        else if (key == QStringLiteral("MimeType"))
            entry.MimeTypes = value.split(u';', Qt::SkipEmptyParts);
    }
    return entry;
}

// The Exec line's arguments: split at blanks, except inside double quotes,
// where a backslash keeps the next character as it is.
QStringList SplitExec(const QString& exec) {
    QStringList args;
    QString current;
    bool quoted = false;
    // Records that quotes were seen in this argument, so that "" yields an empty argument instead
    // of vanishing. Quotes may also start midway: --title="a b" becomes the one argument --title=a
    // b.
    bool any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size())
                current.append(exec[++i]);
            else if (c == u'"')
                quoted = false;
            else
                current.append(c);
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u' ' || c == u'\t') {
            if (any || !current.isEmpty())
                args.append(current);
            current.clear();
            any = false;
        } else {
            current.append(c);
        }
    }
    // The last argument has no blank after it to end it; an unclosed quote also ends here, with
    // all the text it took in.
    if (any || !current.isEmpty())
        args.append(current);
    return args;
}

// A URL argument in its encoded form, as a command line carries it.
QString FileUrl(const QString& file) {
    return QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded());
}

} // namespace

std::vector<TDocumentViewer> ViewersFor(const QString& mimeType) {
    std::vector<TDocumentViewer> viewers;
    QSet<QString> seen;
    for (const QString& folder : ApplicationFolders()) {
        const QDir dir(folder);
        for (const QString& name :
             dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            if (seen.contains(name))
                continue;
            // Marked before the entry is read, so a copy that is hidden or lacks this type still
            // masks those in later folders.
            seen.insert(name);
            const QString path = dir.filePath(name);
            const TEntry entry = ReadEntry(path);
            if (entry.Application && !entry.Hidden && !entry.Exec.isEmpty() &&
                entry.MimeTypes.contains(mimeType))
                viewers.push_back({name, entry.Name, entry.Exec, path});
        }
    }
    return viewers;
}

QStringList ViewerCommand(const TDocumentViewer& viewer, const QString& file) {
    QStringList command;
    // Whether the file has already been put into the command; if not, it is appended at the end.
    bool placed = false;
    for (const QString& arg : SplitExec(viewer.Exec)) {
        // A field code alone is an argument of its own (or none); inside an
        // argument only %% and the single file or URL make sense.
        if (arg == QStringLiteral("%f") || arg == QStringLiteral("%F")) {
            command.append(file);
            placed = true;
        } else if (arg == QStringLiteral("%u") || arg == QStringLiteral("%U")) {
            command.append(FileUrl(file));
            placed = true;
        } else if (arg == QStringLiteral("%c")) {
            command.append(viewer.Name);
        } else if (arg == QStringLiteral("%k")) {
            command.append(viewer.Path);
        } else if (arg.size() == 2 && arg[0] == u'%' && arg[1] != u'%') {
            // %i without an icon, and the deprecated codes: no argument.
        } else {
            // Codes within a longer argument: --file=%f with /tmp/a.pdf becomes --file=/tmp/a.pdf,
            // and 50%% becomes 50%. Other codes are dropped with their percent sign, while a lone
            // percent sign at the end stays.
            QString out;
            for (qsizetype i = 0; i < arg.size(); ++i) {
                if (arg[i] != u'%' || i + 1 == arg.size()) {
                    out.append(arg[i]);
                    continue;
                }
                const QChar code = arg[++i];
                if (code == u'%')
                    out.append(u'%');
                else if (code == u'f' || code == u'F') {
                    out.append(file);
                    placed = true;
                } else if (code == u'u' || code == u'U') {
                    out.append(FileUrl(file));
                    placed = true;
                }
            }
            command.append(out);
        }
    }
    // An empty command stays empty; otherwise the file itself would become the program to run.
    if (!placed && !command.isEmpty())
        command.append(file);
    return command;
}

TOpenDocument OpenDocument(const QString& file, const QString& mimeType) {
    const std::vector<TDocumentViewer> viewers = ViewersFor(mimeType);
    if (viewers.empty())
        return TOpenDocument::NoViewer;
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        return TOpenDocument::Opened;
    QStringList command = ViewerCommand(viewers.front(), file);
    if (command.isEmpty())
        return TOpenDocument::Failed;
    // The arguments go to the program as a list without a shell, so blanks in the file name need
    // no quoting. Success means the program started, not that it could show the file.
    const QString program = command.takeFirst();
    return QProcess::startDetached(program, command) ? TOpenDocument::Opened
                                                     : TOpenDocument::Failed;
}

/*
 * Rewrites a database of the former cipher format in the current one and swaps it in, so that the
 * path never holds a half-written file. ConvertFormerFormat exports into a hidden file beside the
 * database, has it checked against a tally of the former one, syncs it, keeps the former file
 * under a second name and only then renames. A failure in these steps comes back as a Problem
 * text; after success the connection is reopened on the new file. ConversionNote and
 * ConversionDetail put a successful outcome into words.
 */
#include "DatabaseConversion.h"

#include "DatabaseCopy.h"
#include "Exception.h"
#include "SqlConnection.h"
#include "Translation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <unistd.h>

namespace {

const QString SafetyStem = QStringLiteral(" before conversion ");
const QString StampFormat = QStringLiteral("yyyy-MM-dd hh-mm-ss");

// Doubles inner quotes as SQL asks: a"b becomes "a""b". The name is copied first because replace
// works in place.
QString QuoteName(const QString& name) {
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Every table's rows and the schema version: what the converted file must
// hold as the former does.
QStringList Tally(TSqlConnection& connection) {
    QStringList tables;
    {
        TSqlStatement names = connection.Prepare(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
        while (names.Step())
            tables << names.ColumnText(0);
    }
    // One entry per table, such as result_Log=3, with user_version last. The names come sorted, so
    // two tallies can be compared as plain lists, and a missing table shows up as well as a
    // missing row.
    QStringList tally;
    for (const QString& table : tables) {
        TSqlStatement count =
            connection.Prepare(QStringLiteral("SELECT count(*) FROM %1").arg(QuoteName(table)));
        count.Step();
        tally << table + u'=' + QString::number(count.ColumnInteger(0));
    }
    TSqlStatement version = connection.Prepare(QStringLiteral("PRAGMA user_version"));
    version.Step();
    tally << QStringLiteral("user_version=") + QString::number(version.ColumnInteger(0));
    return tally;
}

// The converted file read back whole: every page's authentication and the
// b-trees checked, every table holding as many rows as the former file's.
void CheckConverted(const QString& path, const QByteArray& key, const QStringList& expected) {
    TSqlConnection converted;
    converted.OpenBeside(path, key);
    if (converted.Format() != CurrentCipherFormat)
        throw Exception(QStringLiteral("The converted database is not in the current format"));
    TSqlStatement check = converted.Prepare(QStringLiteral("PRAGMA quick_check"));
    // quick_check answers with the single row "ok" when it finds nothing; otherwise its rows
    // describe the problems.
    if (!check.Step() || check.ColumnText(0) != QLatin1String("ok"))
        throw Exception(QStringLiteral("The converted database does not pass its check"));
    check.Finalize();
    if (Tally(converted) != expected)
        throw Exception(QStringLiteral("The converted database lacks rows of the former one"));
}

// A safety copy that an earlier attempt, ended before its rename, made of
// this very file: it is kept rather than a second name made.
QString EarlierSafetyCopy(const QString& databasePath) {
    const QFileInfo info(databasePath);
    const QDir folder = info.absoluteDir();
    const QStringList names = folder.entryList(
        {info.completeBaseName() + SafetyStem + u'*' + u'.' + info.suffix()}, QDir::Files);
    // The name pattern also matches safety copies of other files, so the name alone proves
    // nothing: only one that is the same file as the database is taken.
    for (const QString& name : names)
        if (SameFile(folder.filePath(name), databasePath))
            return folder.filePath(name);
    return {};
}

// Asks about the folder, not the file, because the export, the second name and the rename all
// change entries of the folder.
bool FolderWritable(const QString& path) {
    return ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) == 0;
}

} // namespace

// For /x/data.dat this is /x/.data.dat.converting. Being in the same folder keeps it on the same
// file system, which a rename needs. The name is fixed, so the next attempt finds what an earlier
// one left.
QString ConversionFilePath(const QString& databasePath) {
    const QFileInfo info(databasePath);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() +
           QStringLiteral(".converting");
}

TConversionOutcome ConvertFormerFormat(TSqlConnection& connection, const QByteArray& key,
                                       const std::function<void(TConversionStep)>& reached) {
    TConversionOutcome outcome;
    const QString path = connection.DatabasePath();
    // Not a failure: the outcome returns with Converted false and Problem empty, so no message is
    // shown and the former file stays in use.
    if (!connection.Connected() || !connection.Format().Former() || connection.ReadOnly() ||
        !FolderWritable(path))
        return outcome;
    const auto step = [&](TConversionStep done) {
        if (reached)
            reached(done);
    };
    const QString converting = ConversionFilePath(path);
    QString newSafetyCopy;
    try {
        // What an attempt ended before its rename left behind; the lock
        // file this connection holds keeps any other program from it.
        RemovePartialDatabase(converting);
        const QStringList expected = Tally(connection);
        connection.ExportInto(converting, key);
        step(TConversionStep::Exported);
        CheckConverted(converting, key, expected);
        // The content must be on the disk before the rename is, or a power cut could leave the
        // database's name on an incomplete file.
        SyncFile(converting);
        step(TConversionStep::Checked);
        outcome.SafetyCopy = EarlierSafetyCopy(path);
        if (outcome.SafetyCopy.isEmpty()) {
            newSafetyCopy =
                FreeDatabaseName(QFileInfo(path).absolutePath(),
                                 QFileInfo(path).completeBaseName() + SafetyStem +
                                     QDateTime::currentDateTime().toString(StampFormat));
            KeepUnderSecondName(path, newSafetyCopy);
            outcome.SafetyCopy = newSafetyCopy;
        }
        step(TConversionStep::SafetyKept);
        RenameSynced(converting, path);
        // From here on the former data has only this name, so the clean-up in the catch must no
        // longer remove it. An earlier attempt's copy is never put in this variable and is left
        // alone too.
        newSafetyCopy.clear();
        step(TConversionStep::Renamed);
    } catch (const std::exception& e) {
        RemovePartialDatabase(converting);
        if (!newSafetyCopy.isEmpty())
            ::unlink(QFile::encodeName(newSafetyCopy).constData());
        outcome.SafetyCopy.clear();
        outcome.Problem =
            TranslateText(QStringLiteral("The database could not be converted to the format of "
                                         "this version: %1. TELVO goes on with it as it is and "
                                         "tries again at the next start."))
                .arg(ExceptionMessage(e));
        return outcome;
    }
    // The handle still reads the former file, now the safety copy.
    connection.Reopen(key);
    outcome.Converted = true;
    return outcome;
}

QString ConversionNote(const TConversionOutcome& outcome) {
    if (!outcome.Converted)
        return {};
    return TranslateText(
        QStringLiteral("The database was converted to the format of this version."));
}

QString ConversionDetail(const TConversionOutcome& outcome) {
    if (!outcome.Converted)
        return {};
    return TranslateText(QStringLiteral("The database was converted to the format of this "
                                        "version; the former file is kept as %1."))
        .arg(QFileInfo(outcome.SafetyCopy).fileName());
}

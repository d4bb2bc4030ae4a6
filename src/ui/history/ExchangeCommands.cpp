/*
 * Imports a CSV into the history and takes the last import back. An import opens the file three
 * times: for a quick check, in a job that builds the preview, and, once the user accepts, in a job
 * that stores it. Both the import and the undo read what the page needs inside the job that
 * changed the history, and hand it over only after that job succeeded. Both return true only when
 * the history changed.
 */
#include "ExchangeCommands.h"

#include "CsvImportDialog.h"
#include "DialogService.h"
#include "Exception.h"
#include "HistoryDays.h"
#include "JobTitles.h"
#include "MessageBoxes.h"
#include "Translation.h"
#include "WindowJobs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>

namespace {

const QString ImportCaption = QStringLiteral("&Import CSV...");
const QString UndoCaption = QStringLiteral("Undo L&ast Import");
const QString CsvFilter = QStringLiteral("CSV File");
const QString OpenTitle = QStringLiteral("Import Results from a CSV File");
const QString CannotOpenText = QStringLiteral("The file %1 could not be opened: %2");
const QString ImportedText = QStringLiteral("%1 results were added to the history.");
const QString ImportedOneText = QStringLiteral("1 result was added to the history.");
const QString ChangedText =
    QStringLiteral("The file changed after it was previewed. Nothing was imported.");
const QString UndoQuestion =
    QStringLiteral("Remove the %1 results imported from %2 on %3 from the history?");
const QString UndoneText = QStringLiteral("%1 results were removed from the history.");
const QString UndoneOneText = QStringLiteral("1 result was removed from the history.");

// Gives minutes but no seconds, padded with zeros: 5 March 2024, 7:09 becomes 2024-03-05 07:09.
// Empty when the moment cannot be decoded.
QString DayText(TDateTime moment) {
    TDateTimeParts p;
    if (!TryDecodeDateTime(moment, p))
        return {};
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute);
}

// The file opened again on the job's worker, where it is read; the reason
// it cannot be is the job's failure.
void OpenOnWorker(const QString& fileName, QFile& file) {
    if (const QString refused = OpenImportFile(fileName, file); !refused.isEmpty())
        throw Exception(TranslateText(CannotOpenText).arg(fileName, refused));
}

// The history changed: the day summaries and the figures the page shows
// are read here, not on the window's thread afterwards.
void ReadForPage(TSqlConnection& connection, std::optional<THistoryAfterChange>& read) {
    if (read)
        read->Read(connection);
}

} // namespace

// An empty chooser or preview function is replaced by the real dialog, so a caller can pass its
// own and run the commands without one.
TExchangeCommands::TExchangeCommands(QWidget* parent, TChooseFile choose, TShowPreview show)
    : Parent(parent), Choose(std::move(choose)), Show(std::move(show)) {
    if (!Choose)
        Choose = [this](const QString& filter, const QString& title) {
            return QFileDialog::getOpenFileName(Parent, title, QString(), filter);
        };
    if (!Show)
        Show = [](TCsvImportDialog& dialog) { return dialog.exec(); };
}

QString TExchangeCommands::ImportCsvCaption() {
    return TranslateText(ImportCaption);
}

QString TExchangeCommands::UndoImportCaption() {
    return TranslateText(UndoCaption);
}

bool TExchangeCommands::ImportCsv(TSqlConnection& connection, qint64 personId,
                                  const QString& personName) {
    // Untranslated, the filter reads "CSV File (*.csv);;*", the second entry showing files of
    // every name. An empty answer means the user chose none.
    const QString fileName =
        Choose(TranslateText(CsvFilter) + QStringLiteral(" (*.csv);;*"), TranslateText(OpenTitle));
    if (fileName.isEmpty())
        return false;
    {
        // Refused here at once, without waiting on a file that never ends.
        QFile file(fileName);
        // An empty text means the file opened. It is closed again at the end of this block, before
        // the job opens it for itself.
        if (const QString refused = OpenImportFile(fileName, file); !refused.isEmpty()) {
            ShowInfo(TranslateText(CannotOpenText).arg(fileName, refused));
            return false;
        }
    }
    TImportPreview preview;
    TJob reading =
        JobOn(&connection, JobTitle::ReadImport(), TJobUnit::Bytes, TJobEffect::ReadsDatabase);
    // The captures are references to locals, which holds because RunWindowJob returns only after
    // the job has ended.
    reading.Work = [&](TJobContext& context) {
        QFile file;
        OpenOnWorker(fileName, file);
        preview = PreviewImport(context.Connection(), file, context.Progress());
    };
    if (!RunWindowJob(reading))
        return false;
    // A problem of the file as a whole is told in a box and ends the import; problems of single
    // rows go to the dialog.
    if (preview.FileProblem != TFileProblem::None) {
        ShowInfo(FileProblemText(preview.FileProblem));
        return false;
    }
    TCsvImportDialog dialog(preview, fileName, personName, Parent);
    if (Show(dialog) != QDialog::Accepted)
        return false;
    TImportOutcome outcome;
    TJob storing =
        JobOn(&connection, JobTitle::Import(), TJobUnit::Bytes, TJobEffect::WritesDatabase);
    // Asked for before the job starts, on the caller's thread; the worker only fills it.
    std::optional<THistoryAfterChange> read = AfterChange();
    storing.Work = [&](TJobContext& context) {
        QFile file;
        OpenOnWorker(fileName, file);
        // The digest of the previewed file goes along, so that a file altered while the dialog was
        // open ends as FileChanged instead of storing rows the user never saw.
        outcome = StoreImport(context.Connection(), file, QFileInfo(fileName).fileName(), personId,
                              preview.Digest, context.Progress());
        if (outcome.Added > 0)
            ReadForPage(context.Connection(), read);
    };
    if (!RunWindowJob(storing))
        return false;
    // Handed over before the box opens, so the new figures do not wait for the user to close it.
    if (outcome.Added > 0)
        GiveRead(read);
    switch (outcome.Status) {
    case TImportOutcome::TStatus::Imported:
        ShowInfo(outcome.Added == 1 ? ImportedOneText
                                    : TranslateText(ImportedText).arg(outcome.Added));
        // An import can succeed and still add nothing; that counts as no change.
        return outcome.Added > 0;
    case TImportOutcome::TStatus::FileChanged:
        ShowInfo(ChangedText);
        return false;
    case TImportOutcome::TStatus::FileProblem:
        ShowInfo(FileProblemText(TFileProblem::Unreadable));
        return false;
    }
    return false;
}

bool TExchangeCommands::CanUndo(TSqlConnection& connection) {
    return LastImport(connection).has_value();
}

bool TExchangeCommands::UndoImport(TSqlConnection& connection) {
    const std::optional<TPastImport> last = LastImport(connection);
    if (!last)
        return false;
    // The count fills %1 first; source and time then go in by one call, so a "%3" within a file
    // name is left as it is. For example: 12 results, march.csv, 2024-03-05 07:09.
    if (ShowQuestion(TranslateText(UndoQuestion)
                         .arg(last->Added)
                         .arg(last->Source, DayText(last->Imported))) != IDYES)
        return false;
    qint64 removed = 0;
    TJob undoing =
        JobOn(&connection, JobTitle::UndoImport(), TJobUnit::Results, TJobEffect::WritesDatabase);
    std::optional<THistoryAfterChange> read = AfterChange();
    undoing.Work = [&](TJobContext& context) {
        removed = UndoLastImport(context.Connection(), context.Progress());
        if (removed > 0)
            ReadForPage(context.Connection(), read);
    };
    if (!RunWindowJob(undoing))
        return false;
    if (removed > 0)
        GiveRead(read);
    // Tells the number really removed, not the one in the question; with 0 the box still appears,
    // but the result is false.
    ShowInfo(removed == 1 ? UndoneOneText : TranslateText(UndoneText).arg(removed));
    return removed > 0;
}

// Empty when no ToReadAfterChange is set; the job then skips the reading and GiveRead does
// nothing.
std::optional<THistoryAfterChange> TExchangeCommands::AfterChange() const {
    if (!ToReadAfterChange)
        return std::nullopt;
    return ToReadAfterChange();
}

void TExchangeCommands::GiveRead(std::optional<THistoryAfterChange>& read) const {
    // The contents are moved out, so this is called once, after the job has ended.
    if (read && ReadAfterChange)
        ReadAfterChange(std::move(*read));
}

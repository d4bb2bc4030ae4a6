#pragma once

#include "HistoryDays.h"
#include "HistoryImport.h"

#include <QString>
#include <functional>

class QWidget;
class TCsvImportDialog;
class TSqlConnection;

// The History page's import commands, "&Import CSV..." and "Undo L&ast Import":
// the file dialog, the preview, the questions and the boxes around the
// exchange library, whose reading and writing run as jobs beside the
// window on connections of their own to the database `connection` has
// open (a cancel changes nothing and shows no box).
class TExchangeCommands {
public:
    // The file to open, or empty when the user cancelled (a QFileDialog
    // unless a test hands in its own).
    using TChooseFile = std::function<QString(const QString& filter, const QString& title)>;
    // Shows the preview and returns QDialog::Accepted to import.
    using TShowPreview = std::function<int(TCsvImportDialog& dialog)>;

    explicit TExchangeCommands(QWidget* parent = nullptr, TChooseFile choose = {},
                               TShowPreview show = {});

    // Choose a file, preview it, store its good rows for the person. True
    // when the history gained rows.
    bool ImportCsv(TSqlConnection& connection, qint64 personId, const QString& personName);
    // Asks, then takes back the last import. True when rows were removed.
    bool UndoImport(TSqlConnection& connection);
    // Whether there is an import to undo.
    static bool CanUndo(TSqlConnection& connection);

    static QString ImportCsvCaption();
    static QString UndoImportCaption();

    // Given the history's days as a job read them after it changed them,
    // for the page to pass over without reading them again.
    std::function<void(THistoryDayCache&&)> DaysRead;

private:
    QWidget* Parent;
    TChooseFile Choose;
    TShowPreview Show;
};

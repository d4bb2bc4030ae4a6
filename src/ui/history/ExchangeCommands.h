#pragma once

#include "HistoryFiguresMemo.h"
#include "HistoryImport.h"

#include <QString>
#include <functional>
#include <optional>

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

    // What the page shows, for the jobs that change the history to read
    // again after their change, beside the window (none: they read nothing
    // for it), and the page given what they read.
    std::function<THistoryAfterChange()> ToReadAfterChange;
    std::function<void(THistoryAfterChange&&)> ReadAfterChange;

private:
    std::optional<THistoryAfterChange> AfterChange() const;
    void GiveRead(std::optional<THistoryAfterChange>& read) const;
    QWidget* Parent;
    TChooseFile Choose;
    TShowPreview Show;
};

#pragma once

#include "PersonStore.h"

#include <QWidget>
#include <functional>
#include <memory>

class QPushButton;
class TCsvImportDialog;
class TExchangeCommands;
class THistoryPage;
class TReportCommands;
class TSaveDialog;

// The History page's row of commands that write or read a file: the PDF
// report, printing, the CSV and FHIR exports, the CSV import and its undo.
// Each runs on what the page lists, asking whose results first where a
// file is one person's.
class THistoryFileCommands : public QWidget {
    Q_OBJECT
public:
    // `page` lists the results written, and shows the ones read.
    THistoryFileCommands(THistoryPage& page, QWidget* parent);
    ~THistoryFileCommands() override;

    // The save dialog the exports ask with (a QFileDialog until set);
    // tests answer with a name.
    void UseSaveDialog(TSaveDialog* dialog);
    // The file to import and the preview's answer (a QFileDialog and the
    // preview shown until set); tests answer them.
    void UseImportDialogs(std::function<QString(const QString&, const QString&)> choose,
                          std::function<int(TCsvImportDialog&)> show);
    // The exchange's commands follow the connection and the last import.
    void UpdateCommands();

    QPushButton* PdfReportButton() const { return btnPdfReport; }
    QPushButton* PrintButton() const { return btnPrint; }
    QPushButton* ExportCsvButton() const { return btnExportCsv; }
    QPushButton* ExportFhirButton() const { return btnExportFhir; }
    QPushButton* ImportCsvButton() const { return btnImportCsv; }
    QPushButton* UndoImportButton() const { return btnUndoImport; }

private:
    // The import commands read for the page after their change.
    void FollowPage();
    void RunReport(int command);
    void RunExchange(int command);
    // The person a report or an exchange covers: the chosen one, else the
    // only one the period holds, else the one the user picks (asked with
    // `title`). False when the user gave none.
    bool OnePerson(const QString& title, TPatient& person);
    // Whose results an import is: the chosen person, else the only one,
    // else the one the user picks. False when the user gave none.
    bool ImportPerson(TPatient& person);
    // A command's text as a dialog's title: "P&DF Report..." gives
    // "PDF Report".
    static QString CommandTitle(const QPushButton* button);

    THistoryPage& Page;
    std::unique_ptr<TReportCommands> Reports;
    std::unique_ptr<TExchangeCommands> Exchange;
    QPushButton* btnPdfReport = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnExportCsv = nullptr;
    QPushButton* btnExportFhir = nullptr;
    QPushButton* btnImportCsv = nullptr;
    QPushButton* btnUndoImport = nullptr;
};

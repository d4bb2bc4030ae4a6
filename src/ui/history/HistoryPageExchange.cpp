/*
 * Puts the export, import and undo-import buttons on the page and runs the command behind each.
 * All three clicks end in RunExchange, which settles whose results are meant before anything is
 * read or written, and then hands the work to Reports or Exchange on the page's connection. An
 * import or undo that reports success has the list read again. BuildExchangeCommands needs FileRow
 * in place and must run before the other methods, which use its buttons and Exchange.
 */
#include "HistoryPage.h"

#include "ExchangeCommands.h"
#include "FhirExport.h"
#include "HistoryReading.h"
#include "LanguageChoice.h"
#include "PeopleDialog.h"
#include "ReportCommands.h"
#include "Settings.h"
#include "SqlConnection.h"
#include "StartUp.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {
enum TExchangeCommand { FhirCommand, ImportCommand, UndoCommand };
} // namespace

void THistoryPage::BuildExchangeCommands() {
    Exchange = std::make_unique<TExchangeCommands>(this);
    btnExportFhir = new QPushButton(this);
    btnExportFhir->setObjectName(QStringLiteral("btnExportFhir"));
    btnImportCsv = new QPushButton(this);
    btnImportCsv->setObjectName(QStringLiteral("btnImportCsv"));
    btnUndoImport = new QPushButton(this);
    btnUndoImport->setObjectName(QStringLiteral("btnUndoImport"));
    // The captions matter beyond the buttons: CommandTitle derives the title of the person
    // question from them, so that follows the language too.
    FollowLanguage(this, [this] {
        btnExportFhir->setText(TReportCommands::ExportFhirCaption());
        btnImportCsv->setText(TExchangeCommands::ImportCsvCaption());
        btnUndoImport->setText(TExchangeCommands::UndoImportCaption());
    });
    FileRow->addWidget(btnExportFhir);
    FileRow->addWidget(btnImportCsv);
    FileRow->addWidget(btnUndoImport);
    // Nothing to export, import or undo until the page reads a database.
    for (QPushButton* button : {btnExportFhir, btnImportCsv, btnUndoImport})
        button->setEnabled(false);
    connect(btnExportFhir, &QPushButton::clicked, this, [this] { RunExchange(FhirCommand); });
    connect(btnImportCsv, &QPushButton::clicked, this, [this] { RunExchange(ImportCommand); });
    connect(btnUndoImport, &QPushButton::clicked, this, [this] { RunExchange(UndoCommand); });
}

// False means the user named no one and the import must not start. An empty Id with true means the
// results are to belong to no one.
bool THistoryPage::ImportPerson(TPatient& person) {
    person = Patient();
    if (ChosenPerson() || Persons.size() <= 1)
        return true;
    // Everyone's results listed and several persons: whose the file's are.
    QStringList labels;
    for (const TPatient& p : Persons)
        labels << ElidedName(PersonLabel(p, Persons));
    labels << TranslateText(QStringLiteral("Not assigned"));
    const int pick = AskForPerson(CommandTitle(btnImportCsv), labels);
    // The label after the last person is "Not assigned": with three persons, picks 0 to 2 name
    // one, 3 leaves the empty patient from Patient(), and -1 cancels.
    if (pick < 0 || pick > static_cast<int>(Persons.size()))
        return false;
    if (pick < static_cast<int>(Persons.size()))
        person = Persons[static_cast<std::size_t>(pick)];
    return true;
}

void THistoryPage::RunExchange(int command) {
    if (!Conn)
        return;
    RunProtected([this, command] {
        // Every export is one person's; an import is for the person chosen.
        TPatient patient;
        // OnePerson may change the page's chosen person, so the request is filled only afterwards.
        if (command == FhirCommand && !OnePerson(CommandTitle(btnExportFhir), patient))
            return;
        if (command == ImportCommand && !ImportPerson(patient))
            return;
        TFhirPerson person;
        if (patient.Id)
            person.Id = *patient.Id;
        person.Name = patient.Name;
        person.BirthDate = patient.BirthDate;
        switch (command) {
        case FhirCommand: {
            TFhirRequest request;
            request.Person = person;
            request.Period = Period();
            request.Limits = MeterLimitsFromSetting(GlobalOption.MeterSetting);
            Reports->ExportFhir(*Conn, request);
            return;
        }
        case ImportCommand:
            if (Exchange->ImportCsv(*Conn, patient.Id.value_or(NotAssignedPatientID),
                                    patient.Id ? PersonLabel(patient, Persons) : QString()))
                Refresh();
            break;
        case UndoCommand:
            if (Exchange->UndoImport(*Conn))
                Refresh();
            break;
        }
        // Reached after a cancelled or unsuccessful import or undo as well, when no Refresh has
        // updated the buttons; an export returns before it.
        UpdateCommands();
    });
}

/*
 * Turns each kind of job into the words a user reads while it runs. Every function passes a fixed
 * English text through TranslateText at the moment of the call and keeps no copy, so the functions
 * share no state and can be called in any order. A caller that needs the same wording later must
 * hold on to the string it got.
 */
#include "JobTitles.h"

#include "Translation.h"

namespace JobTitle {

QString Backup() {
    return TranslateText(QStringLiteral("Backing up the data"));
}

QString Restore() {
    return TranslateText(QStringLiteral("Restoring the backup"));
}

QString AutomaticCopy() {
    return TranslateText(QStringLiteral("Keeping a copy of the data"));
}

QString Recovery() {
    return TranslateText(QStringLiteral("Recovering results from the transfer log"));
}

QString ExportCsv() {
    return TranslateText(QStringLiteral("Exporting to CSV"));
}

QString ExportFhir() {
    return TranslateText(QStringLiteral("Exporting to FHIR"));
}

// Reading the file and importing it carry separate titles, so the two stay distinguishable on
// screen.
QString ReadImport() {
    return TranslateText(QStringLiteral("Reading the CSV file"));
}

QString Import() {
    return TranslateText(QStringLiteral("Importing the CSV file"));
}

QString UndoImport() {
    return TranslateText(QStringLiteral("Taking back the last import"));
}

QString PdfReport() {
    return TranslateText(QStringLiteral("Making the PDF report"));
}

QString Print() {
    return TranslateText(QStringLiteral("Preparing the report for printing"));
}

QString Assign() {
    return TranslateText(QStringLiteral("Assigning the results"));
}

QString UndoAssign() {
    return TranslateText(QStringLiteral("Taking back the assignment"));
}

QString Remove() {
    return TranslateText(QStringLiteral("Removing the results"));
}

QString RestoreResults() {
    return TranslateText(QStringLiteral("Restoring the results"));
}

QString Meal() {
    return TranslateText(QStringLiteral("Setting the meal relation"));
}

} // namespace JobTitle

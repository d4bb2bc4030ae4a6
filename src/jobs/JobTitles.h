#pragma once

#include <QString>

// What each job is called while it runs, in the window's progress dialog
// and on the command line's terminal alike; translated.
namespace JobTitle {

QString Backup();
QString Restore();
QString AutomaticCopy();
QString Recovery();
QString ExportCsv();
QString ExportFhir();
QString ReadImport();
QString Import();
QString UndoImport();
QString PdfReport();
QString Print();
QString Assign();
QString UndoAssign();
QString Remove();
QString RestoreResults();
QString Meal();

} // namespace JobTitle

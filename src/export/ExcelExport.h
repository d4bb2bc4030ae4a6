#pragma once

#include "DateTimeValue.h"
#include "Settings.h"

#include <QString>
#include <functional>

class TResultSet;
class TSaveDialog;

// The Export Excel command: the listed results written into a copy of the
// template workbook, saved under a name the user chooses. Everything the
// command tells the user goes through message boxes; an error while the
// template is opened is raised (after the clean-up) for the caller's default
// error box.
namespace ExcelExport {

// The current local date-time; tests pass a fixed one.
using TClock = std::function<TDateTime()>;

// Below the application folder.
inline const QString TemplateFile = QStringLiteral("data/TELVOTemplate.xlsx");
inline const QString TemplateSheet = QStringLiteral("Sheet1");
// What the workbook engine writes, and what a name typed without an
// extension gets.
inline const QString WorkbookExtension = QStringLiteral(".xlsx");

// "TELVO_YYYY_MM_DD_hh_mm_ss", the name the save dialog first proposes.
QString FirstProposedName(TDateTime now);
// "TELVOYYYY-MM-DD hh_mm_ss", proposed after the user declined to overwrite.
QString NextProposedName(TDateTime now);
// `fileName` with ".xlsx" appended when its last part has no extension, as
// the spreadsheet program would save it.
QString WithWorkbookExtension(const QString& fileName);

// The command's guards: refuses (with its box) while a download runs or
// when `rows` holds no row.
bool ExportAllowed(bool downloading, const TResultSet& rows);

// Save dialog, overwrite question, then the workbook: every row of `rows`
// from the first to the last (the current row ends on the last), into the
// template at `appPath` + TemplateFile (the folder of the read-only files).
void ExportToExcel(TResultSet& rows, TSaveDialog& dialog, const QString& appPath = ResourcePath,
                   const TClock& clock = Now);

// The whole command: the guards, then ExportToExcel.
void ExpExcelCommand(bool downloading, TResultSet& rows, TSaveDialog& dialog,
                     const QString& appPath = ResourcePath, const TClock& clock = Now);

} // namespace ExcelExport

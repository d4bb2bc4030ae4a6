#include "ExcelExport.h"

#include "DialogService.h"
#include "Exception.h"
#include "FileInUse.h"
#include "FormatSettings.h"
#include "MessageBoxes.h"
#include "ResultSet.h"
#include "SaveDialog.h"
#include "ScreenCursor.h"
#include "Translation.h"
#include "WorkbookApplication.h"

#include <QFileInfo>
#include <memory>

namespace ExcelExport {

namespace {

const QString FilterText = QStringLiteral(TR_NOOP("Excel File"));
const QString FilterPattern = QStringLiteral(" (*.xlsx)");
const QString DialogTitle = QStringLiteral(TR_NOOP("Export to Excel File"));

const QString DownloadingText =
    QStringLiteral(TR_NOOP("You can't export the data while downloading process!"));
const QString NoRecordsText = QStringLiteral(TR_NOOP("No Records!"));
const QString InUseText = QStringLiteral(TR_NOOP("The selected file is in use!"));
const QString NotInstalledText = QStringLiteral(TR_NOOP("Microsoft Excel not installed!"));
const QString WriteErrorText = QStringLiteral(TR_NOOP("Write to Excel Error "));
const QString FinishedText = QStringLiteral(TR_NOOP("Export to Excel finished!"));
// The overwrite question is the one box of the command that is never
// translated.
const QString OverwriteText =
    QStringLiteral(TR_NOOP("already exists, do you want to overwrite this file?"));
const QString OverwriteCaption = QStringLiteral(TR_NOOP("Warning"));

const QString EngineCaption = QStringLiteral("Microsoft Excel");
const QString DateFormatText = QStringLiteral("Y-M-D");

constexpr int ColumnNumber = 1;
constexpr int ColumnDateFormat = 2;
constexpr int ColumnDate = 3;
constexpr int ColumnTime = 4;
constexpr int ColumnCholesterol = 5;
constexpr int ColumnControl = 6;
// Row 1 holds the template's titles.
constexpr int FirstDataRow = 2;

TDateTimeParts Decoded(TDateTime value) {
    TDateTimeParts parts;
    if (!TryDecodeDateTime(value, parts))
        throw Exception(QStringLiteral("Invalid date-time value %1").arg(value));
    return parts;
}

// Digits into a text being built; asprintf per cell would cost more than
// the rest of the cell's way into the sheet.
void AppendDigits(QString& text, int value, int width) {
    QChar digits[4];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = QChar(u'0' + value % 10);
        value /= 10;
    }
    text.append(digits, width);
}

// " YYYY-MM-DD "
QString DateCellText(const TDateTimeParts& p) {
    constexpr int Length = 12;
    QString text;
    text.reserve(Length);
    text += u' ';
    AppendDigits(text, p.Year, 4);
    text += u'-';
    AppendDigits(text, p.Month, 2);
    text += u'-';
    AppendDigits(text, p.Day, 2);
    text += u' ';
    return text;
}

// The stored test date as " YYYY-MM-DD "; a value that is no date (a
// damaged or hand-edited row) goes out as it is stored, so the row and
// every row after it are still exported.
QString DateCellText(const TField& date) {
    TDateTimeParts p;
    bool valid = false;
    try {
        valid = TryDecodeDateTime(date.AsDateTime(), p);
    } catch (const std::exception&) {
        valid = false;
    }
    if (!valid)
        return u' ' + date.AsString() + u' ';
    return DateCellText(p);
}

// " hh:mm:ss " of the stored time text, read with the process-wide formats;
// a text that is no time goes out as it was received, so the row is whole.
QString TimeCellText(const QString& timeText) {
    TDateTime time = 0;
    if (!TryReadTimeOfDay(timeText, time))
        return u' ' + timeText + u' ';
    const TDateTimeParts p = Decoded(time);
    constexpr int Length = 10;
    QString text;
    text.reserve(Length);
    text += u' ';
    AppendDigits(text, p.Hour, 2);
    text += u':';
    AppendDigits(text, p.Minute, 2);
    text += u':';
    AppendDigits(text, p.Second, 2);
    text += u' ';
    return text;
}

// The fields a row's cells come from, looked up once for the whole walk.
// A field the set lacks is looked up by name again at its row, so that
// the set raises its own error at the cell where it always did.
class TRowFields {
public:
    explicit TRowFields(TResultSet& rows)
        : Rows(rows), Date(rows.FieldIndex(DateField)), Time(rows.FieldIndex(TimeField)),
          Cholesterol(rows.FieldIndex(CholesterolField)), Control(rows.FieldIndex(ControlField)) {}

    TField DateValue() { return Field(Date, DateField); }
    TField TimeValue() { return Field(Time, TimeField); }
    TField CholesterolValue() { return Field(Cholesterol, CholesterolField); }
    TField ControlValue() { return Field(Control, ControlField); }

private:
    inline static const QString DateField = QStringLiteral("fDate");
    inline static const QString TimeField = QStringLiteral("fTime_String");
    inline static const QString CholesterolField = QStringLiteral("fTELVO_Cal");
    inline static const QString ControlField = QStringLiteral("fControl_Cal");

    TField Field(int index, const QString& name) {
        // The current record, as FieldByName gives it.
        return index >= 0 ? TField(&Rows, index, -1) : Rows.FieldByName(name);
    }

    TResultSet& Rows;
    const int Date;
    const int Time;
    const int Cholesterol;
    const int Control;
};

// The cells of the n-th listed row, one engine call each, in the order the
// spreadsheet program was always driven: an error leaves the cells before
// it written.
void WriteRow(TWorkbookApplication& excel, TRowFields& fields, int n) {
    const int row = n - 1 + FirstDataRow;
    excel.SetCellText(row, ColumnNumber, QString::number(n));
    excel.SetCellHorizontalAlignment(row, ColumnDateFormat, xlHAlignCenter);
    excel.SetCellText(row, ColumnDateFormat, DateFormatText);
    excel.SetCellText(row, ColumnDate, DateCellText(fields.DateValue()));
    excel.SetCellHorizontalAlignment(row, ColumnDate, xlHAlignCenter);
    excel.SetCellText(row, ColumnTime, TimeCellText(fields.TimeValue().AsString()));
    excel.SetCellText(row, ColumnCholesterol, fields.CholesterolValue().AsString());
    excel.SetCellText(row, ColumnControl, fields.ControlValue().AsString());
}

// A failure stops the walk at that row and is reported; false then, and
// the incomplete workbook is not saved over anything.
bool FillCells(TWorkbookApplication& excel, TResultSet& rows) {
    try {
        rows.First();
        TRowFields fields(rows);
        int n = 1;
        while (!rows.Eof()) {
            WriteRow(excel, fields, n);
            rows.Next();
            ++n;
        }
        return true;
    } catch (const std::exception& e) {
        ShowInfo(TranslateText(WriteErrorText) + ExceptionMessage(e));
        return false;
    }
}

// True when the workbook was written. A file taken into use since the
// dialog is left alone, and the user is told so.
bool SaveWorkbook(TWorkbookApplication& excel, const QString& fileName) {
    try {
        excel.SetDisplayAlerts(false);
        if (IsFileInUse(fileName)) {
            ShowInfo(InUseText);
            return false;
        }
        excel.SaveActiveWorkbookAs(fileName);
        return true;
    } catch (const std::exception& e) {
        ShowInfo(TranslateText(WriteErrorText) + ExceptionMessage(e));
        return false;
    }
}

// Runs whatever happened in between: the cursor comes back even when
// closing fails.
void CleanUp(std::unique_ptr<TWorkbookApplication>& excel) {
    struct TRestoreCursor {
        ~TRestoreCursor() { SetScreenCursor(TScreenCursor::Default); }
    } restore;
    excel->CloseWorkbooks();
    excel->Quit();
    excel.reset();
}

// Shows the dialog until the user settles on a name; false when the user
// cancelled. `fileName` is the file that will be written.
bool ChooseFile(TSaveDialog& dialog, const TClock& clock, QString& fileName) {
    dialog.Filter = TranslateText(FilterText) + FilterPattern;
    dialog.Title = TranslateText(DialogTitle);
    dialog.FileName = FirstProposedName(clock());
    for (;;) {
        if (!dialog.Execute())
            return false;
        // The engine saves under exactly the name it is given, so the
        // extension the spreadsheet program would add is added here, before
        // the checks look at the file.
        dialog.FileName = WithWorkbookExtension(dialog.FileName);
        fileName = dialog.FileName;
        if (IsFileInUse(fileName)) {
            ShowInfo(InUseText);
            return false;
        }
        if (!QFileInfo::exists(fileName))
            return true;
        const int answer = MessageBox(fileName + u' ' + TranslateText(OverwriteText),
                                      TranslateText(OverwriteCaption), TMsgIcon::Question,
                                      TMsgButtons::YesNoCancel);
        if (answer == IDYES)
            return true;
        if (answer != IDNO)
            return false;
        dialog.FileName = NextProposedName(clock());
    }
}

} // namespace

QString FirstProposedName(TDateTime now) {
    const TDateTimeParts p = Decoded(now);
    return QString::asprintf("TELVO_%04d_%02d_%02d_%02d_%02d_%02d", p.Year, p.Month, p.Day, p.Hour,
                             p.Minute, p.Second);
}

QString NextProposedName(TDateTime now) {
    const TDateTimeParts p = Decoded(now);
    return QString::asprintf("TELVO%04d-%02d-%02d %02d_%02d_%02d", p.Year, p.Month, p.Day, p.Hour,
                             p.Minute, p.Second);
}

QString WithWorkbookExtension(const QString& fileName) {
    if (QFileInfo(fileName).fileName().contains(u'.'))
        return fileName;
    return fileName + WorkbookExtension;
}

bool ExportAllowed(bool downloading, const TResultSet& rows) {
    if (downloading) {
        ShowInfo(DownloadingText);
        return false;
    }
    if (rows.RecordCount() <= 0) {
        ShowInfo(NoRecordsText);
        return false;
    }
    return true;
}

void ExportToExcel(TResultSet& rows, TSaveDialog& dialog, const QString& appPath,
                   const TClock& clock) {
    QString fileName;
    if (!ChooseFile(dialog, clock, fileName))
        return;

    std::unique_ptr<TWorkbookApplication> excel;
    try {
        excel = std::make_unique<TWorkbookApplication>();
    } catch (const std::exception&) {
        ShowInfo(NotInstalledText);
        return;
    }

    SetScreenCursor(TScreenCursor::HourGlass);
    bool saved = false;
    try {
        excel->SetVisible(false);
        excel->SetCaption(EngineCaption);
        excel->OpenWorkbook(appPath + TemplateFile);
        excel->ActivateSheet(TemplateSheet);
        saved = FillCells(*excel, rows) && SaveWorkbook(*excel, fileName);
    } catch (...) {
        // The error that ended the export is the one to report.
        try {
            CleanUp(excel);
        } catch (...) {
        }
        throw;
    }
    CleanUp(excel);
    // A save that failed or was skipped has already been reported.
    if (saved)
        ShowInfo(FinishedText);
}

void ExpExcelCommand(bool downloading, TResultSet& rows, TSaveDialog& dialog,
                     const QString& appPath, const TClock& clock) {
    if (ExportAllowed(downloading, rows))
        ExportToExcel(rows, dialog, appPath, clock);
}

} // namespace ExcelExport

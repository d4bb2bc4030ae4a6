/*
 * Plays the spreadsheet program over workbooks held in memory, in the order they were opened.
 * Cell, sheet and save calls go through ActiveWorkbook(), which refuses them after Quit() or while
 * nothing is open, then hand the work to the workbook opened last. Window settings are only
 * stored. A caller opens a workbook, may pick a sheet, edits cells and saves before closing,
 * because closing discards edits.
 */
#include "WorkbookApplication.h"

#include "Exception.h"
#include "XlsxWorkbook.h"

namespace {

// Turns an object-model number into the word the file format uses, so -4108 gives "center". A
// number outside the table, such as 2, gives null, which the caller must check.
const char* AlignmentName(int alignment) {
    struct TAlignment {
        int Value;
        const char* Name;
    };
    static constexpr TAlignment Alignments[] = {
        {xlHAlignCenter, "center"},
        {xlHAlignLeft, "left"},
        {xlHAlignRight, "right"},
        {xlHAlignGeneral, "general"},
        {xlHAlignFill, "fill"},
        {xlHAlignJustify, "justify"},
        {xlHAlignCenterAcrossSelection, "centerContinuous"},
        {xlHAlignDistributed, "distributed"},
    };
    for (const TAlignment& entry : Alignments)
        if (entry.Value == alignment)
            return entry.Name;
    return nullptr;
}

} // namespace

// Defined here, where TXlsxWorkbook is a complete type; the header only declares it, and
// destroying the unique_ptr elements needs the full class.
TWorkbookApplication::TWorkbookApplication() = default;
TWorkbookApplication::~TWorkbookApplication() = default;

void TWorkbookApplication::CheckRunning() const {
    if (Ended)
        throw Exception(QStringLiteral("The workbook application has already quit."));
}

TXlsxWorkbook& TWorkbookApplication::ActiveWorkbook() {
    CheckRunning();
    if (Workbooks.empty())
        throw Exception(QStringLiteral("No workbook is open."));
    return *Workbooks.back();
}

void TWorkbookApplication::SetVisible(bool visible) {
    CheckRunning();
    IsVisible = visible;
}

void TWorkbookApplication::SetCaption(const QString& caption) {
    CheckRunning();
    WindowCaption = caption;
}

void TWorkbookApplication::SetDisplayAlerts(bool display) {
    CheckRunning();
    ShowAlerts = display;
}

void TWorkbookApplication::OpenWorkbook(const QString& path) {
    CheckRunning();
    // If opening throws, nothing is pushed and the previous workbook stays active.
    Workbooks.push_back(TXlsxWorkbook::Open(path));
}

void TWorkbookApplication::ActivateSheet(const QString& name) {
    TXlsxWorkbook& workbook = ActiveWorkbook();
    const int index = workbook.FindWorksheet(name);
    if (index < 0)
        throw Exception(QStringLiteral("The workbook \"%1\" has no worksheet \"%2\".")
                            .arg(workbook.Name(), name));
    workbook.ActivateSheet(index);
}

void TWorkbookApplication::SetCellText(int row, int column, const QString& text) {
    ActiveWorkbook().SetCellText(row, column, text);
}

void TWorkbookApplication::SetCellHorizontalAlignment(int row, int column, int alignment) {
    TXlsxWorkbook& workbook = ActiveWorkbook();
    // The number is translated before the cell is touched, so an unknown value leaves the workbook
    // unchanged.
    const char* name = AlignmentName(alignment);
    if (!name)
        throw Exception(QStringLiteral("%1 is not a horizontal alignment value.").arg(alignment));
    workbook.SetCellHorizontalAlignment(row, column, name);
}

QString TWorkbookApplication::CellText(int row, int column) {
    return ActiveWorkbook().CellText(row, column);
}

void TWorkbookApplication::SaveActiveWorkbookAs(const QString& path) {
    ActiveWorkbook().SaveAs(path);
}

void TWorkbookApplication::CloseWorkbooks() {
    CheckRunning();
    Workbooks.clear();
}

// Has no CheckRunning(), so quitting twice does not throw.
void TWorkbookApplication::Quit() {
    Workbooks.clear();
    Ended = true;
}

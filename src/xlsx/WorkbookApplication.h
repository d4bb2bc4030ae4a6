#pragma once

#include <QString>
#include <memory>
#include <vector>

class TXlsxWorkbook;

// Horizontal alignment values of the spreadsheet program's object model.
constexpr int xlHAlignCenter = -4108;
constexpr int xlHAlignLeft = -4131;
constexpr int xlHAlignRight = -4152;
constexpr int xlHAlignGeneral = 1;
constexpr int xlHAlignFill = 5;
constexpr int xlHAlignJustify = -4130;
constexpr int xlHAlignCenterAcrossSelection = 7;
constexpr int xlHAlignDistributed = -4117;

// The spreadsheet program as automation sees it, over .xlsx files of our
// own: the same verbs in the same roles (show or hide, caption, open a
// workbook, activate a worksheet, set a cell's value or alignment, alerts,
// save the active workbook as, close the workbooks, quit). Each call either
// succeeds or throws Exception with a message for the user; none shows
// anything. There is no window, so Visible, Caption and DisplayAlerts are
// kept but change nothing; a save never asks before replacing a file.
class TWorkbookApplication {
public:
    TWorkbookApplication();
    ~TWorkbookApplication();
    TWorkbookApplication(const TWorkbookApplication&) = delete;
    TWorkbookApplication& operator=(const TWorkbookApplication&) = delete;

    void SetVisible(bool visible);
    bool Visible() const { return IsVisible; }
    void SetCaption(const QString& caption);
    const QString& Caption() const { return WindowCaption; }
    void SetDisplayAlerts(bool display);
    bool DisplayAlerts() const { return ShowAlerts; }

    // Workbooks.Open: opens the workbook file at `path` and makes it the
    // active workbook, its saved active sheet the active sheet.
    void OpenWorkbook(const QString& path);
    // Worksheets(name).Activate on the active workbook; sheet names match
    // without regard to case.
    void ActivateSheet(const QString& name);
    // ActiveSheet.Cells(row, column) = text. A text that reads as a plain
    // whole number becomes a number; every other text stays text; an empty
    // text empties the cell. The cell keeps its format.
    void SetCellText(int row, int column, const QString& text);
    // ActiveSheet.Cells(row, column).HorizontalAlignment = alignment, one of
    // the xlHAlign values above.
    void SetCellHorizontalAlignment(int row, int column, int alignment);
    // The value of a cell of the active sheet, as text.
    QString CellText(int row, int column);
    // ActiveWorkbook.SaveAs: writes the active workbook to exactly `path`
    // (no extension is added), replacing an existing file atomically.
    void SaveActiveWorkbookAs(const QString& path);
    // Workbooks.Close: drops every open workbook without saving.
    void CloseWorkbooks();
    // Quit: closes the workbooks; later calls throw.
    void Quit();

    int WorkbookCount() const { return static_cast<int>(Workbooks.size()); }

private:
    TXlsxWorkbook& ActiveWorkbook();
    void CheckRunning() const;

    std::vector<std::unique_ptr<TXlsxWorkbook>> Workbooks;
    QString WindowCaption;
    bool IsVisible = false;
    bool ShowAlerts = true;
    bool Ended = false;
};

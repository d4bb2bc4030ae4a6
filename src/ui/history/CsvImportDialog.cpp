/*
 * Builds the preview of a CSV import from figures already worked out; it neither reads the file
 * nor stores anything. The constructor lays out the summary, the table of listed rows and the
 * buttons in that order, and the caller learns the choice from the dialog's result.
 */
#include "CsvImportDialog.h"

#include "ScreenFit.h"
#include "Translation.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The first match wins: a row with a problem shows that problem even if it also repeats or is
// known, and a repeated row does not say that it is known. Empty when none of the three applies.
QString ProblemCell(const TPreviewRow& row) {
    if (row.Problem != TRowProblem::None)
        return RowProblemText(row.Problem);
    if (row.Repeats)
        return RepeatedRowText();
    if (row.Known)
        return TranslateText(QStringLiteral("Already in the history"));
    return {};
}

} // namespace

TCsvImportDialog::TCsvImportDialog(const TImportPreview& preview, const QString& fileName,
                                   const QString& personName, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(TranslateText(QStringLiteral("Import CSV")));
    auto* layout = new QVBoxLayout(this);

    QString summary =
        TranslateText(QStringLiteral("%1: %2 rows. %3 new results will be imported, %4 are "
                                     "already in the history, %5 rows have a problem and are "
                                     "left out."))
            .arg(QFileInfo(fileName).fileName())
            .arg(preview.Rows)
            .arg(preview.New)
            .arg(preview.Known)
            .arg(preview.WithProblems());
    if (preview.Repeated > 0)
        summary += u' ' + RepeatedRowsText(preview.Repeated);
    // Without a person's name the sentence about the owner is left out.
    if (!personName.isEmpty())
        summary +=
            u' ' + TranslateText(QStringLiteral("The results will belong to %1.")).arg(personName);
    Counts = new QLabel(summary, this);
    Counts->setWordWrap(true);
    layout->addWidget(Counts);

    auto* rowsLabel = new QLabel(TranslateText(QStringLiteral("&Rows of the file:")), this);
    layout->addWidget(rowsLabel);
    // Sized by the listed rows, which can be fewer than preview.Rows; NotListed is told below the
    // table.
    Table = new QTableWidget(static_cast<int>(preview.Listed.size()), ColumnCount, this);
    // The label's mnemonic, Alt+R in the untranslated text, moves the focus to the table.
    rowsLabel->setBuddy(Table);
    // A grid takes no name from its label: a screen reader names it thus.
    Table->setAccessibleName(rowsLabel->text().remove(u'&'));
    // The headings follow the order of TColumn, as the cells below do; a new column needs its
    // place in all three.
    Table->setHorizontalHeaderLabels(
        {TranslateText(QStringLiteral("Line")), TranslateText(QStringLiteral("Date")),
         TranslateText(QStringLiteral("Cholesterol")), TranslateText(QStringLiteral("Control")),
         TranslateText(QStringLiteral("Meter Type")),
         TranslateText(QStringLiteral("Serial Number")), TranslateText(QStringLiteral("Problem"))});
    Table->verticalHeader()->hide();
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The rows are read, not edited: Tab goes on to the buttons rather than
    // from cell to cell.
    Table->setTabKeyNavigation(false);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setWordWrap(false);
    for (int r = 0; r < static_cast<int>(preview.Listed.size()); ++r) {
        const TPreviewRow& row = preview.Listed[static_cast<std::size_t>(r)];
        const QString cells[ColumnCount] = {
            QString::number(row.Line), row.Date,        row.Cholesterol, row.Control, row.MeterType,
            row.SerialNumber,          ProblemCell(row)};
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // A row left out is greyed, as removed results are on the page;
            // its problem stands out in bold.
            if (row.Problem != TRowProblem::None && c != Problem)
                item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
            // Only a real problem changes the look: a row that is merely repeated or already known
            // has text in this column but keeps the normal colour and weight.
            if (row.Problem != TRowProblem::None && c == Problem) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            if (c == Line)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item, so nothing here deletes it.
            Table->setItem(r, c, item);
        }
    }
    // Done once the cells are filled, since the widths come from their contents; the last column,
    // Problem, then takes the width left over.
    Table->resizeColumnsToContents();
    Table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(Table, 1);
    if (preview.NotListed > 0)
        layout->addWidget(new QLabel(
            TranslateText(QStringLiteral("%1 more rows are not listed.")).arg(preview.NotListed),
            this));

    auto* buttons = new QDialogButtonBox(this);
    Import =
        buttons->addButton(TranslateText(QStringLiteral("&Import")), QDialogButtonBox::AcceptRole);
    // A file that brings nothing new, say one with 20 rows all known, can be looked at but only
    // cancelled.
    Import->setEnabled(preview.New > 0);
    Import->setDefault(preview.New > 0);
    buttons->addButton(TranslateText(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    // Import ends exec() with Accepted, the one result on which ImportCsv goes on to store.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(SizeOnScreen(parent, QSize(960, 480)));
}

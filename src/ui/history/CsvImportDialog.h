#pragma once

#include "HistoryImport.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

// What a CSV would bring into the history, shown before anything is
// stored: each listed row with its problem, the counts, and the choice to
// import the good rows or cancel.
class TCsvImportDialog : public QDialog {
    Q_OBJECT
public:
    TCsvImportDialog(const TImportPreview& preview, const QString& fileName,
                     const QString& personName, QWidget* parent = nullptr);

    QTableWidget* Rows() const { return Table; }
    QPushButton* ImportButton() const { return Import; }
    QLabel* Summary() const { return Counts; }

    enum TColumn {
        Line,
        Date,
        Cholesterol,
        Control,
        MeterType,
        SerialNumber,
        Problem,
        ColumnCount
    };

private:
    QLabel* Counts;
    QTableWidget* Table;
    QPushButton* Import;
};

#pragma once

#include "HistoryGridModel.h"
#include "HistorySelection.h"

#include <QTableView>
#include <optional>

class TSqlConnection;

// The History page's grid: the listed results a window of rows at a time,
// and the results its selection names.
class THistoryGrid : public QTableView {
    Q_OBJECT
public:
    explicit THistoryGrid(QWidget* parent = nullptr);

    THistoryGridModel* Model() const { return GridModel; }
    THistorySelection* Selection() const { return GridSelection; }

    // A list read anew: `count` rows from `source`, `listed` their filter,
    // `kept` how many are not removed. With `held` (what the selection held
    // in a list of the same filter), the same results are chosen again;
    // otherwise, or when they cannot be read now, the first row is current.
    void ShowList(qint64 count, THistoryGridModel::TSource source, const THistoryFilter& listed,
                  qint64 kept, const std::optional<THistorySelection::TKept>& held,
                  TSqlConnection* connection);
    // What the selection holds; none when its rows cannot be read now.
    std::optional<THistorySelection::TKept> Keep();
    // The result current and in sight (a point clicked on the chart).
    void SelectRecord(qint64 key, TSqlConnection* connection, const THistoryFilter& listed);

signals:
    // F2: the note of the current result.
    void NoteAsked();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    THistoryGridModel* GridModel = nullptr;
    THistorySelection* GridSelection = nullptr;
};

#include "ResultCells.h"

#include <cmath>

namespace {

// Every word asked for has two letters; most texts met do not, and are
// passed over without a case-blind comparison (the CSV asks for each row).
bool Is(QStringView text, const char* word) {
    return text.size() == 2 && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

} // namespace

TReadingCells ReadingCells(const std::optional<double>& value, QStringView unit, QStringView flag) {
    TReadingCells cells;
    cells.Unit = unit.trimmed();
    cells.Flag = flag.trimmed();
    cells.OutOfRange = Is(cells.Flag, "HI") || Is(cells.Flag, "LO");
    cells.NotAvailable = Is(cells.Flag, "NA") || Is(cells.Unit, "NA");
    // No cholesterol is 0 or less: such a value is what the import stores
    // for a line without a number, or a damaged row.
    if (!cells.OutOfRange && !cells.NotAvailable && value && std::isfinite(*value) && *value > 0)
        cells.Number = value;
    return cells;
}

TResultCells ResultCells(const THistoryRecord& record) {
    return {ReadingCells(record.Cholesterol, record.CholesterolUnit, record.CholesterolFlag),
            ReadingCells(record.Control, record.ControlUnit, record.ControlFlag)};
}

#pragma once

#include "HistoryCsvFormat.h"
#include "HistoryRecord.h"
#include "HistoryStore.h"
#include "Progress.h"
#include "SafeSave.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The results of a period as CSV any program can read: UTF-8 without a
// byte-order mark, comma separated, CR LF line ends, fields quoted only when
// they hold a comma, a quote or a line break. Values are the stored numbers
// with "." whatever the locale, never converted; a reading the meter gave
// no number for (HI, LO, NA, no control test) leaves its number cell empty
// and says what it was in its unit and flag cells, and a number the meter
// sent is written beside its flag (see ResultCells). Texts as stored, the
// meter's two lines last, so the program's import brings a result back as
// it was downloaded. A text that a spreadsheet would run as a formula gets
// a leading apostrophe (see HistoryCsvFormat).
namespace HistoryCsv {

using HistoryCsvFormat::HeaderLine;

inline const QString Extension = QStringLiteral(".csv");

// "TELVO Results YYYY-MM-DD.csv" for the day of `now`.
QString ProposedFileName(TDateTime now);

// The whole file: the header line, then one line per result, oldest first
// (by test date and time, then by the order the history numbered them).
QByteArray CsvText(const std::vector<THistoryRecord>& rows);

// CsvText written whole or not at all; NoResults for an empty period.
// `progress` counts the rows written of all of them; a stop raises
// TCancelled with no file written and an old file as it was.
TSaveResult WriteCsv(const QString& fileName, const std::vector<THistoryRecord>& rows,
                     const TProgress& progress = {});

// The CSV of the rows a source hands over as stored (oldest first),
// streamed to the file a block at a time, written whole or not at all:
// the same bytes as the rows read into memory give. The caller tells an
// empty period beforehand, and `count`, the rows it expects (0: not
// known), for the progress, which counts the rows written and is told on
// the caller's thread; its last call has the rows written as their total.
// A stop raises TCancelled with no file written and an old file as it was.
TSaveResult StreamCsv(const QString& fileName, const THistoryStoredSource& rows, qint64 count = 0,
                      const TProgress& progress = {});

// One field's text as written (quoted and guarded as needed), for tests.
QByteArray TextField(const QString& text);
// A stored moment as ISO 8601 local time with its offset from UTC
// ("2026-12-16T09:15:02+01:00"); empty for a value outside the calendar.
QByteArray LocalTimeWithOffset(TDateTime value);

} // namespace HistoryCsv

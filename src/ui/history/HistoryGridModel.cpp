/*
 * Serves table cells from a source read in windows of rows. A cell request goes from data to
 * RecordAt, then WindowOf, which answers from its short list of windows or has ReadWindow call the
 * source. SetRows must come first: it sets the row count, the source and an empty table of window
 * starts, which later reads and the idle walk fill in through the shared Starts and Scanned. Reads
 * happen inside const methods while the view paints, so a failure there becomes a signal and a
 * pause instead of an exception; KeysOfRows, by contrast, lets exceptions through to its caller.
 */
#include "HistoryGridModel.h"

#include "DisplayFields.h"
#include "FormatSettings.h"
#include "LanguageChoice.h"
#include "PersonStore.h"

#include <QBrush>
#include <QPalette>
#include <climits>

namespace {

// A missing value is passed on as 0 together with its flag, and ReadingText makes the cell's text
// from the two.
QString Reading(const QString& flag, const std::optional<double>& value, const QString& unit) {
    return ReadingText(flag, value.value_or(0), unit, FormatSettings.DecimalSeparator);
}

// Seconds are dropped and each part is padded with zeros, as in "2024-03-05 09:07". A value that
// does not decode gives an empty cell.
QString DownloadedText(TDateTime value) {
    TDateTimeParts parts;
    if (!TryDecodeDateTime(value, parts))
        return {};
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", parts.Year, parts.Month, parts.Day,
                             parts.Hour, parts.Minute);
}

} // namespace

namespace {

// Windows kept: a screen or two around where the user is, and where the
// current row was.
constexpr std::size_t KeptWindows = 6;
// After a failed read, the next try waits this long.
constexpr qint64 RetryAfterMs = 2000;
// The walk for the windows' starts while the program waits: slices too
// short to be felt, a few thousand rows each step.
constexpr qint64 IdleSliceMs = 8;
constexpr qint64 WindowsPerStep = 16;

} // namespace

THistoryGridModel::TSource THistoryGridModel::StoreSource(TSqlConnection& connection,
                                                          const THistoryFilter& filter) {
    // The three functions keep this bare pointer, so the connection must outlive the source and
    // the model that holds it. The filter is copied into each of them, so a later change to the
    // caller's filter does not reach a list already shown.
    TSqlConnection* conn = &connection;
    TSource source;
    source.From = [conn, filter](const std::optional<THistoryListKey>& from, int limit) {
        return THistoryStore(*conn).WindowFrom(filter, from, limit);
    };
    source.Marks = [conn, filter](const std::optional<THistoryListKey>& from, int step, int count) {
        return THistoryStore(*conn).ListMarks(filter, from, step, count);
    };
    source.Keys = [conn, filter](const std::optional<THistoryListKey>& from, qint64 skip,
                                 qint64 count) {
        return THistoryStore(*conn).KeysFrom(filter, from, skip, count);
    };
    return source;
}

THistoryGridModel::THistoryGridModel(QObject* parent) : QAbstractTableModel(parent) {
    // headerData translates at each call and stores no text, so telling the view that the titles
    // changed is enough to show them in the new language.
    connect(LanguageSignal(), &TLanguageSignal::LanguageChanged, this,
            [this] { emit headerDataChanged(Qt::Horizontal, 0, Count - 1); });
    // A single shot of no delay fires once the event loop has handled what was pending.
    // WalkWhileIdle starts it again after each slice, so input and painting get their turn between
    // slices.
    Idle.setSingleShot(true);
    Idle.setInterval(0);
    connect(&Idle, &QTimer::timeout, this, &THistoryGridModel::WalkWhileIdle);
}

// Everything learned about the old list is dropped between the two reset calls, so pointers from
// RecordAt end here. The number of windows is rounded up: 600 rows give (600 + 255) / 256 = 3.
// Scanned begins at 1 because the first window needs no place, its entry in Starts staying empty;
// with a single window there is nothing to walk for and the timer stays off.
void THistoryGridModel::SetRows(qint64 count, TSource source) {
    beginResetModel();
    Rows = std::max<qint64>(0, count);
    Source = std::move(source);
    Windows.clear();
    Starts.assign(static_cast<std::size_t>((Rows + WindowRows - 1) / WindowRows), std::nullopt);
    Scanned = Starts.empty() ? 0 : 1;
    Read = 0;
    Failing = false;
    Current = Rows == 0 ? -1 : 0;
    endResetModel();
    if (Scanned < static_cast<qint64>(Starts.size()) && Source.Marks)
        Idle.start();
    else
        Idle.stop();
}

bool THistoryGridModel::Waiting() const {
    return Failing && SinceFailure.isValid() && SinceFailure.elapsed() < RetryAfterMs;
}

// The clock restarts at each failure but the signal goes out only at the first, so a lasting
// failure is retried at intervals and reported once. Failing and the clock are set before the
// signal, so that a slot which makes the view ask for rows finds Waiting true and does not read
// again at once.
void THistoryGridModel::Failed(const std::exception& e) const {
    const bool newFailure = !Failing;
    Failing = true;
    SinceFailure.start();
    if (newFailure)
        emit FetchFailed(QString::fromUtf8(e.what()));
}

// Window 0 is refused since it has no stored place, and so is a window past the counted end.
// Scanned then moves over the starts now known; it must stay the length of the unbroken run of
// known starts, because LearnStarts resumes from its last one and RowOfPlace relies on it.
void THistoryGridModel::Learn(qint64 window, const THistoryRecord& first) const {
    if (window <= 0 || window >= static_cast<qint64>(Starts.size()))
        return;
    Starts[static_cast<std::size_t>(window)] = THistoryListKey{first.StoredDate, first.Key};
    while (Scanned < static_cast<qint64>(Starts.size()) &&
           Starts[static_cast<std::size_t>(Scanned)])
        ++Scanned;
}

// Each step resumes at the last known start. With 41 windows, Scanned 1 and a budget, the first
// step asks for 16 marks after the top and fills Starts 1 to 16; Scanned becomes 17 and the next
// step goes on from 16. Without a budget one call asks for all the marks up to `window`. The
// budget is looked at only after a step, so each slice gets at least one step done. An empty list
// has Scanned 0 and never enters the loop.
void THistoryGridModel::LearnStarts(qint64 window, qint64 budgetMs) const {
    QElapsedTimer clock;
    clock.start();
    const qint64 windows = static_cast<qint64>(Starts.size());
    window = std::min(window, windows - 1);
    while (Scanned > 0 && Scanned <= window) {
        const qint64 from = Scanned - 1;
        const qint64 count = budgetMs < 0 ? window - from : std::min(WindowsPerStep, window - from);
        const std::vector<THistoryListKey> marks =
            Source.Marks(from == 0 ? std::nullopt : Starts[static_cast<std::size_t>(from)],
                         WindowRows, static_cast<int>(count));
        for (std::size_t i = 0; i < marks.size(); ++i)
            Starts[static_cast<std::size_t>(from + 1) + i] = marks[i];
        while (Scanned < windows && Starts[static_cast<std::size_t>(Scanned)])
            ++Scanned;
        // Fewer marks than asked for means the end was reached. Rows keeps its value, so the
        // view's row count does not change under it; only Starts gets shorter, which also leaves
        // Scanned equal to its size and so ends the idle walk.
        if (static_cast<qint64>(marks.size()) < count) {
            // The history shrank since it was counted: the windows past
            // its end stay blank, and nothing walks for them again.
            Starts.resize(static_cast<std::size_t>(Scanned));
            return;
        }
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            return;
    }
}

// While reads are failing the walk stops without setting the timer again; WindowOf starts it once
// a read succeeds.
void THistoryGridModel::WalkWhileIdle() {
    if (!Source.Marks || Failing)
        return;
    try {
        LearnStarts(static_cast<qint64>(Starts.size()) - 1, IdleSliceMs);
    } catch (const std::exception&) {
        // A walk nobody waits for says nothing; a window the view asks for
        // reads (and reports) on its own.
        return;
    }
    if (Scanned < static_cast<qint64>(Starts.size()))
        Idle.start();
}

std::vector<THistoryRecord> THistoryGridModel::ReadWindow(qint64 window) const {
    const qint64 windows = static_cast<qint64>(Starts.size());
    const auto known = [&](qint64 w) {
        return w == 0 || (w < windows && Starts[static_cast<std::size_t>(w)]);
    };
    std::vector<THistoryRecord> rows;
    if (window >= windows)
        return rows; // past the end of a history that shrank
    // A jump past the starts known walks to the end at once: one wait,
    // where walking just far enough would make each later jump wait again.
    if (!known(window))
        LearnStarts(windows - 1);
    if (!known(window))
        return rows;
    // The last window is cut to the rows counted: of 600 rows, window 2 begins at row 512, has a
    // limit of 88 and asks for 89. Should an 89th row come back because the history grew, Learn
    // ignores it as the start of a window 3 that does not exist, and it is taken off the rows
    // shown.
    const qint64 first = window * WindowRows;
    const int limit = static_cast<int>(std::min<qint64>(WindowRows, Rows - first));
    // One row more: where the next window starts.
    rows = Source.From(Starts[static_cast<std::size_t>(window)], limit + 1);
    if (static_cast<int>(rows.size()) > limit) {
        Learn(window + 1, rows.back());
        rows.pop_back();
    }
    Read += static_cast<qint64>(rows.size());
    return rows;
}

// Row 600 belongs to the window whose First is 600 - 88 = 512. A window found is spliced to the
// front, which moves no rows and keeps pointers to it valid, so the one at the back is the one
// unused for longest and goes first.
const THistoryGridModel::TWindow* THistoryGridModel::WindowOf(qint64 row) const {
    const qint64 first = row - row % WindowRows;
    for (auto it = Windows.begin(); it != Windows.end(); ++it)
        if (it->First == first) {
            Windows.splice(Windows.begin(), Windows, it);
            return &Windows.front();
        }
    if (!Source.From || Waiting())
        return nullptr;
    TWindow window;
    window.First = first;
    try {
        window.Rows = ReadWindow(first / WindowRows);
    } catch (const std::exception& e) {
        Failed(e);
        return nullptr;
    }
    // The first read that succeeds after a failure ends the pause, and sets going again the idle
    // walk that stopped meanwhile.
    if (Failing) {
        Failing = false;
        emit FetchRecovered();
        if (Scanned < static_cast<qint64>(Starts.size()))
            Idle.start();
    }
    // A window that came back empty is kept too, so the blank rows past a shrunken end do not go
    // to the store at each paint.
    Windows.push_front(std::move(window));
    if (Windows.size() > KeptWindows)
        Windows.pop_back();
    return &Windows.front();
}

const THistoryRecord* THistoryGridModel::RecordAt(int row) const {
    if (row < 0 || row >= Rows)
        return nullptr;
    const TWindow* window = WindowOf(row);
    if (!window)
        return nullptr;
    const qint64 at = row - window->First;
    if (at >= static_cast<qint64>(window->Rows.size()))
        return nullptr; // the history shrank since it was counted
    return &window->Rows[static_cast<size_t>(at)];
}

// Leaves the order of the windows alone, so looking up a selection does not change which window is
// dropped next.
const THistoryGridModel::TWindow* THistoryGridModel::LoadedWindowOf(qint64 row) const {
    const qint64 first = row - row % WindowRows;
    for (const TWindow& window : Windows)
        if (window.First == first)
            return &window;
    return nullptr;
}

std::vector<std::pair<qint64, bool>> THistoryGridModel::KeysOfRows(int first, int last) const {
    std::vector<std::pair<qint64, bool>> keys;
    first = std::max(first, 0);
    last = std::min<qint64>(last, Rows - 1);
    if (first > last)
        return keys;
    // A click or an arrow key: rows on the screen, read already.
    if (last - first < 2 * WindowRows) {
        // All or nothing: one row missing from the windows discards the keys gathered so far, and
        // the whole range is then read from the store.
        for (int row = first; row <= last; ++row) {
            const TWindow* window = LoadedWindowOf(row);
            const qint64 at = row - (window ? window->First : 0);
            if (!window || at >= static_cast<qint64>(window->Rows.size())) {
                keys.clear();
                break;
            }
            const THistoryRecord& r = window->Rows[static_cast<size_t>(at)];
            keys.emplace_back(r.Key, r.Removed);
        }
        if (!keys.empty())
            return keys;
    }
    if (!Source.Keys)
        return keys;
    // The store is entered at the start of the window that holds `first`, and only the rest is
    // skipped. Rows 600 to 2000 start from window 2, skip 600 - 512 = 88 rows and ask for 1401
    // keys.
    const qint64 window = first / WindowRows;
    const auto known = [&] {
        return window == 0 ||
               (window < static_cast<qint64>(Starts.size()) && Starts[static_cast<size_t>(window)]);
    };
    if (!known() && window < static_cast<qint64>(Starts.size()))
        LearnStarts(static_cast<qint64>(Starts.size()) - 1);
    if (!known())
        return keys; // past the end of a history that shrank
    return Source.Keys(window == 0 ? std::nullopt : Starts[static_cast<size_t>(window)],
                       first - window * WindowRows, last - first + 1);
}

// Searches only the few windows held, so a -1 does not mean that the list lacks the result; the
// caller has to ask further.
int THistoryGridModel::LoadedRowOfKey(qint64 key) const {
    for (const TWindow& window : Windows)
        for (size_t i = 0; i < window.Rows.size(); ++i)
            if (window.Rows[i].Key == key)
                return static_cast<int>(window.First + static_cast<qint64>(i));
    return -1;
}

std::optional<int> THistoryGridModel::RowOfPlace(const THistoryListKey& place) const {
    const qint64 windows = static_cast<qint64>(Starts.size());
    if (windows == 0)
        return -1;
    // The search below reads the start of whichever window it lands on, so every one of them must
    // be known.
    if (Scanned < windows)
        return std::nullopt;
    // The last window that starts at or before `place`, newest first.
    const auto startsBefore = [&](qint64 w) {
        if (w == 0)
            return true;
        // Within a day the higher keys come first, so a start with the same day and an equal or
        // higher key is at or before the place.
        const THistoryListKey& start = *Starts[static_cast<std::size_t>(w)];
        return start.Day > place.Day || (start.Day == place.Day && start.Key >= place.Key);
    };
    qint64 low = 0;
    qint64 high = windows - 1;
    while (low < high) {
        // Rounded up, since `low = middle` would otherwise repeat for ever once high is low + 1.
        // With four windows and a place in window 2, middle is 2 and low becomes 2; then middle is
        // 3, high becomes 2 and the loop ends.
        const qint64 middle = (low + high + 1) / 2;
        if (startsBefore(middle))
            low = middle;
        else
            high = middle - 1;
    }
    const TWindow* window = WindowOf(low * WindowRows);
    if (!window)
        return std::nullopt;
    for (std::size_t i = 0; i < window->Rows.size(); ++i)
        if (window->Rows[i].Key == place.Key)
            return static_cast<int>(window->First + static_cast<qint64>(i));
    // Not where the starts put it: a removed result, or a date the engine
    // orders otherwise than text (a number, say); counting tells.
    return std::nullopt;
}

// -1 is accepted and clears the indicator; other rows outside the list are ignored. Only the two
// row headers concerned are announced, the one losing the arrow and the one gaining it.
void THistoryGridModel::SetCurrentRow(int row) {
    if (row < -1 || row >= rowCount() || row == Current)
        return;
    const int before = Current;
    Current = row;
    if (before >= 0)
        emit headerDataChanged(Qt::Vertical, before, before);
    if (Current >= 0)
        emit headerDataChanged(Qt::Vertical, Current, Current);
}

QString THistoryGridModel::CellText(const THistoryRecord& r, int column) {
    switch (column) {
    case Type:
        return r.MeterType;
    case SN:
        return r.SerialNumber;
    case DateFormat:
        return DateFormatLabel;
    case Date:
        return DateText(r.TestDateTime);
    case Time:
        return r.TimeText;
    case Cholesterol:
        return Reading(r.CholesterolFlag, r.Cholesterol, r.CholesterolUnit);
    case Control:
        return Reading(r.ControlFlag, r.Control, r.ControlUnit);
    case Downloaded:
        return DownloadedText(r.Downloaded);
    // The id is tested before the name, so results of no one show the translated words whatever
    // name the record carries.
    case Person:
        return r.PersonId == NotAssignedPatientID ? TranslateText(QStringLiteral("Not assigned"))
                                                  : r.Person;
    case Meal:
        return MealText(r.Meal);
    case Note:
        // One line in the grid; the whole note is the cell's tooltip.
        return r.Note.simplified();
    default:
        return {};
    }
}

int THistoryGridModel::rowCount(const QModelIndex& parent) const {
    // Qt counts rows in int, so a larger count is capped. A valid parent has no rows, as a flat
    // table's cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(std::min<qint64>(Rows, INT_MAX));
}

int THistoryGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count;
}

QVariant THistoryGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(index.column() <= SN || index.column() == Person ||
                                           index.column() == Note
                                       ? Qt::AlignLeft | Qt::AlignVCenter
                                       : Qt::Alignment(Qt::AlignCenter));
    // Alignment is answered above, and the other roles are turned away here, before RecordAt,
    // because asking for the record can cost a read from the store.
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::ToolTipRole)
        return {};
    const THistoryRecord* row = RecordAt(index.row());
    // A row that cannot be read now, or lies past a shrunken end, shows as an empty cell.
    if (!row)
        return {};
    const THistoryRecord& r = *row;
    switch (role) {
    case Qt::DisplayRole:
        return CellText(r, index.column());
    case Qt::ToolTipRole:
        if (index.column() == Note && !r.Note.isEmpty())
            return r.Note;
        if (index.column() == Person && !r.Person.isEmpty())
            return r.Person;
        return {};
    case Qt::ForegroundRole:
        if (r.Removed)
            return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
        return {};
    default:
        return {};
    }
}

QVariant THistoryGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section == Current ? QStringLiteral("\u25B6") : QString();
    switch (section) {
    case Type:
        return TranslateText(QStringLiteral("Type"));
    case SN:
        return TranslateText(QStringLiteral("SN"));
    case DateFormat:
        return TranslateText(QStringLiteral("Date Format"));
    case Date:
        return TranslateText(QStringLiteral("Date"));
    case Time:
        return TranslateText(QStringLiteral("Time"));
    case Cholesterol:
        return TranslateText(QStringLiteral("Cholesterol"));
    case Control:
        return TranslateText(QStringLiteral("Control"));
    case Downloaded:
        return TranslateText(QStringLiteral("Downloaded"));
    case Person:
        return TranslateText(QStringLiteral("Person"));
    case Meal:
        return TranslateText(QStringLiteral("Meal"));
    case Note:
        return TranslateText(QStringLiteral("Note"));
    default:
        return {};
    }
}

Qt::ItemFlags THistoryGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

/*
 * Finds texts in a window that have less room than they need. Misfits walks the widgets shown in
 * the window, then its menus, then the legends of its charts, and each step reports to one
 * TFindings, which compares room with need and collects a line for each text cut short. Menus are
 * really opened and events processed on the way, so a call has effects on the screen and may run
 * pending handlers. TextsLookedAt makes the same pass for its count alone.
 */
#include "TextFitCheck.h"

#include "ObjectPath.h"
#include "TrendLegendItem.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QChart>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <cmath>

namespace TextFitCheck {

namespace {

// Collects the result of one pass. Check counts a text and compares it; Cut only writes the line,
// for callers that already know the text is cut, and leaves the count alone.
class TFindings {
public:
    void Cut(const QObject* where, const QString& text, int room, int needed) {
        Lines << QStringLiteral("%1: \"%2\" has %3 px, needs %4")
                     .arg(PathOf(where), text)
                     .arg(room)
                     .arg(needed);
    }
    // Room equal to the need is enough. An empty text is neither counted nor reported, as there is
    // nothing to cut.
    void Check(const QObject* where, const QString& text, int room, int needed) {
        if (text.isEmpty())
            return;
        ++Looked;
        if (room < needed)
            Cut(where, text, room, needed);
    }

    QStringList Lines;
    // Tells a window whose texts all fit from one where nothing was measured; Lines is empty in
    // both.
    int Looked = 0;
};

// The width of a text as drawn, its mnemonic's "&" not shown.
int TextWidth(const QFontMetrics& metrics, const QString& text) {
    // Measures "&Save" as "Save". size() also follows line breaks and gives the width of the
    // widest line.
    return metrics.size(Qt::TextShowMnemonic, text).width();
}

// A control sized by its layout has the width its text asks for, unless
// something (a fixed or greatest width, a window too small) took it away.
void CheckControl(QWidget* w, TFindings& found) {
    // The order of the casts matters: push and tool buttons are abstract buttons too, so they have
    // to be tried before the general case. A widget of a kind not listed here passes uncounted.
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // A wrapped label takes whatever width it gets and grows downwards, so its height is
        // compared with the height needed at that width. The pixels reported are then vertical.
        if (label->wordWrap())
            found.Check(w, label->text(), label->height(), label->heightForWidth(label->width()));
        else
            found.Check(w, label->text(), label->width(), label->minimumSizeHint().width());
    } else if (auto* push = qobject_cast<QPushButton*>(w)) {
        // Its text, and the icon beside it, inside the frame.
        QStyleOptionButton option;
        option.initFrom(push);
        // A style may keep extra space around a button that can become the default, which narrows
        // the room inside. The option must say so before the style is asked.
        option.features = push->autoDefault() || push->isDefault()
                              ? QStyleOptionButton::AutoDefaultButton
                              : QStyleOptionButton::None;
        const QRect inside =
            push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        // The 4 is the gap between icon and text: a 16 px icon takes 20 px from the row.
        const int icon = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
        found.Check(w, push->text(), inside.width(),
                    icon + TextWidth(push->fontMetrics(), push->text()));
    } else if (auto* tool = qobject_cast<QToolButton*>(w)) {
        // The text under or beside the icon, inside the frame.
        const int frame = tool->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tool);
        // Only an icon beside the text shares its row. With the text under the icon the whole
        // width inside the frame is free for it.
        const int icon = tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon
                             ? tool->iconSize().width() + 4
                             : 0;
        // An icon-only button does not draw its text, so there is nothing to measure.
        if (tool->toolButtonStyle() != Qt::ToolButtonIconOnly)
            found.Check(w, tool->text(), tool->width() - 2 * frame,
                        icon + TextWidth(tool->fontMetrics(), tool->text()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        // A check box or an option: its mark, the space and the text.
        found.Check(w, button->text(), button->width(), button->sizeHint().width());
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        found.Check(w, box->title(), box->width(), box->minimumSizeHint().width());
    } else if (auto* field = qobject_cast<QAbstractSpinBox*>(w)) {
        // Date and time fields derive from QAbstractSpinBox and are covered here as well.
        found.Check(w, field->text(), field->width(), field->sizeHint().width());
    }
}

// The column titles, and the cells of the rows in sight as the item
// delegate draws them: the text between a margin on each side, inside the
// grid line.
void CheckGrid(QTableView* grid, TFindings& found) {
    QAbstractItemModel* model = grid->model();
    if (!model)
        return;
    QHeaderView* header = grid->horizontalHeader();
    // One margin stands on each side of the text. With a style margin of 2 it is 3, so a 100 px
    // column with grid lines leaves 100 - 1 - 6 = 93 px.
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    const int line = grid->showGrid() ? 1 : 0;
    int first = grid->rowAt(0);
    int last = grid->rowAt(grid->viewport()->height() - 1);
    // rowAt gives -1 where no row lies. Five rows in a tall view end above its lower edge, so the
    // last row, 4, is taken. An empty model gives last = -1 and the row loop does not run.
    if (last < 0)
        last = model->rowCount() - 1;
    if (first < 0)
        first = 0;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (grid->isColumnHidden(c))
            continue;
        if (header->isVisible())
            found.Check(header, model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                        header->sectionSize(c), header->sectionSizeHint(c));
        for (int r = first; r <= last; ++r) {
            const QModelIndex index = model->index(r, c);
            const QString text = index.data(Qt::DisplayRole).toString();
            // A cell whose tooltip repeats its text in full may be cut, since the reader can still
            // get at the whole of it.
            if (text.isEmpty() || index.data(Qt::ToolTipRole).toString() == text)
                continue;
            // A cell can bring its own font, and bold text is wider than the grid's font would
            // suggest.
            const QVariant font = index.data(Qt::FontRole);
            const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : grid->font());
            found.Check(grid, text, grid->columnWidth(c) - line - 2 * margin,
                        metrics.horizontalAdvance(text));
        }
    }
}

// Each title of the menu bar in its room (not behind the extension), and
// each menu as wide as its items ask, once shown.
void CheckMenus(QWidget& window, TFindings& found) {
    for (QMenuBar* bar : window.findChildren<QMenuBar*>()) {
        if (!bar->isVisibleTo(&window))
            continue;
        for (QAction* action : bar->actions()) {
            const QRect place = bar->actionGeometry(action);
            // A title is all or nothing: one 60 px wide that reaches past the edge of the bar is
            // reported as having 0 px and needing 60.
            found.Check(bar, action->text(), bar->rect().contains(place) ? place.width() : 0,
                        place.width());
            QMenu* menu = action->menu();
            if (!menu)
                continue;
            // A menu gets its real size only when shown. popup returns at once, where exec would
            // block, and the events processed next let the menu be laid out before it is measured.
            menu->popup(window.mapToGlobal(QPoint(0, 0)));
            QCoreApplication::processEvents();
            // Each item is held against the width of the whole menu, so one menu that is too
            // narrow gives a line for every visible item. Submenus are not opened.
            for (QAction* item : menu->actions())
                if (!item->isSeparator() && item->isVisible())
                    found.Check(menu, item->text(),
                                menu->rect().contains(menu->actionGeometry(item)) ? menu->width()
                                                                                  : 0,
                                menu->sizeHint().width());
            // Closed before the next one opens, so that no popup is left over the window after the
            // check.
            menu->hide();
        }
    }
}

// The trend chart's own legend: each entry's text has its width, inside
// the chart, below the plot and apart from the other entries.
void CheckLegendItem(const TTrendLegendItem& legend, TFindings& found) {
    auto* chart = qobject_cast<QChart*>(legend.parentItem()->toGraphicsObject());
    // If the parent is no chart, both rectangles stay empty and no entry can count as well placed.
    const QRectF inside = chart ? QRectF(QPointF(0, 0), chart->size()) : QRectF();
    const QRectF plot = chart ? chart->plotArea() : QRectF();
    const auto& placed = legend.Placed();
    // Places and entries belong together by index; the loop ends with the shorter of the two
    // lists.
    for (std::size_t i = 0; i < placed.size() && i < legend.Entries().size(); ++i) {
        const QString& text = legend.Entries()[i].Text;
        // Brought into the chart's coordinates, the ones its size and plot area are given in,
        // before any comparison.
        const QRectF at = legend.mapRectToParent(placed[i].Text);
        bool apart = true;
        for (std::size_t j = 0; j < placed.size(); ++j)
            if (j != i && legend.mapRectToParent(placed[j].Text).intersects(at))
                apart = false;
        // An entry in the wrong place gets a room of 0, so it is reported however wide it is.
        const bool placedWell =
            inside.contains(at) && !plot.intersects(at) && apart && at.height() > 0;
        // Room is rounded down and need up, so a doubtful fraction counts as too narrow: 80.6 px
        // for a text of 80.2 becomes 80 against 81.
        found.Check(chart, text, placedWell ? static_cast<int>(std::floor(at.width())) : 0,
                    static_cast<int>(std::ceil(placed[i].TextWidth)));
    }
}

// Qt Charts shortens a legend's entry that does not fit its row to "...":
// each shown entry reads whole.
void CheckLegends(QWidget& window, TFindings& found) {
    for (QGraphicsView* view : window.findChildren<QGraphicsView*>()) {
        if (!view->isVisibleTo(&window) || !view->scene())
            continue;
        for (QGraphicsItem* item : view->scene()->items()) {
            // The type number is what makes the static_cast below valid, so it has to be compared
            // first.
            if (item->type() == TTrendLegendItem::Type && item->isVisible())
                CheckLegendItem(static_cast<const TTrendLegendItem&>(*item), found);
            QGraphicsObject* object = item->toGraphicsObject();
            auto* chart = object ? qobject_cast<QChart*>(object) : nullptr;
            if (!chart || !chart->legend()->isVisible())
                continue;
            QSet<QString> shown;
            // The texts may lie several levels below the legend, so the list serves as a stack:
            // take an item, note its text, add its children.
            QList<QGraphicsItem*> items = chart->legend()->childItems();
            while (!items.isEmpty()) {
                QGraphicsItem* child = items.takeLast();
                if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(child);
                    text && text->isVisible())
                    shown.insert(text->toPlainText());
                items.append(child->childItems());
            }
            for (QLegendMarker* marker : chart->legend()->markers()) {
                if (!marker->isVisible())
                    continue;
                // A marker's label may hold HTML, while the drawn items are read as plain text;
                // both must be in one form to compare.
                const QString label =
                    QTextDocumentFragment::fromHtml(marker->label()).toPlainText();
                if (shown.contains(label)) {
                    // Room and need of 1 always pass. The call is made only so that the entry is
                    // counted.
                    found.Check(chart->legend(), label, 1, 1);
                    continue;
                }
                // Shortened to a start of it and "...", or not shown at all.
                QString as;
                // "Chol..." without its last three characters is "Chol", which starts
                // "Cholesterol", so it is taken as the shortened form of that label.
                for (const QString& text : shown)
                    if (text.endsWith(QStringLiteral("...")) && label.startsWith(text.chopped(3)))
                        as = text;
                // The inner quotes close and reopen those Cut puts around the text, giving
                // "Cholesterol" shown as "Chol...". The 0 and 1 only mark a failure and are no
                // measurements. When no shortened form was found, the second pair of quotes is
                // empty.
                found.Cut(chart->legend(), label + QStringLiteral("\" shown as \"") + as, 0, 1);
            }
        }
    }
}

} // namespace

QStringList Misfits(QWidget& window, int* looked) {
    TFindings found;
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    // findChildren returns descendants only, so the window itself is added by hand.
    widgets.prepend(&window);
    for (QWidget* w : widgets) {
        // Visibility is asked relative to the window, which skips the contents of hidden pages.
        // Menus are left to CheckMenus, which opens them first.
        if (!w->isVisibleTo(&window) || qobject_cast<QMenu*>(w))
            continue;
        CheckControl(w, found);
        if (auto* grid = qobject_cast<QTableView*>(w))
            CheckGrid(grid, found);
    }
    CheckMenus(window, found);
    CheckLegends(window, found);
    // The count is optional; callers that want only the lines pass null.
    if (looked)
        *looked = found.Looked;
    return found.Lines;
}

// Runs the full check, opening the menus again, and drops the lines. A count above 0 shows that an
// empty list from Misfits rests on texts that were measured.
int TextsLookedAt(QWidget& window) {
    int looked = 0;
    Misfits(window, &looked);
    return looked;
}

} // namespace TextFitCheck

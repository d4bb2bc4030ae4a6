/*
 * Reads and writes one section of the settings file holding the main window's geometry, its
 * maximised state and the sizes of its parts, and fits a kept rectangle to a screen. Loading and
 * saving share the same keys, and the size lists pass through a pair of converters that must stay
 * each other's inverse. The placement function touches no file and works only on the rectangles it
 * is given.
 */
#include "WindowSettings.h"

#include "Exception.h"
#include "ProfileFile.h"
#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

namespace {

const QString Section = QStringLiteral("WINDOW");
const QString LeftKey = QStringLiteral("Left");
const QString TopKey = QStringLiteral("Top");
const QString WidthKey = QStringLiteral("Width");
const QString HeightKey = QStringLiteral("Height");
const QString MaximizedKey = QStringLiteral("Maximized");
const QString HistorySplitKey = QStringLiteral("HistorySplit");
const QString TrendsSplitKey = QStringLiteral("TrendsSplit");
const QString ColumnsKey = QStringLiteral("HistoryColumns");
// Read as the default for width and height, it fails the "greater than 0" test, so an absent size
// leaves the geometry invalid.
constexpr int Missing = -1;

// Sizes as "120,80,...": the profile file holds one text per key.
QString ListText(const QList<int>& values) {
    QStringList parts;
    for (const int value : values)
        parts << QString::number(value);
    return parts.join(u',');
}

// Blanks around a number are allowed and zero is a legal size: "120, 0" gives 120 and 0, while
// "120,-5" gives an empty list.
QList<int> ListOf(const QString& text) {
    QList<int> values;
    if (text.trimmed().isEmpty())
        return values;
    for (const QString& part : text.split(u',')) {
        int value = 0;
        // A hand-edited value that is not a list of sizes is none at all:
        // half a list would divide the page wrongly.
        if (!TProfileFile::ParseInteger(part.trimmed(), value) || value < 0)
            return {};
        values << value;
    }
    return values;
}

} // namespace

TWindowSettings LoadWindowSettings() {
    const TProfileFile ini(SettingsFilePath());
    TWindowSettings kept;
    const int left = ini.ReadInteger(Section, LeftKey, 0);
    const int top = ini.ReadInteger(Section, TopKey, 0);
    const int width = ini.ReadInteger(Section, WidthKey, Missing);
    const int height = ini.ReadInteger(Section, HeightKey, Missing);
    // Only the size decides whether a geometry was kept. Left and top may rightly be negative, as
    // on a monitor to the left of the primary one.
    if (width > 0 && height > 0)
        kept.Normal = QRect(left, top, width, height);
    kept.Maximized = ini.ReadInteger(Section, MaximizedKey, 0) != 0;
    kept.HistorySplit = ListOf(ini.ReadString(Section, HistorySplitKey, QString()));
    kept.TrendsSplit = ListOf(ini.ReadString(Section, TrendsSplitKey, QString()));
    kept.HistoryColumns = ListOf(ini.ReadString(Section, ColumnsKey, QString()));
    return kept;
}

void SaveWindowSettings(const TWindowSettings& settings) {
    // The user's configuration folder of an installed copy may not exist yet.
    if (AppInstalled())
        QDir().mkpath(QFileInfo(SettingsFilePath()).absolutePath());
    TProfileFile ini(SettingsFilePath());
    bool written = true;
    // An invalid rectangle skips these four keys, so a geometry saved earlier stays in the file.
    if (settings.Normal.isValid())
        written = ini.WriteInteger(Section, LeftKey, settings.Normal.x()) &&
                  ini.WriteInteger(Section, TopKey, settings.Normal.y()) &&
                  ini.WriteInteger(Section, WidthKey, settings.Normal.width()) &&
                  ini.WriteInteger(Section, HeightKey, settings.Normal.height());
    // The chain stops at the first write that fails; the later keys are then not tried.
    written = written && ini.WriteInteger(Section, MaximizedKey, settings.Maximized ? 1 : 0) &&
              ini.WriteString(Section, HistorySplitKey, ListText(settings.HistorySplit)) &&
              ini.WriteString(Section, TrendsSplitKey, ListText(settings.TrendsSplit)) &&
              ini.WriteString(Section, ColumnsKey, ListText(settings.HistoryColumns));
    if (!written)
        throw Exception(QStringLiteral("Unable to write to %1").arg(ini.path()));
}

QRect PlaceOnScreen(const QRect& kept, const QRect& available, const QSize& minimum) {
    if (!available.isValid())
        return kept;
    // The lower bound is itself capped by the screen, since std::clamp needs its low bound no
    // greater than its high one: a minimum width of 800 on an area 640 wide gives 640.
    const QSize size(
        std::clamp(kept.width(), std::min(minimum.width(), available.width()), available.width()),
        std::clamp(kept.height(), std::min(minimum.height(), available.height()),
                   available.height()));
    QRect placed(kept.topLeft(), size);
    // Moved in from whichever edge it passes; the size already fits.
    placed.moveLeft(std::clamp(placed.left(), available.left(),
                               available.left() + available.width() - size.width()));
    // With an area from 0 to 1080 and a height of 600, a top of 900 becomes 480 and a top of -50
    // becomes 0.
    placed.moveTop(std::clamp(placed.top(), available.top(),
                              available.top() + available.height() - size.height()));
    return placed;
}

/*
 * Works out from the text of udev rules whether they leave a USB serial device tagged "uaccess".
 * The device is modelled as a short path of levels, the text is joined into logical lines, and
 * each line is parsed into keys whose comparisons are tested against that path before its tag
 * changes count. Lines are taken in order, since a later rule can take the tag back and a GOTO
 * skips ahead. A comparison with no known value makes its rule fail, whether that rule adds or
 * removes the tag.
 */
#include "UdevRule.h"

#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <fnmatch.h>
#include <optional>

namespace {

const QString AccessTag = QStringLiteral("uaccess");

struct TKey {
    QString Name;      // "ATTRS"
    QString Attribute; // "idVendor"; empty for keys without one
    QString Operator;  // "==", "!=", "+=", "=", ":=", "-="
    QString Value;
};

// Comparisons decide whether a rule applies; the other operators assign and never keep a rule from
// applying.
bool IsMatch(const TKey& key) {
    return key.Operator == QStringLiteral("==") || key.Operator == QStringLiteral("!=");
}

// One level of the device path as the rules see it.
struct TLevel {
    QString Kernel;
    QString Subsystem;
    QString Driver;
    QMap<QString, QString> Attributes;
    // When false, KERNELS has no value on this level, so even KERNELS!="x" fails here.
    bool KernelKnown = true;
};

// The tty must stay first: RuleMatches takes the first level as the device itself.
QList<TLevel> DevicePath(const TUsbSerialDevice& device) {
    TLevel tty{device.TtyName, QStringLiteral("tty"), {}, {}};
    TLevel port{device.TtyName, QStringLiteral("usb-serial"), device.Driver, {}};
    TLevel usbInterface{{}, QStringLiteral("usb"), device.Driver, {}, false};
    TLevel usb{{}, QStringLiteral("usb"), QStringLiteral("usb"), {}, false};
    usb.Attributes.insert(QStringLiteral("idVendor"), device.VendorId);
    usb.Attributes.insert(QStringLiteral("idProduct"), device.ProductId);
    // A missing string stays out of the map, because an empty value would still match "*".
    if (!device.Manufacturer.isEmpty())
        usb.Attributes.insert(QStringLiteral("manufacturer"), device.Manufacturer);
    if (!device.Product.isEmpty())
        usb.Attributes.insert(QStringLiteral("product"), device.Product);
    return {tty, port, usbInterface, usb};
}

// udev's patterns: shell globs, alternatives separated by '|'.
bool PatternMatches(const QString& pattern, const QString& value) {
    const QByteArray text = value.toUtf8();
    for (const QString& alternative : pattern.split(u'|'))
        if (::fnmatch(alternative.toUtf8().constData(), text.constData(), 0) == 0)
            return true;
    return false;
}

// A key this reading cannot answer might not hold in udev: it does not.
bool Holds(const TKey& key, const std::optional<QString>& value) {
    // Tested before the operator, so "!=" fails too: ATTRS{serial}!="1" holds on no level, as
    // DevicePath fills in no serial.
    if (!value)
        return false;
    const bool matches = PatternMatches(key.Value, *value);
    return key.Operator == QStringLiteral("==") ? matches : !matches;
}

// The value of a key on the device itself; nothing for keys this reading
// cannot answer.
std::optional<QString> OwnValue(const TKey& key, const TLevel& self) {
    if (key.Name == QStringLiteral("SUBSYSTEM"))
        return self.Subsystem;
    if (key.Name == QStringLiteral("KERNEL"))
        return self.Kernel;
    if (key.Name == QStringLiteral("DRIVER"))
        return self.Driver;
    // Rules are read as for a device being plugged in: ACTION=="add|change" holds,
    // ACTION=="remove" does not.
    if (key.Name == QStringLiteral("ACTION"))
        return QStringLiteral("add");
    return std::nullopt;
}

bool IsParentKey(const TKey& key) {
    return key.Name == QStringLiteral("ATTRS") || key.Name == QStringLiteral("DRIVERS") ||
           key.Name == QStringLiteral("KERNELS") || key.Name == QStringLiteral("SUBSYSTEMS");
}

std::optional<QString> LevelValue(const TKey& key, const TLevel& level) {
    if (key.Name == QStringLiteral("SUBSYSTEMS"))
        return level.Subsystem;
    if (key.Name == QStringLiteral("DRIVERS"))
        return level.Driver;
    if (key.Name == QStringLiteral("KERNELS"))
        return level.KernelKnown ? std::optional<QString>(level.Kernel) : std::nullopt;
    const auto attribute = level.Attributes.constFind(key.Attribute);
    if (attribute == level.Attributes.cend())
        return std::nullopt;
    return *attribute;
}

bool RuleMatches(const QList<TKey>& keys, const QList<TLevel>& path) {
    QList<TKey> parentKeys;
    for (const TKey& key : keys) {
        if (!IsMatch(key))
            continue;
        if (IsParentKey(key))
            parentKeys.append(key);
        else if (!Holds(key, OwnValue(key, path.first())))
            return false;
    }
    if (parentKeys.isEmpty())
        return true;
    // udev looks for one device on the way up that all parent keys hold on.
    for (const TLevel& level : path) {
        // Keys may not be spread over levels: SUBSYSTEMS=="usb" and ATTRS{idVendor}=="10c4" can
        // both hold on the USB device, but DRIVERS=="cp210x" cannot join them there, since that
        // level's driver is "usb".
        bool all = true;
        for (const TKey& key : parentKeys)
            all = all && Holds(key, LevelValue(key, level));
        if (all)
            return true;
    }
    return false;
}

QList<TKey> ParseKeys(const QString& line) {
    static const QRegularExpression keyPattern(QStringLiteral(
        R"RE(\s*([A-Z_]+)(?:\{([^}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*,?)RE"));
    QList<TKey> keys;
    qsizetype at = 0;
    while (at < line.size()) {
        // Anchored at the offset, so stray text between keys fails the match instead of being
        // stepped over, and the whole line is dropped with the keys already read.
        const auto match = keyPattern.match(line, at, QRegularExpression::NormalMatch,
                                            QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch()) {
            // A line that cannot be read is one udev would skip too.
            if (!line.mid(at).trimmed().isEmpty())
                return {};
            break;
        }
        keys.append({match.captured(1), match.captured(2), match.captured(3), match.captured(4)});
        at = match.capturedEnd();
    }
    return keys;
}

// The rules' lines with continuations joined, comments and blanks left out.
QStringList RuleLines(const QString& text) {
    QStringList lines;
    QString pending;
    for (const QString& raw : text.split(u'\n')) {
        QString line = raw.trimmed();
        if (line.endsWith(u'\\')) {
            pending += line.chopped(1) + u' ';
            continue;
        }
        line = pending + line;
        pending.clear();
        if (!line.isEmpty() && !line.startsWith(u'#'))
            lines.append(line);
    }
    return lines;
}

// Takes the first assignment of that name; an empty result means there is none, which the caller
// reads as no jump.
QString KeyValue(const QList<TKey>& keys, const QString& name) {
    for (const TKey& key : keys)
        if (key.Name == name && !IsMatch(key))
            return key.Value;
    return {};
}

} // namespace

bool UdevRulesGrantAccess(const QString& rulesText, const TUsbSerialDevice& device) {
    const QList<TLevel> path = DevicePath(device);
    bool granted = false;
    QString skippingTo;
    for (const QString& line : RuleLines(rulesText)) {
        const QList<TKey> keys = ParseKeys(line);
        if (keys.isEmpty())
            continue;
        // Jumps only go forward: after GOTO="end", lines are passed over until one assigns
        // LABEL="end", and that line is then tried as a rule itself. Without such a label the rest
        // is ignored.
        if (!skippingTo.isEmpty()) {
            if (KeyValue(keys, QStringLiteral("LABEL")) != skippingTo)
                continue;
            skippingTo.clear();
        }
        if (!RuleMatches(keys, path))
            continue;
        for (const TKey& key : keys) {
            if (key.Name != QStringLiteral("TAG") || key.Value != AccessTag)
                continue;
            // The last matching rule wins: TAG+="uaccess" and later TAG-="uaccess" end in false. A
            // TAG comparison cannot get here, because OwnValue has no value for it.
            granted = key.Operator != QStringLiteral("-=");
        }
        // Only a matching rule jumps: SUBSYSTEM!="tty", GOTO="end" does not, as the device's own
        // subsystem is "tty".
        skippingTo = KeyValue(keys, QStringLiteral("GOTO"));
    }
    return granted;
}

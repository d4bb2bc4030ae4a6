/*
 * Keeps a registry tree as a flat hash from normalized full path to key, so a lookup is one hash
 * access and no walk down the levels. The setters first run AddKey, which links each new key into
 * its parent's list of subkeys; the readers go through Find and never create a key.
 */
#include "Registry.h"

#include "Exception.h"

namespace {
const QChar Separator = u'\\';
}

QString TMemoryRegistry::Normal(const QString& path) {
    QString normal = path.toLower();
    while (normal.endsWith(Separator))
        normal.chop(1);
    while (normal.startsWith(Separator))
        normal.remove(0, 1);
    return normal;
}

const TMemoryRegistry::TKey* TMemoryRegistry::Find(const QString& path) const {
    const auto found = Keys.constFind(Normal(path));
    // The pointer refers into the hash, so it must not be kept across a call that adds keys.
    return found == Keys.cend() ? nullptr : &found.value();
}

TMemoryRegistry& TMemoryRegistry::AddKey(const QString& path) {
    const QStringList parts = path.split(Separator, Qt::SkipEmptyParts);
    QString parent;
    for (const QString& part : parts) {
        const QString child = parent.isEmpty() ? part : parent + Separator + part;
        // Starting empty, "Hardware\Map" stores "hardware", then "hardware\map", and lists "Map"
        // under the first. Adding "HARDWARE\MAP" later changes nothing, so the first spelling
        // stays and no subkey is listed twice.
        if (!Keys.contains(Normal(child))) {
            Keys.insert(Normal(child), TKey{});
            if (!parent.isEmpty())
                Keys[Normal(parent)].SubKeys.append(part);
        }
        parent = child;
    }
    return *this;
}

TMemoryRegistry& TMemoryRegistry::SetInteger(const QString& path, const QString& name,
                                             std::int32_t value) {
    AddKey(path);
    Keys[Normal(path)].Values.insert(name.toLower(), value);
    return *this;
}

TMemoryRegistry& TMemoryRegistry::SetString(const QString& path, const QString& name,
                                            const QString& value) {
    AddKey(path);
    // Replaces an earlier value of that name, even an integer one.
    Keys[Normal(path)].Values.insert(name.toLower(), value);
    return *this;
}

bool TMemoryRegistry::OpenKey(const QString& path) const {
    return Find(path) != nullptr;
}

QStringList TMemoryRegistry::SubKeyNames(const QString& path) const {
    const TKey* key = Find(path);
    return key ? key->SubKeys : QStringList();
}

std::int32_t TMemoryRegistry::ReadInteger(const QString& path, const QString& name) const {
    const TKey* key = Find(path);
    if (key) {
        const auto value = key->Values.constFind(name.toLower());
        // A text value fails here too, even "12": nothing is converted.
        if (value != key->Values.cend() && std::holds_alternative<std::int32_t>(value.value()))
            return std::get<std::int32_t>(value.value());
    }
    throw Exception(QStringLiteral("Invalid data type for '%1'").arg(name));
}

QString TMemoryRegistry::ReadString(const QString& path, const QString& name) const {
    const TKey* key = Find(path);
    if (!key)
        return {};
    const auto value = key->Values.constFind(name.toLower());
    if (value == key->Values.cend() || !std::holds_alternative<QString>(value.value()))
        return {};
    return std::get<QString>(value.value());
}

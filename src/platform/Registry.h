#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <variant>

// Read-only access to the keys below HKEY_LOCAL_MACHINE, as far as port
// discovery needs it. Key paths use "\" between levels and compare without
// regard to case; value names too.
class IRegistryReader {
public:
    virtual ~IRegistryReader() = default;
    // Whether the key exists and could be opened for reading.
    virtual bool OpenKey(const QString& path) const = 0;
    // The names of the key's subkeys in the registry's order; empty when the
    // key does not exist.
    virtual QStringList SubKeyNames(const QString& path) const = 0;
    // Raises an Exception when the value is missing or not an integer.
    virtual std::int32_t ReadInteger(const QString& path, const QString& name) const = 0;
    // The empty text when the value is missing.
    virtual QString ReadString(const QString& path, const QString& name) const = 0;
};

// A registry held in memory: for tests, and wherever a list of devices comes
// from somewhere other than a Windows registry.
class TMemoryRegistry final : public IRegistryReader {
public:
    // Creates the key and every missing key above it.
    TMemoryRegistry& AddKey(const QString& path);
    TMemoryRegistry& SetInteger(const QString& path, const QString& name, std::int32_t value);
    TMemoryRegistry& SetString(const QString& path, const QString& name, const QString& value);

    bool OpenKey(const QString& path) const override;
    QStringList SubKeyNames(const QString& path) const override;
    std::int32_t ReadInteger(const QString& path, const QString& name) const override;
    QString ReadString(const QString& path, const QString& name) const override;

private:
    using TValue = std::variant<std::int32_t, QString>;
    struct TKey {
        QStringList SubKeys; // as first added
        QHash<QString, TValue> Values;
    };
    static QString Normal(const QString& path);
    const TKey* Find(const QString& path) const;
    QHash<QString, TKey> Keys;
};

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// The zip package of an Office Open XML file: its parts by name, in the
// order they were stored, with their bytes. Parts nobody changes are written
// back byte for byte. Part names are matched without regard to case, as the
// packaging rules say.
class TXlsxPackage {
public:
    // Limits that keep a hostile or broken file from exhausting memory.
    static constexpr qsizetype MaxParts = 10000;
    static constexpr qint64 MaxPartSize = 256LL * 1024 * 1024;
    static constexpr qint64 MaxTotalSize = 512LL * 1024 * 1024;

    // Reads a package from the bytes of a zip file. Throws Exception with a
    // short reason when they are not a readable zip file.
    static TXlsxPackage FromBytes(const QByteArray& bytes);
    // The zip file of the parts, deflated.
    QByteArray ToBytes() const;

    bool Contains(const QString& name) const;
    // The part's bytes; empty when there is no such part.
    QByteArray Part(const QString& name) const;
    // Replaces the part's bytes, or adds the part at the end.
    void SetPart(const QString& name, const QByteArray& data);
    void RemovePart(const QString& name);
    QStringList PartNames() const;

private:
    struct TEntry {
        QString Name;
        QByteArray Data;
        bool Folder = false;
    };
    const TEntry* Find(const QString& name) const;
    std::vector<TEntry> Entries;
};

#pragma once

// The workbook's shared-string table: the texts that text cells point to by
// index. Texts are kept in the format's escaped form in the part and handed
// out decoded.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <pugixml.hpp>
#include <vector>

class TXlsxSharedStrings {
public:
    // A new, empty table.
    TXlsxSharedStrings();
    // The table of an existing part; throws Exception when it is damaged.
    TXlsxSharedStrings(const QByteArray& xml, const QString& partName);

    // The index of `text` for one more cell, adding it when new.
    int Add(const QString& text);
    // A cell that pointed into the table no longer does.
    void Release();
    // The decoded text at `index`; empty when out of range.
    QString Text(int index) const;
    int Size() const { return static_cast<int>(Texts.size()); }

    QByteArray ToBytes();
    bool Modified() const { return Changed; }

private:
    pugi::xml_document Doc;
    pugi::xml_node Root;
    std::vector<QString> Texts;
    QHash<QString, int> PlainIndex;
    long long References = 0;
    bool HasReferenceCount = true;
    bool Changed = false;
};

#pragma once

// The workbook's style sheet, as far as cells need it: the list of cell
// formats (cellXfs) that a cell's "s" index points into.

#include <QByteArray>
#include <QString>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

class TXlsxStyles {
public:
    // The smallest valid style sheet: one font, fill, border and format.
    TXlsxStyles();
    // The style sheet of an existing part; throws Exception when damaged.
    TXlsxStyles(const QByteArray& xml, const QString& partName);

    int FormatCount() const { return static_cast<int>(Formats.size()); }
    // The index of a format like `format` but aligned horizontally as
    // `alignment` says ("center", "left"...; "general" removes it). An equal
    // format is reused, so repeated saves do not grow the list.
    int WithHorizontalAlignment(int format, const char* alignment);
    // The format's horizontal alignment; empty when it has none.
    QString HorizontalAlignment(int format) const;

    QByteArray ToBytes();
    bool Modified() const { return Changed; }

private:
    void EnsureDefaults();
    void IndexFormats();

    QString PartName;
    pugi::xml_document Doc;
    pugi::xml_node Root;
    pugi::xml_node CellFormats;
    std::vector<pugi::xml_node> Formats;
    std::map<std::string, int> FormatIndex;
    std::map<std::pair<int, std::string>, int> Derived;
    // The last derivation, which a column of cells asks for again and again.
    int LastFormat = -1;
    std::string LastAlignment;
    int LastResult = 0;
    bool Changed = false;
};

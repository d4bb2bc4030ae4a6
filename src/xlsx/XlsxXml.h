#pragma once

// Helpers for the XML parts of a workbook package. Internal to the platform
// library: only its own sources include pugixml.

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <pugixml.hpp>

namespace Xlsx {

inline constexpr char MainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr char PackageRelationshipNamespace[] =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr char DocumentRelationshipNamespace[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr char ContentTypesNamespace[] =
    "http://schemas.openxmlformats.org/package/2006/content-types";

inline constexpr char SharedStringsType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr char StylesType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr char SharedStringsContentType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr char StylesContentType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr char WorkbookContentType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr char TemplateContentType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";

// The error for a part that breaks the format's rules.
[[noreturn]] void ThrowDamaged(const QString& partName, const QString& what);

// Parses a part (whitespace-only texts such as a cell text of one blank are
// kept). Throws Exception when the part is not well-formed XML.
void ParseXml(pugi::xml_document& doc, const QByteArray& bytes, const QString& partName);
// The document as UTF-8 bytes, without added indentation. `sizeHint`, the
// bytes expected, saves growing a large part step by step.
QByteArray SaveXml(const pugi::xml_document& doc, qsizetype sizeHint = 0);
// Starts an empty document with the usual declaration.
void StartDocument(pugi::xml_document& doc);

// Adds a child named `name` at the place the schema's sequence `order`
// gives it: before the first existing child that the sequence puts after
// it. Children the sequence does not know are stepped over.
pugi::xml_node InsertChildInOrder(pugi::xml_node parent, const char* name,
                                  std::initializer_list<const char*> order);

// Reads a non-negative decimal attribute; false when missing, not plain
// digits or above `max`.
bool ReadIndex(const pugi::xml_attribute& attribute, int max, int& value);

inline QString ToQString(const char* text) {
    return QString::fromUtf8(text);
}

// True when the relationship type names `kind` ("worksheet", "styles"...),
// in either the transitional or the strict namespace.
bool IsRelationshipType(const char* type, const char* kind);

// The part a relationship target points to, from the part that holds the
// relationship; empty when the target leaves the package.
QString ResolveTarget(const QString& sourcePart, const QString& target);
// "xl/_rels/workbook.xml.rels" for "xl/workbook.xml"; "_rels/.rels" for "".
QString RelationshipsPartOf(const QString& partName);

} // namespace Xlsx

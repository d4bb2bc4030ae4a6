/*
 * Loads, builds and saves XML parts through pugixml, and works out part names from relationship
 * targets. A parsed or newly started document keeps its declaration as a node, and SaveXml adds
 * none of its own, so that node alone decides whether the bytes begin with one. ParseXml reports a
 * parser failure through ThrowDamaged, which puts the part's name into the exception. Nothing is
 * kept between calls.
 */
#include "XlsxXml.h"

#include "Exception.h"

#include <QStringList>
#include <QUrl>
#include <cstring>

namespace Xlsx {

namespace {

struct TByteWriter : pugi::xml_writer {
    QByteArray Bytes;
    void write(const void* data, size_t size) override {
        Bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }
};

// The -1 for an unlisted name sorts below every listed place, which is how InsertChildInOrder
// steps over unknown children.
int OrderOf(const char* name, std::initializer_list<const char*> order) {
    int index = 0;
    for (const char* entry : order) {
        if (std::strcmp(entry, name) == 0)
            return index;
        ++index;
    }
    return -1;
}

} // namespace

void ThrowDamaged(const QString& partName, const QString& what) {
    throw Exception(QStringLiteral("the part \"%1\" is damaged: %2").arg(partName, what));
}

void ParseXml(pugi::xml_document& doc, const QByteArray& bytes, const QString& partName) {
    // Without parse_declaration the declaration would be dropped and missing again on saving.
    // Blank text is kept just where it is an element's sole content.
    constexpr unsigned Options =
        pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result result =
        doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), Options);
    if (!result)
        ThrowDamaged(partName, QString::fromUtf8(result.description()));
    // The part is written back as UTF-8 whatever it was read as.
    const pugi::xml_node declaration = doc.first_child();
    if (declaration.type() == pugi::node_declaration && declaration.attribute("encoding"))
        declaration.attribute("encoding").set_value("UTF-8");
}

QByteArray SaveXml(const pugi::xml_document& doc, qsizetype sizeHint) {
    TByteWriter writer;
    writer.Bytes.reserve(sizeHint);
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.Bytes;
}

void StartDocument(pugi::xml_document& doc) {
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
}

// With the order a, b, c and the children a, c, a new b has place 1 and goes before c, place 2. A
// child of the same name does not count as later, so the new one follows it.
pugi::xml_node InsertChildInOrder(pugi::xml_node parent, const char* name,
                                  std::initializer_list<const char*> order) {
    const int position = OrderOf(name, order);
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (OrderOf(child.name(), order) > position)
            return parent.insert_child_before(name, child);
    }
    return parent.append_child(name);
}

// The limit is checked after each digit, so a long number stops before it can overflow. On false,
// `value` is left untouched.
bool ReadIndex(const pugi::xml_attribute& attribute, int max, int& value) {
    const char* text = attribute.value();
    if (!attribute || !*text)
        return false;
    long long result = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        result = result * 10 + (*p - '0');
        if (result > max)
            return false;
    }
    value = static_cast<int>(result);
    return true;
}

bool IsRelationshipType(const char* type, const char* kind) {
    const char* slash = std::strrchr(type, '/');
    return slash && std::strcmp(slash + 1, kind) == 0;
}

// From "xl/worksheets/sheet1.xml", "../sharedStrings.xml" drops "worksheets" and gives
// "xl/sharedStrings.xml". A leading slash starts at the package root instead.
QString ResolveTarget(const QString& sourcePart, const QString& target) {
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    QStringList segments;
    if (!decoded.startsWith(u'/')) {
        segments = sourcePart.split(u'/');
        segments.removeLast(); // the source part's own name
    }
    for (const QString& segment : decoded.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (segments.isEmpty())
                return {};
            segments.removeLast();
            continue;
        }
        segments << segment;
    }
    // A source name with a leading slash would leave an empty first segment.
    segments.removeAll(QString());
    return segments.join(u'/');
}

QString RelationshipsPartOf(const QString& partName) {
    const qsizetype slash = partName.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : partName.left(slash + 1);
    const QString name = partName.mid(slash + 1);
    return folder + QStringLiteral("_rels/") + name + QStringLiteral(".rels");
}

} // namespace Xlsx

/*
 * Reads or creates a style sheet and derives new cell formats from existing ones. The XML tree is
 * the data that gets saved; Formats holds handles into it by index, and two maps speed up the
 * search for a format that already fits. Construction parses or builds the tree, fills in defaults
 * if there is no cell format, then indexes the list. After that, formats are only appended, so the
 * indexes stored in cells stay valid.
 */
#include "XlsxStyles.h"

#include "Exception.h"
#include "XlsxXml.h"

#include <cstring>

namespace {

const std::initializer_list<const char*> StyleSheetOrder = {
    "numFmts",    "fonts", "fills",       "borders", "cellStyleXfs", "cellXfs",
    "cellStyles", "dxfs",  "tableStyles", "colors",  "extLst"};

// Copies the node into a document of its own, so the text depends only on the node and can serve
// as a key for equality. Attribute order counts: two formats with the same attributes in another
// order are seen as different.
std::string Serialised(const pugi::xml_node& node) {
    pugi::xml_document copy;
    copy.append_copy(node);
    const QByteArray bytes = Xlsx::SaveXml(copy);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void SetAttribute(pugi::xml_node node, const char* name, const char* value) {
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        attribute = node.append_attribute(name);
    attribute.set_value(value);
}

void SetCount(pugi::xml_node list) {
    long long count = 0;
    // Only elements count; comments or text between them are not entries.
    for (const pugi::xml_node& child : list.children())
        if (child.type() == pugi::node_element)
            ++count;
    pugi::xml_attribute attribute = list.attribute("count");
    if (!attribute)
        attribute = list.prepend_attribute("count");
    attribute.set_value(count);
}

// The list `name`, created in its place when missing, with `entry` added
// when it is empty (the defaults every style sheet needs).
void EnsureList(pugi::xml_node root, const char* name, const char* entry,
                std::initializer_list<std::pair<const char*, const char*>> attributes,
                int entries = 1) {
    pugi::xml_node list = root.child(name);
    if (!list)
        list = Xlsx::InsertChildInOrder(root, name, StyleSheetOrder);
    if (list.child(entry))
        return;
    for (int i = 0; i < entries; ++i) {
        pugi::xml_node item = list.append_child(entry);
        for (const auto& [key, value] : attributes)
            item.append_attribute(key) = value;
    }
    SetCount(list);
}

} // namespace

// The order matters: the defaults must exist before IndexFormats() collects them.
TXlsxStyles::TXlsxStyles() : PartName(QStringLiteral("styles")) {
    Xlsx::StartDocument(Doc);
    Root = Doc.append_child("styleSheet");
    Root.append_attribute("xmlns") = Xlsx::MainNamespace;
    EnsureDefaults();
    IndexFormats();
    Changed = true;
}

TXlsxStyles::TXlsxStyles(const QByteArray& xml, const QString& partName) : PartName(partName) {
    Xlsx::ParseXml(Doc, xml, partName);
    Root = Doc.child("styleSheet");
    if (!Root)
        Xlsx::ThrowDamaged(partName, QStringLiteral("it is not a style sheet"));
    // A sheet that has at least one cell format is taken as it stands, without being marked as
    // changed.
    if (!Root.child("cellXfs").child("xf")) {
        EnsureDefaults();
        Changed = true;
    }
    IndexFormats();
}

void TXlsxStyles::EnsureDefaults() {
    pugi::xml_node fonts = Root.child("fonts");
    if (!fonts.child("font")) {
        EnsureList(Root, "fonts", "font", {});
        pugi::xml_node font = Root.child("fonts").child("font");
        font.append_child("sz").append_attribute("val") = "11";
        font.append_child("name").append_attribute("val") = "Calibri";
    }
    // Spreadsheet programs reserve the first two fills for "none" and "gray125", so both are
    // created, in that order.
    if (!Root.child("fills").child("fill")) {
        EnsureList(Root, "fills", "fill", {}, 2);
        pugi::xml_node fill = Root.child("fills").child("fill");
        fill.append_child("patternFill").append_attribute("patternType") = "none";
        fill.next_sibling("fill").append_child("patternFill").append_attribute("patternType") =
            "gray125";
    }
    if (!Root.child("borders").child("border")) {
        EnsureList(Root, "borders", "border", {});
        pugi::xml_node border = Root.child("borders").child("border");
        for (const char* side : {"left", "right", "top", "bottom", "diagonal"})
            border.append_child(side);
    }
    // The zeros point to the first number format, font, fill and border, which is why those lists
    // are filled first.
    const std::initializer_list<std::pair<const char*, const char*>> plain = {
        {"numFmtId", "0"}, {"fontId", "0"}, {"fillId", "0"}, {"borderId", "0"}};
    EnsureList(Root, "cellStyleXfs", "xf", plain);
    EnsureList(
        Root, "cellXfs", "xf",
        {{"numFmtId", "0"}, {"fontId", "0"}, {"fillId", "0"}, {"borderId", "0"}, {"xfId", "0"}});
}

// The handles stay valid while the tree grows, as pugixml does not move nodes. Of equal formats,
// emplace keeps the first index.
void TXlsxStyles::IndexFormats() {
    CellFormats = Root.child("cellXfs");
    Formats.clear();
    FormatIndex.clear();
    for (const pugi::xml_node& format : CellFormats.children("xf")) {
        FormatIndex.emplace(Serialised(format), static_cast<int>(Formats.size()));
        Formats.push_back(format);
    }
}

// Looks in three places before adding anything: the last answer, earlier answers for the same
// pair, then any format with equal XML. If format 3 of 10 is centred and no equal exists, the
// result is index 10 and the list's count becomes 11.
int TXlsxStyles::WithHorizontalAlignment(int format, const char* alignment) {
    if (format < 0 || format >= FormatCount())
        Xlsx::ThrowDamaged(PartName, QStringLiteral("a cell uses a format the workbook lacks"));
    // LastFormat starts at -1, which the range check above excludes, so the first call cannot
    // match by accident.
    if (format == LastFormat && LastAlignment == alignment)
        return LastResult;
    LastFormat = format;
    LastAlignment = alignment;
    const auto key = std::make_pair(format, std::string(alignment));
    if (const auto found = Derived.find(key); found != Derived.end())
        return LastResult = found->second;

    // The change is made on a copy, because other cells may share the original format.
    pugi::xml_document scratch;
    pugi::xml_node candidate = scratch.append_copy(Formats[static_cast<size_t>(format)]);
    pugi::xml_node align = candidate.child("alignment");
    // The schema wants alignment before the other children of a format, so it goes in front.
    if (!align)
        align = candidate.prepend_child("alignment");
    // A missing attribute already means general, so it is removed rather than written; vertical
    // alignment and wrapping in the same element stay.
    if (std::strcmp(alignment, "general") == 0)
        align.remove_attribute("horizontal");
    else
        SetAttribute(align, "horizontal", alignment);
    SetAttribute(candidate, "applyAlignment", "1");

    const std::string text = Serialised(candidate);
    int index = 0;
    if (const auto same = FormatIndex.find(text); same != FormatIndex.end()) {
        index = same->second;
    } else {
        // The new index is taken before the push, when the count still equals the next free
        // position.
        index = FormatCount();
        Formats.push_back(CellFormats.append_copy(candidate));
        FormatIndex.emplace(text, index);
        SetCount(CellFormats);
        Changed = true;
    }
    Derived.emplace(key, index);
    return LastResult = index;
}

// An index out of range gives the same empty text as a format without horizontal alignment; it
// does not throw.
QString TXlsxStyles::HorizontalAlignment(int format) const {
    if (format < 0 || format >= FormatCount())
        return {};
    return Xlsx::ToQString(
        Formats[static_cast<size_t>(format)].child("alignment").attribute("horizontal").value());
}

QByteArray TXlsxStyles::ToBytes() {
    return Xlsx::SaveXml(Doc);
}

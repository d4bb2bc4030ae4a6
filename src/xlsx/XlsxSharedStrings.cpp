/*
 * Keeps the shared texts twice: as an XML tree that is saved, and as decoded strings for lookup by
 * index. Position in the tree and position in Texts must stay equal, because cells refer to texts
 * by that number. Add() and Release() therefore only append items or adjust the reference count;
 * no item is removed or moved. The counts reach the XML when ToBytes() runs.
 */
#include "XlsxSharedStrings.h"

#include "XlsxText.h"
#include "XlsxXml.h"

namespace {

// The text of a string item: its own text, or the texts of its runs in
// order; phonetic hints are not part of it.
QString ItemText(const pugi::xml_node& item) {
    QString text;
    for (const pugi::xml_node& child : item.children()) {
        if (std::string_view(child.name()) == "t")
            text += Xlsx::ToQString(child.text().get());
        else if (std::string_view(child.name()) == "r")
            text += Xlsx::ToQString(child.child("t").text().get());
    }
    return Xlsx::DecodeXString(text);
}

// White space at the edges, tabs and line feeds may be lost by a reader unless the element asks to
// keep them. The empty test comes first because front() and back() need a character.
bool NeedsPreserve(const QString& text) {
    if (text.isEmpty())
        return false;
    return text.front().isSpace() || text.back().isSpace() || text.contains(u'\n') ||
           text.contains(u'\t');
}

} // namespace

TXlsxSharedStrings::TXlsxSharedStrings() {
    Xlsx::StartDocument(Doc);
    Root = Doc.append_child("sst");
    Root.append_attribute("xmlns") = Xlsx::MainNamespace;
    Changed = true;
}

TXlsxSharedStrings::TXlsxSharedStrings(const QByteArray& xml, const QString& partName) {
    Xlsx::ParseXml(Doc, xml, partName);
    Root = Doc.child("sst");
    if (!Root)
        Xlsx::ThrowDamaged(partName, QStringLiteral("it is not a shared-string table"));
    // Every item takes an index, rich text included, or later cells would point to the wrong text.
    for (const pugi::xml_node& item : Root.children("si")) {
        const int index = static_cast<int>(Texts.size());
        Texts.push_back(ItemText(item));
        // Only plain items are shared with new cells: a rich-text item looks
        // the same but carries formatting the new cell should not get.
        const pugi::xml_node only = item.first_child();
        // When a plain text occurs twice, the later index replaces the earlier for new cells; both
        // remain readable.
        if (only && !only.next_sibling() && std::string_view(only.name()) == "t")
            PlainIndex.insert(Texts.back(), index);
    }
    // A table without a count attribute is saved without one.
    const pugi::xml_attribute count = Root.attribute("count");
    HasReferenceCount = static_cast<bool>(count);
    References = count.as_llong(0);
}

// Counts a reference even when the text is already there: adding one new text twice returns the
// same index, raising the reference count by two and the unique count by one.
int TXlsxSharedStrings::Add(const QString& text) {
    ++References;
    Changed = true;
    if (const auto found = PlainIndex.constFind(text); found != PlainIndex.cend())
        return found.value();
    pugi::xml_node t = Root.append_child("si").append_child("t");
    if (NeedsPreserve(text))
        t.append_attribute("xml:space") = "preserve";
    t.text().set(Xlsx::EncodeXString(text).toUtf8().constData());
    const int index = static_cast<int>(Texts.size());
    Texts.push_back(text);
    PlainIndex.insert(text, index);
    return index;
}

// The text stays even when no cell uses it, as removing it would shift the indexes after it.
void TXlsxSharedStrings::Release() {
    if (References > 0)
        --References;
    Changed = true;
}

QString TXlsxSharedStrings::Text(int index) const {
    if (index < 0 || index >= Size())
        return {};
    return Texts[static_cast<size_t>(index)];
}

QByteArray TXlsxSharedStrings::ToBytes() {
    auto set = [this](const char* name, long long value) {
        pugi::xml_attribute attribute = Root.attribute(name);
        if (!attribute)
            attribute = Root.append_attribute(name);
        attribute.set_value(value);
    };
    if (HasReferenceCount)
        set("count", References);
    set("uniqueCount", static_cast<long long>(Texts.size()));
    return Xlsx::SaveXml(Doc);
}

/*
 * Opens an .xlsx package, edits cells of its active sheet and saves the result. Loading follows
 * the package's relationships from the root to the workbook part and from there to sheets, shared
 * strings, styles and calculation chain. Worksheets are parsed on first use, and edits stay in the
 * parsed objects until a save puts the modified ones back into the package. That step also brings
 * relationships and content types in line with parts added or dropped.
 */
#include "XlsxWorkbook.h"

#include "Exception.h"
#include "WholeFile.h"
#include "XlsxPackage.h"
#include "XlsxSharedStrings.h"
#include "XlsxStyles.h"
#include "XlsxText.h"
#include "XlsxWorksheet.h"
#include "XlsxXml.h"

#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString ContentTypesPart = QStringLiteral("[Content_Types].xml");
const QString RootRelationshipsPart = QStringLiteral("_rels/.rels");

struct TRelationship {
    QString Id;
    QByteArray Type;
    QString Part; // empty for external targets
};

// One sheet element of the workbook. Chart sheets and sheets whose part is missing are listed too,
// with IsWorksheet false; Sheet stays null until TImpl::Sheet first parses the part.
struct TSheet {
    QString Name;
    QString Part;
    bool IsWorksheet = false;
    std::unique_ptr<TXlsxWorksheet> Sheet;
};

// Resolves each target against sourcePart, the part the relationships belong to; an empty
// sourcePart stands for the package itself. An external target keeps its entry but gets no Part,
// so callers test Part before they look into the package.
std::vector<TRelationship> ReadRelationships(const pugi::xml_document& doc,
                                             const QString& sourcePart) {
    std::vector<TRelationship> result;
    for (const pugi::xml_node& rel : doc.child("Relationships").children("Relationship")) {
        TRelationship entry;
        entry.Id = Xlsx::ToQString(rel.attribute("Id").value());
        entry.Type = rel.attribute("Type").value();
        if (QByteArray(rel.attribute("TargetMode").value()) != "External")
            entry.Part =
                Xlsx::ResolveTarget(sourcePart, Xlsx::ToQString(rel.attribute("Target").value()));
        result.push_back(std::move(entry));
    }
    return result;
}

// The name the workbook part uses for relationship ids ("r:id" as a rule).
QByteArray RelationshipIdAttribute(const pugi::xml_node& root) {
    static constexpr char StrictNamespace[] =
        "http://purl.oclc.org/ooxml/officeDocument/relationships";
    // The prefix is free to choose: a root that binds the namespace with "xmlns:rel" yields
    // "rel:id", the six characters of "xmlns:" being skipped.
    for (const pugi::xml_attribute& attribute : root.attributes()) {
        const char* name = attribute.name();
        if (std::strncmp(name, "xmlns:", 6) == 0 &&
            (std::strcmp(attribute.value(), Xlsx::DocumentRelationshipNamespace) == 0 ||
             std::strcmp(attribute.value(), StrictNamespace) == 0))
            return QByteArray(name + 6) + ":id";
    }
    return "r:id";
}

// The format's own spelling of `name`, as a pointer that stays valid, or
// null when the format has no such alignment.
const char* HorizontalAlignmentOf(const char* name) {
    static constexpr const char* Known[] = {
        "center", "left", "right", "general", "fill", "justify", "centerContinuous", "distributed"};
    for (const char* known : Known)
        if (std::strcmp(known, name) == 0)
            return known;
    return nullptr;
}

// Rows and columns count from 1. The public cell methods call this first, before a sheet is parsed
// or a cell is created.
void CheckCell(int row, int column) {
    if (row < 1 || row > Xlsx::MaxRow || column < 1 || column > Xlsx::MaxColumn)
        throw Exception(QStringLiteral("The cell at row %1, column %2 lies outside the sheet.")
                            .arg(row)
                            .arg(column));
}

// A target that exists but may not be replaced: a folder, or a file without
// write permission (read-only, as the desktop shows it).
QString WhyNotWritable(const QString& path) {
    struct stat info = {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) != 0)
        return {};
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("it is a folder");
    // Renaming over a file needs write permission on the folder only, so a read-only target would
    // be replaced without this test. The mode bits are looked at as well because access lets a
    // superuser write even to a file of mode 0444.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        ::access(native.constData(), W_OK) != 0)
        return QStringLiteral("the file is read-only");
    return {};
}

} // namespace

// The state of an open workbook. Package holds the bytes as last stored, while the parsed objects
// beside it may hold newer content until StoreChanges writes them back.
struct TXlsxWorkbook::TImpl {
    QString Name;
    TXlsxPackage Package;
    pugi::xml_document ContentTypes;
    bool ContentTypesChanged = false;
    QString WorkbookPart;
    pugi::xml_document Workbook;
    QString RelationshipsPart;
    pugi::xml_document Relationships;
    bool RelationshipsChanged = false;
    std::vector<TSheet> Sheets;
    // Index into Sheets, counted over all sheets, worksheets or not.
    int Active = 0;
    // Empty while the workbook has no such part; StoreChanges then picks a name once there is
    // something to store. StylesPart works the same way.
    QString SharedStringsPart;
    std::unique_ptr<TXlsxSharedStrings> SharedStrings;
    QString StylesPart;
    std::unique_ptr<TXlsxStyles> Styles;
    QString CalcChainPart;
    // Set once a cell that held a formula is overwritten or emptied; StoreChanges then drops the
    // calculation chain.
    bool FormulaReplaced = false;

    void Load();
    pugi::xml_document ParsePart(const QString& part) {
        pugi::xml_document doc;
        Xlsx::ParseXml(doc, Package.Part(part), part);
        return doc;
    }
    TXlsxWorksheet& Sheet(int index);
    TXlsxSharedStrings& Strings();
    TXlsxStyles& StyleSheet();
    void ClearValue(pugi::xml_node cell);
    QString NewPartName(const QString& wanted) const;
    void AddRelationship(const char* type, const QString& part);
    void RemoveRelationshipsTo(const QString& part);
    pugi::xml_node FindOverride(const QString& part);
    void SetOverride(const QString& part, const char* contentType);
    void StoreChanges();
};

// Fills the fields from Package. The messages are sentence ends, since FromBytes puts "Cannot open
// the workbook" and the name in front of them.
void TXlsxWorkbook::TImpl::Load() {
    if (!Package.Contains(ContentTypesPart) || !Package.Contains(RootRelationshipsPart))
        throw Exception(QStringLiteral("it is not an Office Open XML package"));
    Xlsx::ParseXml(ContentTypes, Package.Part(ContentTypesPart), ContentTypesPart);
    if (!ContentTypes.child("Types"))
        Xlsx::ThrowDamaged(ContentTypesPart, QStringLiteral("it lists no content types"));

    const pugi::xml_document rootRelationships = ParsePart(RootRelationshipsPart);
    // The workbook part is found by relationship type and not by a fixed path, as a package may
    // keep it elsewhere than in xl/workbook.xml.
    for (const TRelationship& rel : ReadRelationships(rootRelationships, QString()))
        if (Xlsx::IsRelationshipType(rel.Type.constData(), "officeDocument") &&
            !rel.Part.isEmpty()) {
            WorkbookPart = rel.Part;
            break;
        }
    if (WorkbookPart.isEmpty() || !Package.Contains(WorkbookPart))
        throw Exception(QStringLiteral("it holds no workbook"));
    Xlsx::ParseXml(Workbook, Package.Part(WorkbookPart), WorkbookPart);
    const pugi::xml_node root = Workbook.child("workbook");
    if (!root)
        throw Exception(QStringLiteral("it holds no workbook"));

    RelationshipsPart = Xlsx::RelationshipsPartOf(WorkbookPart);
    if (!Package.Contains(RelationshipsPart))
        Xlsx::ThrowDamaged(WorkbookPart, QStringLiteral("its relationships are missing"));
    Xlsx::ParseXml(Relationships, Package.Part(RelationshipsPart), RelationshipsPart);
    if (!Relationships.child("Relationships"))
        Xlsx::ThrowDamaged(RelationshipsPart, QStringLiteral("it lists no relationships"));
    const std::vector<TRelationship> relationships = ReadRelationships(Relationships, WorkbookPart);

    const QByteArray idAttribute = RelationshipIdAttribute(root);
    // No entry of the workbook's list is skipped, because activeTab below is an index into that
    // list. A sheet whose id matches no relationship stays with an empty Part.
    for (const pugi::xml_node& sheet : root.child("sheets").children("sheet")) {
        TSheet entry;
        entry.Name = Xlsx::ToQString(sheet.attribute("name").value());
        const QString id = Xlsx::ToQString(sheet.attribute(idAttribute.constData()).value());
        for (const TRelationship& rel : relationships)
            if (rel.Id == id && !rel.Part.isEmpty()) {
                entry.Part = rel.Part;
                entry.IsWorksheet = Xlsx::IsRelationshipType(rel.Type.constData(), "worksheet") &&
                                    Package.Contains(rel.Part);
                break;
            }
        Sheets.push_back(std::move(entry));
    }
    if (Sheets.empty())
        Xlsx::ThrowDamaged(WorkbookPart, QStringLiteral("it has no sheets"));

    // The first shared-string table and the first style sheet win. A relationship to a part the
    // package lacks is passed over, so such a workbook gets a fresh table or style sheet when one
    // is needed.
    for (const TRelationship& rel : relationships) {
        if (rel.Part.isEmpty() || !Package.Contains(rel.Part))
            continue;
        if (Xlsx::IsRelationshipType(rel.Type.constData(), "sharedStrings") && !SharedStrings) {
            SharedStringsPart = rel.Part;
            SharedStrings = std::make_unique<TXlsxSharedStrings>(Package.Part(rel.Part), rel.Part);
        } else if (Xlsx::IsRelationshipType(rel.Type.constData(), "styles") && !Styles) {
            StylesPart = rel.Part;
            Styles = std::make_unique<TXlsxStyles>(Package.Part(rel.Part), rel.Part);
        } else if (Xlsx::IsRelationshipType(rel.Type.constData(), "calcChain")) {
            CalcChainPart = rel.Part;
        }
    }

    int activeTab = 0;
    // With three sheets the limit passed is 2; when ReadIndex does not accept the attribute, the
    // first sheet stays active.
    if (Xlsx::ReadIndex(root.child("bookViews").child("workbookView").attribute("activeTab"),
                        static_cast<int>(Sheets.size()) - 1, activeTab))
        Active = activeTab;
}

// Parses a worksheet the first time it is asked for and keeps it, so edits gather in one object
// and untouched sheets stay unparsed. Throws when the sheet is no worksheet, which can happen when
// the file opens on a chart sheet.
TXlsxWorksheet& TXlsxWorkbook::TImpl::Sheet(int index) {
    if (index < 0 || index >= static_cast<int>(Sheets.size()) ||
        !Sheets[static_cast<size_t>(index)].IsWorksheet)
        throw Exception(QStringLiteral("The active sheet of \"%1\" is not a worksheet.").arg(Name));
    TSheet& sheet = Sheets[static_cast<size_t>(index)];
    if (!sheet.Sheet)
        sheet.Sheet = std::make_unique<TXlsxWorksheet>(Package.Part(sheet.Part), sheet.Part);
    return *sheet.Sheet;
}

// Creates an empty table for a workbook without one. CellText tests SharedStrings itself instead,
// so reading a cell does not add a table.
TXlsxSharedStrings& TXlsxWorkbook::TImpl::Strings() {
    if (!SharedStrings)
        SharedStrings = std::make_unique<TXlsxSharedStrings>();
    return *SharedStrings;
}

TXlsxStyles& TXlsxWorkbook::TImpl::StyleSheet() {
    if (!Styles)
        Styles = std::make_unique<TXlsxStyles>();
    return *Styles;
}

// Empties a cell but keeps its format and its extLst. The string reference must be released while
// the "t" attribute still tells that the value is an index into the shared table.
void TXlsxWorkbook::TImpl::ClearValue(pugi::xml_node cell) {
    if (std::strcmp(cell.attribute("t").value(), "s") == 0 && SharedStrings)
        SharedStrings->Release();
    if (cell.child("f"))
        FormulaReplaced = true;
    for (pugi::xml_node child = cell.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (std::strcmp(child.name(), "extLst") != 0)
            cell.remove_child(child);
        child = next;
    }
    // The value type and the metadata of the old value go with it.
    for (const char* attribute : {"t", "cm", "vm"})
        cell.remove_attribute(attribute);
}

// Finds a free name by putting a number before the extension: if xl/styles.xml is taken,
// xl/styles2.xml is tried, then xl/styles3.xml.
QString TXlsxWorkbook::TImpl::NewPartName(const QString& wanted) const {
    QString name = wanted;
    for (int n = 2; Package.Contains(name) || Package.Contains(name.toLower()); ++n)
        name = wanted.left(wanted.lastIndexOf(u'.')) + QString::number(n) + QStringLiteral(".xml");
    return name;
}

// Adds a relationship from the workbook part under the first free id: with rId1 and rId3 in use
// the new one is rId2. The caller stores the part itself.
void TXlsxWorkbook::TImpl::AddRelationship(const char* type, const QString& part) {
    pugi::xml_node list = Relationships.child("Relationships");
    QString id;
    for (int n = 1; id.isEmpty(); ++n) {
        const QString candidate = QStringLiteral("rId%1").arg(n);
        bool taken = false;
        for (const pugi::xml_node& rel : list.children("Relationship"))
            taken = taken || Xlsx::ToQString(rel.attribute("Id").value()) == candidate;
        if (!taken)
            id = candidate;
    }
    const QString folder = WorkbookPart.left(WorkbookPart.lastIndexOf(u'/') + 1);
    // Targets are relative to the workbook's folder: for xl/workbook.xml the part xl/styles.xml
    // becomes styles.xml, and a part outside xl/ becomes absolute with a leading slash.
    const QString target = part.startsWith(folder) ? part.mid(folder.size()) : u'/' + part;
    pugi::xml_node rel = list.append_child("Relationship");
    rel.append_attribute("Id") = id.toUtf8().constData();
    rel.append_attribute("Type") = type;
    rel.append_attribute("Target") = target.toUtf8().constData();
    RelationshipsChanged = true;
}

void TXlsxWorkbook::TImpl::RemoveRelationshipsTo(const QString& part) {
    pugi::xml_node list = Relationships.child("Relationships");
    for (pugi::xml_node rel = list.child("Relationship"); rel;) {
        const pugi::xml_node next = rel.next_sibling("Relationship");
        const QString target =
            Xlsx::ResolveTarget(WorkbookPart, Xlsx::ToQString(rel.attribute("Target").value()));
        if (target.compare(part, Qt::CaseInsensitive) == 0) {
            list.remove_child(rel);
            RelationshipsChanged = true;
        }
        rel = next;
    }
}

// Content types name parts with a leading slash, which part names here lack. A null node means the
// part has no entry of its own; its type may then come from a default for the extension.
pugi::xml_node TXlsxWorkbook::TImpl::FindOverride(const QString& part) {
    const QString name = u'/' + part;
    for (const pugi::xml_node& entry : ContentTypes.child("Types").children("Override"))
        if (Xlsx::ToQString(entry.attribute("PartName").value())
                .compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return {};
}

void TXlsxWorkbook::TImpl::SetOverride(const QString& part, const char* contentType) {
    pugi::xml_node entry = FindOverride(part);
    if (!entry) {
        entry = ContentTypes.child("Types").append_child("Override");
        entry.append_attribute("PartName") = (u'/' + part).toUtf8().constData();
    }
    pugi::xml_attribute type = entry.attribute("ContentType");
    if (!type)
        type = entry.append_attribute("ContentType");
    if (std::strcmp(type.value(), contentType) != 0) {
        type.set_value(contentType);
        ContentTypesChanged = true;
    }
}

// Moves pending edits into Package. The order matters: adding strings or styles and dropping the
// calculation chain may alter Relationships and ContentTypes, so these two are written last. A
// second save finds the part names already set and adds no second relationship.
void TXlsxWorkbook::TImpl::StoreChanges() {
    for (TSheet& sheet : Sheets)
        if (sheet.Sheet && sheet.Sheet->Modified())
            Package.SetPart(sheet.Part, sheet.Sheet->ToBytes());

    const QString folder = WorkbookPart.left(WorkbookPart.lastIndexOf(u'/') + 1);
    if (SharedStrings && SharedStrings->Modified()) {
        if (SharedStringsPart.isEmpty()) {
            SharedStringsPart = NewPartName(folder + QStringLiteral("sharedStrings.xml"));
            AddRelationship(Xlsx::SharedStringsType, SharedStringsPart);
        }
        SetOverride(SharedStringsPart, Xlsx::SharedStringsContentType);
        Package.SetPart(SharedStringsPart, SharedStrings->ToBytes());
    }
    if (Styles && Styles->Modified()) {
        if (StylesPart.isEmpty()) {
            StylesPart = NewPartName(folder + QStringLiteral("styles.xml"));
            AddRelationship(Xlsx::StylesType, StylesPart);
        }
        SetOverride(StylesPart, Xlsx::StylesContentType);
        Package.SetPart(StylesPart, Styles->ToBytes());
    }
    // The calculation chain lists formula cells; one that lost its formula
    // would make the chain invalid, and a missing chain is rebuilt by the
    // spreadsheet program without complaint.
    if (FormulaReplaced && !CalcChainPart.isEmpty()) {
        // Part, relationship and content type go together; one left behind would point to a part
        // that is gone.
        Package.RemovePart(CalcChainPart);
        RemoveRelationshipsTo(CalcChainPart);
        if (pugi::xml_node entry = FindOverride(CalcChainPart)) {
            ContentTypes.child("Types").remove_child(entry);
            ContentTypesChanged = true;
        }
        CalcChainPart.clear();
    }
    // Saved as a workbook, a template becomes a workbook.
    if (pugi::xml_node entry = FindOverride(WorkbookPart);
        entry &&
        std::strcmp(entry.attribute("ContentType").value(), Xlsx::TemplateContentType) == 0)
        SetOverride(WorkbookPart, Xlsx::WorkbookContentType);

    if (RelationshipsChanged)
        Package.SetPart(RelationshipsPart, Xlsx::SaveXml(Relationships));
    if (ContentTypesChanged)
        Package.SetPart(ContentTypesPart, Xlsx::SaveXml(ContentTypes));
}

TXlsxWorkbook::TXlsxWorkbook() : Impl(std::make_unique<TImpl>()) {}
TXlsxWorkbook::~TXlsxWorkbook() = default;

std::unique_ptr<TXlsxWorkbook> TXlsxWorkbook::Open(const QString& path) {
    QFile file(path);
    if (!file.exists())
        throw Exception(
            QStringLiteral("Cannot open the workbook \"%1\": the file does not exist.").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Cannot open the workbook \"%1\": %2.").arg(path, file.errorString()));
    // Tested before reading, so that a file over 512 MiB is not loaded into memory.
    if (file.size() > TXlsxPackage::MaxTotalSize)
        throw Exception(
            QStringLiteral("Cannot open the workbook \"%1\": it is too large.").arg(path));
    const QByteArray bytes = file.readAll();
    return FromBytes(bytes, path);
}

// An Exception from unzipping or loading leaves with the name in front, such as: Cannot open the
// workbook "a.xlsx": it holds no workbook. The half-loaded workbook is freed on the way out.
std::unique_ptr<TXlsxWorkbook> TXlsxWorkbook::FromBytes(const QByteArray& bytes,
                                                        const QString& name) {
    std::unique_ptr<TXlsxWorkbook> workbook(new TXlsxWorkbook());
    workbook->Impl->Name = name;
    try {
        workbook->Impl->Package = TXlsxPackage::FromBytes(bytes);
        workbook->Impl->Load();
    } catch (const Exception& e) {
        throw Exception(
            QStringLiteral("Cannot open the workbook \"%1\": %2.").arg(name, e.message()));
    }
    return workbook;
}

const QString& TXlsxWorkbook::Name() const {
    return Impl->Name;
}

QStringList TXlsxWorkbook::SheetNames() const {
    QStringList names;
    for (const TSheet& sheet : Impl->Sheets)
        names << sheet.Name;
    return names;
}

// Returns an index into all sheets, the one ActivateSheet takes, or -1. Chart sheets are skipped,
// even under a matching name.
int TXlsxWorkbook::FindWorksheet(const QString& name) const {
    for (size_t i = 0; i < Impl->Sheets.size(); ++i)
        if (Impl->Sheets[i].IsWorksheet &&
            Impl->Sheets[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

int TXlsxWorkbook::ActiveSheet() const {
    return Impl->Active;
}

// The call to Sheet throws if the index names no worksheet, so Active changes only when the sheet
// can be used.
void TXlsxWorkbook::ActivateSheet(int index) {
    Impl->Sheet(index);
    Impl->Active = index;
}

// Clears the old value, then writes the new one as a number or as an index into the shared
// strings. For "42" the v element holds 42 and there is no "t"; for "007" "t" is "s" and v holds
// the index Add returned. Range and length are checked first, so a text refused for either leaves
// the sheet as it was.
void TXlsxWorkbook::SetCellText(int row, int column, const QString& text) {
    CheckCell(row, column);
    if (text.size() > Xlsx::MaxCellTextLength)
        throw Exception(
            QStringLiteral(
                "The text for the cell %1 is longer than the %2 characters a cell holds.")
                .arg(Xlsx::CellReference(row, column))
                .arg(Xlsx::MaxCellTextLength));
    TXlsxWorksheet& sheet = Impl->Sheet(Impl->Active);
    bool added = false;
    pugi::xml_node cell = sheet.Cell(row, column, &added);
    // A cell made just now holds no value to clear.
    if (!added)
        Impl->ClearValue(cell);
    sheet.SetModified();
    if (text.isEmpty())
        return;
    // The format wants v before extLst, so a kept extension decides where the value is inserted.
    const pugi::xml_node extension = added ? pugi::xml_node() : cell.child("extLst");
    pugi::xml_node value =
        extension ? cell.insert_child_before("v", extension) : cell.append_child("v");
    if (Xlsx::IsPlainWholeNumber(text)) {
        value.text().set(text.toLatin1().constData());
        return;
    }
    cell.append_attribute("t") = "s";
    value.text().set(Impl->Strings().Add(text));
}

// Swaps the cell's format index for one that differs in alignment only. Formats are shared between
// cells, so the existing one is not altered: a left-aligned format 3 asked for "center" gives the
// index of another entry, found or added by WithHorizontalAlignment.
void TXlsxWorkbook::SetCellHorizontalAlignment(int row, int column, const char* alignment) {
    CheckCell(row, column);
    const char* known = HorizontalAlignmentOf(alignment);
    if (!known)
        throw Exception(QStringLiteral("\"%1\" is not a horizontal alignment.")
                            .arg(QString::fromLatin1(alignment)));
    TXlsxWorksheet& sheet = Impl->Sheet(Impl->Active);
    pugi::xml_node cell = sheet.Cell(row, column);
    // A cell without "s" uses format 0.
    int format = 0;
    if (cell.attribute("s") && !Xlsx::ReadIndex(cell.attribute("s"), INT_MAX, format))
        throw Exception(QStringLiteral("The cell %1 has a damaged format.")
                            .arg(Xlsx::CellReference(row, column)));
    const int aligned = Impl->StyleSheet().WithHorizontalAlignment(format, known);
    if (aligned == format && cell.attribute("s"))
        return;
    pugi::xml_attribute style = cell.attribute("s");
    if (!style)
        style = cell.insert_attribute_after("s", cell.attribute("r"));
    style.set_value(aligned);
    sheet.SetModified();
}

QString TXlsxWorkbook::CellText(int row, int column) {
    CheckCell(row, column);
    const pugi::xml_node cell = Impl->Sheet(Impl->Active).FindCell(row, column);
    if (!cell)
        return {};
    const QByteArray type(cell.attribute("t").value());
    if (type == "s") {
        const QByteArray v(cell.child("v").text().get());
        bool ok = false;
        const int index = v.toInt(&ok);
        return ok && Impl->SharedStrings ? Impl->SharedStrings->Text(index) : QString();
    }
    // Inline text is plain in one t element or split over formatted runs, each with its own t;
    // runs "Net" and " total" give "Net total". Other children, such as phonetic hints, are left
    // out.
    if (type == "inlineStr") {
        QString text;
        for (const pugi::xml_node& child : cell.child("is").children()) {
            if (std::strcmp(child.name(), "t") == 0)
                text += Xlsx::ToQString(child.text().get());
            else if (std::strcmp(child.name(), "r") == 0)
                text += Xlsx::ToQString(child.child("t").text().get());
        }
        return Xlsx::DecodeXString(text);
    }
    // Other types come back as stored, so a true boolean reads as "1" and a formula as its last
    // saved result.
    return Xlsx::ToQString(cell.child("v").text().get());
}

// Creates neither a cell nor a style sheet, and a damaged format index counts as no alignment,
// whereas the setter throws.
QString TXlsxWorkbook::CellHorizontalAlignment(int row, int column) {
    CheckCell(row, column);
    const pugi::xml_node cell = Impl->Sheet(Impl->Active).FindCell(row, column);
    if (!cell || !Impl->Styles)
        return {};
    int format = 0;
    if (cell.attribute("s") && !Xlsx::ReadIndex(cell.attribute("s"), INT_MAX, format))
        return {};
    return Impl->Styles->HorizontalAlignment(format);
}

QByteArray TXlsxWorkbook::ToBytes() {
    Impl->StoreChanges();
    return Impl->Package.ToBytes();
}

// Refuses an empty path or an unwritable target before doing the work of building the file. The
// bytes are complete before the target's folder is touched, so a failure while building them
// leaves nothing behind on disk.
void TXlsxWorkbook::SaveAs(const QString& path) {
    const auto fail = [&path](const QString& reason) {
        return Exception(
            QStringLiteral("Cannot save the workbook as \"%1\": %2.").arg(path, reason));
    };
    if (path.isEmpty())
        throw fail(QStringLiteral("no file name was given"));
    if (const QString reason = WhyNotWritable(path); !reason.isEmpty())
        throw fail(reason);
    QByteArray bytes;
    try {
        bytes = ToBytes();
    } catch (const Exception& e) {
        throw fail(e.message());
    }
    if (const QString reason = WriteWholeFile(path, bytes); !reason.isEmpty())
        throw fail(reason);
}

/*
 * Reads a workbook's zip into a map from part name to bytes and checks that map against the rules
 * of the format, collecting faults as lines of text instead of stopping at the first. Control goes
 * from the zip reader to TChecker::Run, which follows the relationships from the package to the
 * workbook and on to its sheets. Styles and shared strings are counted before a sheet is looked
 * at, because cells index into both, and the string cells counted across the sheets are compared
 * with the declared total at the end. The same kind of map can also be packed back into a zip in
 * memory.
 */
#include "XlsxChecker.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <pugixml.hpp>
#include <set>
#include <zip.h>

namespace {

// The children of <worksheet> in the order the schema demands. The index in this array is the rank
// that CheckSheet compares, so a name inserted in the wrong place would make correct sheets fail.
const char* const WorksheetOrder[] = {"sheetPr",
                                      "dimension",
                                      "sheetViews",
                                      "sheetFormatPr",
                                      "cols",
                                      "sheetData",
                                      "sheetCalcPr",
                                      "sheetProtection",
                                      "protectedRanges",
                                      "scenarios",
                                      "autoFilter",
                                      "sortState",
                                      "dataConsolidate",
                                      "customSheetViews",
                                      "mergeCells",
                                      "phoneticPr",
                                      "conditionalFormatting",
                                      "dataValidations",
                                      "hyperlinks",
                                      "printOptions",
                                      "pageMargins",
                                      "pageSetup",
                                      "headerFooter",
                                      "rowBreaks",
                                      "colBreaks",
                                      "customProperties",
                                      "cellWatches",
                                      "ignoredErrors",
                                      "smartTags",
                                      "drawing",
                                      "legacyDrawing",
                                      "legacyDrawingHF",
                                      "picture",
                                      "oleObjects",
                                      "controls",
                                      "webPublishItems",
                                      "tableParts",
                                      "extLst"};

// Rank of an element by linear search: "sheetPr" gives 0 and "sheetData" gives 5. An unknown name
// gives -1, which CheckSheet skips instead of reporting.
int WorksheetPosition(const char* name) {
    for (size_t i = 0; i < std::size(WorksheetOrder); ++i)
        if (std::strcmp(WorksheetOrder[i], name) == 0)
            return static_cast<int>(i);
    return -1;
}

QString Str(const char* text) {
    return QString::fromUtf8(text);
}

// "AB12" -> row 12, column 28; false when malformed.
bool SplitReference(const QString& reference, int& row, int& column) {
    // Static, so the pattern is compiled once and not for each cell. At most seven row digits are
    // let through, which keeps the toInt below within the range of int.
    static const QRegularExpression pattern(QStringLiteral("^([A-Z]{1,3})([1-9][0-9]{0,6})$"));
    const auto match = pattern.match(reference);
    if (!match.hasMatch())
        return false;
    // Letters are base-26 digits that run from 1 to 26, with no zero: for "AB", A gives 1, then 1
    // * 26 + 2 = 28. The outputs are written only after the match, so a malformed reference leaves
    // the caller's values alone.
    column = 0;
    for (QChar c : match.captured(1))
        column = column * 26 + (c.unicode() - u'A' + 1);
    row = match.captured(2).toInt();
    return true;
}

// The inverse of SplitReference. As the letters have no zero digit, 1 is taken off before each
// division: 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1 gives "A", so "AB". Column 26 gives "Z"
// and then 25 / 26 = 0 ends the loop.
QString Reference(int row, int column) {
    QString letters;
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

// Relative targets resolve against the folder of the part holding them.
QString Resolve(const QString& source, const QString& target) {
    QStringList parts;
    // A target with a leading slash starts at the package root, so the source's folder is not
    // used. Otherwise the source's file name is dropped: "worksheets/sheet1.xml" seen from
    // "xl/workbook.xml" becomes "xl/worksheets/sheet1.xml".
    if (!target.startsWith(u'/')) {
        parts = source.split(u'/');
        parts.removeLast();
    }
    // Empty segments are skipped, so the result has no leading slash and matches the keys of
    // Parts. A ".." at the root has nothing to remove and is ignored.
    for (const QString& segment : target.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == QLatin1String(".."))
            parts.isEmpty() ? void() : parts.removeLast();
        else if (segment != QLatin1String("."))
            parts << segment;
    }
    return parts.join(u'/');
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". For a part at the root lastIndexOf returns
// -1, so the folder is empty and the whole name is kept.
QString RelsOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

// One check of one workbook. Problems grows through all the methods and is not cleared, so Run is
// meant to be called once per object.
class TChecker {
public:
    explicit TChecker(std::map<QString, QByteArray> parts) : Parts(std::move(parts)) {}
    QStringList Run();

private:
    bool Parse(const QString& part, pugi::xml_document& doc);
    std::map<QString, QString> Relationships(const QString& source); // id -> part
    void CheckContentTypes();
    // formats and strings are the sizes of the tables, so valid indexes lie below them.
    // stringCells is added to and not reset, because the declared count covers the whole workbook.
    void CheckSheet(const QString& part, int formats, int strings, long long& stringCells);

    // Zip entry name to uncompressed bytes, without a leading slash. The methods only read it.
    std::map<QString, QByteArray> Parts;
    QStringList Problems;
};

// Loads a part into doc and returns false when it is absent or not well-formed, having already
// added the problem, so callers can simply return.
bool TChecker::Parse(const QString& part, pugi::xml_document& doc) {
    const auto found = Parts.find(part);
    if (found == Parts.end()) {
        Problems << QStringLiteral("missing part %1").arg(part);
        return false;
    }
    // pugixml accepts control characters that XML forbids, so they are looked for here. Tab, line
    // feed and carriage return are the ones allowed below 0x20. Only the first is reported per
    // part, and parsing goes on, as the rest can still be checked.
    for (char c : found->second)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            Problems << QStringLiteral("%1 holds the control byte %2").arg(part).arg(int(c));
            break;
        }
    const auto result = doc.load_buffer(found->second.constData(), found->second.size());
    if (!result) {
        Problems
            << QStringLiteral("%1 is not well-formed: %2").arg(part, Str(result.description()));
        return false;
    }
    return true;
}

std::map<QString, QString> TChecker::Relationships(const QString& source) {
    std::map<QString, QString> result;
    // An empty source stands for the package itself, whose relationships lead to the workbook.
    const QString rels = source.isEmpty() ? QStringLiteral("_rels/.rels") : RelsOf(source);
    pugi::xml_document doc;
    if (!Parse(rels, doc))
        return result;
    for (const auto& rel : doc.child("Relationships").children("Relationship")) {
        const QString id = Str(rel.attribute("Id").value());
        if (result.count(id))
            Problems << QStringLiteral("%1 repeats the id %2").arg(rels, id);
        // An external target is an address outside the package, so no part can be expected for it
        // and it is left out of the map.
        if (Str(rel.attribute("TargetMode").value()) == QLatin1String("External"))
            continue;
        const QString target = Resolve(source, Str(rel.attribute("Target").value()));
        if (!Parts.count(target))
            Problems << QStringLiteral("%1 points to the missing part %2").arg(rels, target);
        // Stored even when the part is missing, so a sheet with such a target is reported again
        // when CheckSheet tries to parse it. Of two internal entries with the same id the later
        // wins.
        result[id] = target;
    }
    return result;
}

// A part gets its type either from an Override with its full name or from a Default for its
// extension; one of the two is enough.
void TChecker::CheckContentTypes() {
    pugi::xml_document doc;
    if (!Parse(QStringLiteral("[Content_Types].xml"), doc))
        return;
    std::set<QString> defaults;
    std::set<QString> overrides;
    for (const auto& entry : doc.child("Types").children("Default"))
        defaults.insert(Str(entry.attribute("Extension").value()).toLower());
    for (const auto& entry : doc.child("Types").children("Override")) {
        // PartName begins with a slash and the keys of Parts do not, so the first character is
        // dropped.
        const QString part = Str(entry.attribute("PartName").value()).mid(1);
        if (!Parts.count(part))
            Problems << QStringLiteral("a content type names the missing part %1").arg(part);
        overrides.insert(part);
    }
    for (const auto& [name, data] : Parts) {
        // Folder entries hold no content, and the type list does not describe itself.
        if (name.endsWith(u'/') || name == QLatin1String("[Content_Types].xml"))
            continue;
        // Lower case on both sides, so "PNG" matches a default for "png". For "_rels/.rels" the
        // extension is "rels".
        const QString extension = name.mid(name.lastIndexOf(u'.') + 1).toLower();
        if (!overrides.count(name) && !defaults.count(extension))
            Problems << QStringLiteral("the part %1 has no content type").arg(name);
    }
}

// Checks one sheet in a single pass: the order of its elements, then its rows and cells, then the
// dimension against the extent gathered on the way.
void TChecker::CheckSheet(const QString& part, int formats, int strings, long long& stringCells) {
    pugi::xml_document doc;
    if (!Parse(part, doc))
        return;
    const pugi::xml_node root = doc.child("worksheet");
    int lastPosition = -1;
    for (const auto& child : root.children()) {
        const int position = WorksheetPosition(child.name());
        if (position < 0)
            continue;
        // Only a step back is a fault; equal ranks pass, since an element such as
        // conditionalFormatting may repeat. After sheetData (5), cols (4) is reported, and the
        // comparison then goes on from 4.
        if (position < lastPosition)
            Problems
                << QStringLiteral("%1: <%2> is out of schema order").arg(part, Str(child.name()));
        lastPosition = position;
    }
    int lastRow = 0;
    // minRow 0 means that no cell has been seen, as rows start at 1. minCol starts above any real
    // column so that the first cell replaces it.
    int minRow = 0, maxRow = 0, minCol = 1 << 30, maxCol = 0;
    static const std::set<QString> types = {QStringLiteral("s"),   QStringLiteral("n"),
                                            QStringLiteral("b"),   QStringLiteral("e"),
                                            QStringLiteral("str"), QStringLiteral("inlineStr"),
                                            QStringLiteral("d")};
    for (const auto& row : root.child("sheetData").children("row")) {
        // A row without a number reads as 0, which the test below reports, since lastRow is at
        // least 0 there for the first row. Repeated and descending numbers are caught by the same
        // test.
        const int r = row.attribute("r").as_int(0);
        if (r <= lastRow)
            Problems << QStringLiteral("%1: row %2 follows row %3").arg(part).arg(r).arg(lastRow);
        lastRow = r;
        int lastColumn = 0;
        for (const auto& cell : row.children("c")) {
            int cellRow = 0, column = 0;
            const QString ref = Str(cell.attribute("r").value());
            // The row inside the reference must agree with the enclosing row: "B3" in row 4 is a
            // fault. Such a cell is skipped, so it is missing from the extent and from stringCells
            // too.
            if (!SplitReference(ref, cellRow, column) || cellRow != r) {
                Problems << QStringLiteral("%1: cell %2 in row %3").arg(part, ref).arg(r);
                continue;
            }
            if (column <= lastColumn)
                Problems << QStringLiteral("%1: cell %2 is out of order").arg(part, ref);
            lastColumn = column;
            if (minRow == 0)
                minRow = r;
            maxRow = r;
            minCol = std::min(minCol, column);
            maxCol = std::max(maxCol, column);
            // Formats are numbered from 0: with 3 formats, s="3" is a fault. A cell without the
            // attribute uses the default and is not checked.
            if (cell.attribute("s") && cell.attribute("s").as_int(-1) >= formats)
                Problems << QStringLiteral("%1: cell %2 uses the missing format %3")
                                .arg(part, ref, Str(cell.attribute("s").value()));
            const QString type = Str(cell.attribute("t").value());
            if (!type.isEmpty() && !types.count(type))
                Problems << QStringLiteral("%1: cell %2 has the type %3").arg(part, ref, type);
            const QString value = Str(cell.child("v").text().get());
            if (type == QLatin1String("s")) {
                // Counted before the index is checked, because the declared count is about cells
                // that refer to the table, whether or not the reference is good.
                ++stringCells;
                bool ok = false;
                const int index = value.toInt(&ok);
                if (!ok || index < 0 || index >= strings)
                    Problems << QStringLiteral("%1: cell %2 points to string %3 of %4")
                                    .arg(part, ref, value)
                                    .arg(strings);
            } else if ((type.isEmpty() || type == QLatin1String("n")) && cell.child("v") &&
                       !cell.child("f")) {
                // A missing type means a number. Cells without <v> and cells with a formula do not
                // get here, but an empty <v> does and is reported.
                bool ok = false;
                static_cast<void>(value.toDouble(&ok));
                if (!ok)
                    Problems << QStringLiteral("%1: number cell %2 holds %3").arg(part, ref, value);
            }
        }
    }
    // The dimension must cover every cell (it may cover more: merged
    // ranges and formatted cells count for some writers).
    const QString dimension = Str(root.child("dimension").attribute("ref").value());
    // A single-cell dimension such as "A1" has no colon, so the first and last corner are the same
    // item.
    const QStringList corners = dimension.split(u':');
    int top = 0, left = 0, bottom = 0, right = 0;
    const bool parsed = SplitReference(corners.value(0), top, left) &&
                        SplitReference(corners.value(corners.size() - 1), bottom, right);
    // A missing or malformed dimension is reported even on a sheet without cells; the clamps below
    // then keep the reported references printable, with 16384 giving "XFD".
    if (!parsed ||
        (minRow > 0 && (minRow < top || maxRow > bottom || minCol < left || maxCol > right)))
        Problems << QStringLiteral("%1: dimension %2 does not cover %3:%4")
                        .arg(part, dimension,
                             Reference(std::max(minRow, 1), std::min(minCol, 16384)),
                             Reference(std::max(maxRow, 1), std::max(maxCol, 1)));
}

// The order matters: the workbook part must be found before its relationships, and the table sizes
// must be known before CheckSheet runs. Without a workbook the run ends early with what was found
// so far.
QStringList TChecker::Run() {
    if (Parts.empty())
        return {QStringLiteral("not a readable zip file")};
    CheckContentTypes();
    QString workbookPart;
    for (const auto& [id, target] : Relationships(QString()))
        if (target.endsWith(QLatin1String("workbook.xml")))
            workbookPart = target;
    pugi::xml_document workbook;
    if (workbookPart.isEmpty() || !Parse(workbookPart, workbook))
        return Problems << QStringLiteral("no workbook part");
    const auto rels = Relationships(workbookPart);

    // Both stay 0 when the part is absent, so a cell that names a format or a shared string is
    // then reported. declaredCount stays -1 when no count is given, which turns the final
    // comparison off.
    int formats = 0;
    int strings = 0;
    long long declaredCount = -1;
    pugi::xml_document relsDoc;
    // Relationships keeps ids and targets but not types, so the same part is read again to find
    // the styles and shared strings by type.
    Parse(RelsOf(workbookPart), relsDoc);
    for (const auto& rel : relsDoc.child("Relationships").children("Relationship")) {
        const QString type = Str(rel.attribute("Type").value());
        const QString target = Resolve(workbookPart, Str(rel.attribute("Target").value()));
        pugi::xml_document doc;
        if (type.endsWith(QLatin1String("/styles")) && Parse(target, doc)) {
            const pugi::xml_node root = doc.child("styleSheet");
            auto count = [&root](const char* list, const char* item) {
                const auto children = root.child(list).children(item);
                return static_cast<int>(std::distance(children.begin(), children.end()));
            };
            formats = count("cellXfs", "xf");
            // A missing count reads as -1, which never equals a number of formats, so it is
            // reported as well.
            if (root.child("cellXfs").attribute("count").as_int(-1) != formats)
                Problems << QStringLiteral("cellXfs count differs from its formats");
            const int fonts = count("fonts", "font");
            const int fills = count("fills", "fill");
            const int borders = count("borders", "border");
            // These ids are zero-based, and a missing one reads as 0, so each of the three lists
            // needs at least one entry.
            for (const auto& xf : root.child("cellXfs").children("xf"))
                if (xf.attribute("fontId").as_int() >= fonts ||
                    xf.attribute("fillId").as_int() >= fills ||
                    xf.attribute("borderId").as_int() >= borders)
                    Problems << QStringLiteral(
                        "a cell format points to a missing font, fill or border");
        } else if (type.endsWith(QLatin1String("/sharedStrings")) && Parse(target, doc)) {
            const pugi::xml_node root = doc.child("sst");
            const auto items = root.children("si");
            strings = static_cast<int>(std::distance(items.begin(), items.end()));
            // uniqueCount is the number of <si> entries and count the number of cells using them:
            // three cells sharing two strings give 2 and 3. Either attribute may be absent.
            if (root.attribute("uniqueCount") && root.attribute("uniqueCount").as_int() != strings)
                Problems << QStringLiteral("uniqueCount differs from the strings");
            declaredCount = root.attribute("count") ? root.attribute("count").as_llong() : -1;
        }
    }
    long long stringCells = 0;
    const QByteArray idName = "r:id";
    for (const auto& sheet : workbook.child("workbook").child("sheets").children("sheet")) {
        // pugixml does not resolve namespaces, so the attribute is found by its literal prefixed
        // name.
        const auto found = rels.find(Str(sheet.attribute(idName.constData()).value()));
        if (found == rels.end()) {
            Problems
                << QStringLiteral("sheet %1 has no part").arg(Str(sheet.attribute("name").value()));
            continue;
        }
        CheckSheet(found->second, formats, strings, stringCells);
    }
    if (declaredCount >= 0 && declaredCount != stringCells)
        Problems << QStringLiteral("shared-string count %1, string cells %2")
                        .arg(declaredCount)
                        .arg(stringCells);
    return Problems;
}

} // namespace

std::map<QString, QByteArray> ReadZipParts(const QString& path) {
    std::map<QString, QByteArray> parts;
    int error = 0;
    // ZIP_CHECKCONS adds libzip's stricter consistency checks, so an archive whose headers
    // disagree fails to open and gives an empty map.
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return parts;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, i, 0, &stat) != 0)
            continue;
        QByteArray data(static_cast<qsizetype>(stat.size), '\0');
        if (zip_file_t* file = zip_fopen_index(archive, i, 0)) {
            // A short read leaves the part present but empty, so an XML part then fails to parse
            // instead of passing with partial data.
            if (zip_fread(file, data.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
                data.clear();
            zip_fclose(file);
        }
        // If a name occurs twice, the later entry replaces the earlier.
        parts[QString::fromUtf8(stat.name)] = data;
    }
    // Nothing was changed, so the archive is released without any attempt to write.
    zip_discard(archive);
    return parts;
}

// Builds the archive in a libzip memory buffer and copies the finished bytes out, with no file on
// disk.
QByteArray MakeZip(const std::map<QString, QByteArray>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // zip_close gives up the archive's reference to the buffer. This extra one keeps the buffer
    // alive for reading below and is released by zip_source_free.
    zip_source_keep(buffer);
    std::vector<QByteArray> names;
    for (const auto& [name, data] : parts) {
        // libzip does not copy the data and reads it only in zip_close, so the arrays in parts
        // must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, data.constData(), data.size(), 0);
        zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
    QByteArray bytes;
    zip_source_open(buffer);
    // The position at the end is the size of the archive; the second seek goes back to the start
    // for the read.
    zip_source_seek(buffer, 0, SEEK_END);
    bytes.resize(zip_source_tell(buffer));
    zip_source_seek(buffer, 0, SEEK_SET);
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

QStringList CheckWorkbookFile(const QString& path) {
    return TChecker(ReadZipParts(path)).Run();
}

// Returns the declared attribute and does not count the <xf> entries; Run is where the two are
// compared. The part is looked up by its fixed name, not through relationships.
int CellFormatCount(const QString& path) {
    const auto parts = ReadZipParts(path);
    const auto styles = parts.find(QStringLiteral("xl/styles.xml"));
    if (styles == parts.end())
        return -1;
    pugi::xml_document doc;
    doc.load_buffer(styles->second.constData(), styles->second.size());
    return doc.child("styleSheet").child("cellXfs").attribute("count").as_int(-1);
}

/*
 * Appends a bookmark outline to a finished PDF as an incremental update: the original bytes stay
 * as they are, and new objects, a cross-reference section and a trailer follow them. The old
 * trailer leads to the catalog and from there through the page tree, which turns an entry's page
 * index into an object number. Entries are then linked into a two-level tree, written out while
 * their file offsets are noted, and indexed from those offsets. Checks on the input come before
 * the file is opened for writing, so a refused guide leaves it untouched.
 */
#include "PdfOutline.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

namespace {

// The body of object number n ("n 0 obj ... endobj"), without its frame.
QByteArray ObjectBody(const QByteArray& pdf, int n) {
    // The newline in front keeps object 2 from matching inside "12 0 obj". The search runs from
    // the end because a later definition of the same number replaces an earlier one.
    const QByteArray head = '\n' + QByteArray::number(n) + " 0 obj";
    const qsizetype at = pdf.lastIndexOf(head);
    if (at < 0)
        return {};
    const qsizetype start = at + head.size();
    const qsizetype end = pdf.indexOf("endobj", start);
    return end < 0 ? QByteArray() : pdf.mid(start, end - start).trimmed();
}

// The object number in "/key n 0 R", or 0 when the key is absent; object 0 is never in use in a
// PDF, so 0 can mean none.
int Reference(const QByteArray& text, const char* key) {
    const QRegularExpression pattern(QStringLiteral("/%1\\s+(\\d+)\\s+0\\s+R").arg(key));
    const auto match = pattern.match(QString::fromLatin1(text));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The page objects in reading order, through nested page tree nodes.
bool CollectPages(const QByteArray& pdf, int node, std::vector<int>& pages, int depth) {
    const QByteArray body = ObjectBody(pdf, node);
    // The depth limit ends the walk if a damaged tree refers back to itself.
    if (body.isEmpty() || depth > 16)
        return false;
    if (!body.contains("/Kids")) {
        pages.push_back(node);
        return true;
    }
    static const QRegularExpression kids(QStringLiteral("/Kids\\s*\\[([^\\]]*)\\]"));
    const auto list = kids.match(QString::fromLatin1(body));
    if (!list.hasMatch())
        return false;
    static const QRegularExpression reference(QStringLiteral("(\\d+)\\s+0\\s+R"));
    for (auto it = reference.globalMatch(list.captured(1)); it.hasNext();)
        if (!CollectPages(pdf, it.next().captured(1).toInt(), pages, depth + 1))
            return false;
    return true;
}

// A text string as UTF-16 with its byte-order mark, so any title reads back.
QByteArray TextString(const QString& text) {
    // Hex digits need no escaping of brackets or backslashes: "Aé" becomes <FEFF004100E9>. A
    // character beyond 16 bits is two QChars and so comes out as its surrogate pair.
    QByteArray hex = "<FEFF";
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

QByteArray Ref(int n) {
    return QByteArray::number(n) + " 0 R";
}

} // namespace

bool AddPdfOutline(const QString& file, const std::vector<TOutlineEntry>& entries,
                   QString& failure) {
    QFile pdfFile(file);
    if (!pdfFile.open(QIODevice::ReadOnly)) {
        failure = file + QStringLiteral(": ") + pdfFile.errorString();
        return false;
    }
    const QByteArray pdf = pdfFile.readAll();
    pdfFile.close();

    // The last trailer and startxref are the ones in force. A keyword that is not found gives -1,
    // which the check below rejects along with whatever was read from it.
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    const qsizetype startAt = pdf.lastIndexOf("startxref");
    static const QRegularExpression size(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression offset(QStringLiteral("startxref\\s+(\\d+)"));
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, startAt - trailerAt));
    const auto sizeMatch = size.match(trailer);
    const auto offsetMatch = offset.match(QString::fromLatin1(pdf.mid(startAt, 40)));
    const int root = Reference(trailer.toLatin1(), "Root");
    const int info = Reference(trailer.toLatin1(), "Info");
    const QByteArray catalog = ObjectBody(pdf, root);
    std::vector<int> pages;
    // The catalog must be a bare dictionary, since its closing ">>" is cut off later to add keys.
    if (trailerAt < 0 || startAt < trailerAt || !sizeMatch.hasMatch() || !offsetMatch.hasMatch() ||
        !catalog.startsWith("<<") || !catalog.endsWith(">>") ||
        !CollectPages(pdf, Reference(catalog, "Pages"), pages, 0)) {
        failure = file + QStringLiteral(": not a PDF with a plain cross-reference table");
        return false;
    }
    if (catalog.contains("/Outlines")) {
        failure = file + QStringLiteral(" has an outline already");
        return false;
    }
    // A section needs a chapter before it. Refusing level 2 for the first entry guarantees that
    // lastChapter is set when the links are built.
    for (const TOutlineEntry& entry : entries)
        if (entry.Page < 0 || entry.Page >= static_cast<int>(pages.size()) || entry.Level < 1 ||
            entry.Level > 2 || (entry.Level == 2 && &entry == &entries.front())) {
            failure =
                QStringLiteral("the bookmark \"%1\" has no page or no chapter").arg(entry.Title);
            return false;
        }
    const double pageHeight = [&] {
        static const QRegularExpression box(QStringLiteral(
            "/MediaBox\\s*\\[\\s*[-0-9.]+\\s+[-0-9.]+\\s+[-0-9.]+\\s+([-0-9.]+)\\s*\\]"));
        const auto match = box.match(QString::fromLatin1(ObjectBody(pdf, pages.front())));
        return match.hasMatch() ? match.captured(1).toDouble() : 842.0;
    }();

    // Objects: the outline's root, then one per entry, numbered on from the
    // file's last.
    const int first = sizeMatch.captured(1).toInt();
    // /Size is one above the highest object number, so it is the first free one. With /Size 20 and
    // three entries the outline is 20, the entries 21 to 23, and the new /Size 24.
    const int outlines = first;
    const int count = static_cast<int>(entries.size());
    auto number = [&](int index) { return first + 1 + index; };
    // Each entry's parent, and the neighbours among its siblings.
    std::vector<int> parent(count, -1), previous(count, -1), next(count, -1), firstChild(count, -1),
        lastChild(count, -1);
    // Indexes into entries, -1 for none. Levels 1, 2, 2, 1 give entries 1 and 2 the parent 0 and
    // link them to each other, while entry 0 gets entry 3 as its next.
    int lastChapter = -1;
    int lastTop = -1;
    for (int i = 0; i < count; ++i) {
        if (entries[i].Level == 1) {
            previous[i] = lastTop;
            if (lastTop >= 0)
                next[lastTop] = i;
            lastTop = lastChapter = i;
            continue;
        }
        parent[i] = lastChapter;
        previous[i] = lastChild[lastChapter];
        if (lastChild[lastChapter] >= 0)
            next[lastChild[lastChapter]] = i;
        else
            firstChild[lastChapter] = i;
        lastChild[lastChapter] = i;
    }

    QByteArray update = "\n";
    std::vector<std::pair<int, qsizetype>> offsets;
    auto object = [&](int n, const QByteArray& body) {
        // Offsets count from the start of the whole file and are taken before the object is
        // appended. The catalog must be written first and the rest in number order, as the
        // cross-reference section relies on it.
        offsets.push_back({n, pdf.size() + update.size()});
        update += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    // Written under its old number, the catalog replaces the earlier one without any reference to
    // it changing.
    object(root, catalog.chopped(2).trimmed() + "\n/Outlines " + Ref(outlines) +
                     "\n/PageMode /UseOutlines\n>>");
    int chapters = 0;
    int firstChapter = -1;
    for (int i = 0; i < count; ++i)
        if (entries[i].Level == 1) {
            ++chapters;
            if (firstChapter < 0)
                firstChapter = i;
        }
    // /Count is the number of entries visible at first; closed chapters add just themselves.
    QByteArray top = "<<\n/Type /Outlines\n/Count " + QByteArray::number(chapters);
    if (firstChapter >= 0)
        top += "\n/First " + Ref(number(firstChapter)) + "\n/Last " + Ref(number(lastTop));
    object(outlines, top + "\n>>");
    for (int i = 0; i < count; ++i) {
        const TOutlineEntry& entry = entries[i];
        QByteArray body = "<<\n/Title " + TextString(entry.Title) + "\n/Parent " +
                          Ref(parent[i] < 0 ? outlines : number(parent[i]));
        if (previous[i] >= 0)
            body += "\n/Prev " + Ref(number(previous[i]));
        if (next[i] >= 0)
            body += "\n/Next " + Ref(number(next[i]));
        if (firstChild[i] >= 0) {
            int children = 0;
            for (int c = firstChild[i]; c >= 0; c = next[c])
                ++children;
            // Closed: the chapters show first, their sections on a click.
            body += "\n/First " + Ref(number(firstChild[i])) + "\n/Last " +
                    Ref(number(lastChild[i])) + "\n/Count -" + QByteArray::number(children);
        }
        // PDF measures upwards from the page's foot, so a Top of 100 on a page 842 high becomes
        // 742.00. The null keeps the reader's zoom.
        body += "\n/Dest [" + Ref(pages[entry.Page]) + " /XYZ 0 " +
                QByteArray::number(pageHeight - entry.Top, 'f', 2) + " null]\n>>";
        object(number(i), body);
    }

    const qsizetype xref = pdf.size() + update.size();
    update += "xref\n";
    // Two runs: the catalog alone, then the new objects, which are consecutive. An entry must be
    // exactly 20 bytes, hence the space before the newline.
    update += QByteArray::number(root) + " 1\n";
    update += QByteArray::number(offsets[0].second).rightJustified(10, '0') + " 00000 n \n";
    update += QByteArray::number(first) + ' ' + QByteArray::number(count + 1) + '\n';
    for (std::size_t i = 1; i < offsets.size(); ++i)
        update += QByteArray::number(offsets[i].second).rightJustified(10, '0') + " 00000 n \n";
    update +=
        "trailer\n<<\n/Size " + QByteArray::number(first + count + 1) + "\n/Root " + Ref(root);
    if (info > 0)
        update += "\n/Info " + Ref(info);
    static const QRegularExpression id(QStringLiteral("/ID\\s*\\[[^\\]]*\\]"));
    if (const auto match = id.match(trailer); match.hasMatch())
        update += '\n' + match.captured(0).toLatin1();
    // /Prev points to the former table, where readers find the objects not rewritten here.
    update += "\n/Prev " + offsetMatch.captured(1).toLatin1() + "\n>>\nstartxref\n" +
              QByteArray::number(xref) + "\n%%EOF\n";

    // The flush brings out a write error while it can still be reported.
    if (!pdfFile.open(QIODevice::Append) || pdfFile.write(update) != update.size() ||
        !pdfFile.flush()) {
        failure = file + QStringLiteral(": ") + pdfFile.errorString();
        return false;
    }
    return true;
}

// telvo-make-guide GUIDE.md OUTPUT.pdf
//
// Typesets the user guide, written in Markdown, as the PDF the Help menu
// opens: A4 pages, numbered, with ruled tables.

#include <QBrush>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>
#include <QTextTable>
#include <QUrl>
#include <cstdio>

namespace {

constexpr int Resolution = 300;
constexpr double MarginMillimetres = 20;
constexpr double BodyPointSize = 10.5;
constexpr double CodePointSize = 9;
constexpr double TableCellPadding = 4;
constexpr double TableRuleWidth = 1.5;
const QColor RuleColour(150, 160, 175);
const QColor HeaderShade(226, 236, 246);
const QColor CodeShade(242, 244, 247);

int Fail(const QString& message) {
    std::fprintf(stderr, "telvo-make-guide: %s\n", qPrintable(message));
    return 1;
}

// Qt's Markdown reader leaves tables unruled and headers unmarked.
void RuleTables(QTextDocument& document) {
    QList<QTextTable*> tables;
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            tables.append(table);
    for (QTextTable* table : tables) {
        QTextTableFormat format = table->format();
        format.setBorder(TableRuleWidth);
        format.setBorderBrush(RuleColour);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellPadding(TableCellPadding);
        format.setCellSpacing(0);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        table->setFormat(format);
        for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell cell = table->cellAt(0, column);
            QTextCharFormat shade = cell.format();
            shade.setBackground(HeaderShade);
            cell.setFormat(shade);
        }
    }
}

// Code blocks on a light ground, so commands stand out from the text.
void ShadeCodeBlocks(QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.blockFormat().hasProperty(QTextFormat::BlockCodeFence))
            continue;
        // The block's own text only: a selection of the whole block starts
        // at the end of the one before, and its format would reach the
        // paragraph that introduces the code.
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        QTextCharFormat smaller;
        smaller.setFontPointSize(CodePointSize);
        cursor.mergeCharFormat(smaller);
        cursor.clearSelection();
        QTextBlockFormat format = block.blockFormat();
        // The reader keeps a command's line whole; on paper a line longer
        // than the column is cut off at the page's edge, so it wraps.
        format.setNonBreakableLines(false);
        format.setBackground(CodeShade);
        format.setLeftMargin(format.leftMargin() + 8);
        cursor.setBlockFormat(format);
    }
}

// Pictures (screenshots) narrowed to fit the text column of the printed
// page (measured on the PDF: about 530 of the document's units wide).
void FitImages(QTextDocument& document, const QString& folder) {
    constexpr double TextWidth = 500;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            const QImage picture(folder + u'/' + image.name());
            // Handed to the document itself, so the copy it prints has it too.
            document.addResource(QTextDocument::ImageResource, QUrl(image.name()), picture);
            const QSize natural = picture.size();
            if (natural.isEmpty() || natural.width() <= TextWidth)
                continue;
            image.setWidth(TextWidth);
            image.setHeight(TextWidth * natural.height() / natural.width());
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: telvo-make-guide GUIDE.md OUTPUT.pdf\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);

    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return Fail(source + QStringLiteral(": ") + input.errorString());
    const QString markdown = QString::fromUtf8(input.readAll());
    if (markdown.trimmed().isEmpty())
        return Fail(source + QStringLiteral(" is empty"));

    QTextDocument document;
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPointSizeF(BodyPointSize);
    document.setDefaultFont(body);
    // A path or command wider than the column breaks where it must rather
    // than run past the margin.
    QTextOption wrapping = document.defaultTextOption();
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(wrapping);
    // Pictures are named relative to the guide.
    const QString folder = QFileInfo(source).absolutePath();
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    FitImages(document, folder);
    RuleTables(document);
    ShadeCodeBlocks(document);

    QPdfWriter writer(target);
    writer.setResolution(Resolution);
    writer.setTitle(QStringLiteral("TELVO Cholesterol Meter - User Guide"));
    writer.setCreator(QStringLiteral("telvo-make-guide"));
    writer.setPageLayout(QPageLayout(
        QPageSize(QPageSize::A4), QPageLayout::Portrait,
        QMarginsF(MarginMillimetres, MarginMillimetres, MarginMillimetres, MarginMillimetres),
        QPageLayout::Millimeter));
    // Without a page size of its own the document takes the writer's pages
    // and numbers them.
    document.print(&writer);
    if (!QFile::exists(target) || QFile(target).size() == 0)
        return Fail(QStringLiteral("cannot write ") + target);
    return 0;
}

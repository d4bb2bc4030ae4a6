#include "GuideDocument.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>
#include <QTextTable>
#include <QUrl>

namespace {

constexpr double BodyPointSize = 10.5;
constexpr double CodePointSize = 9;
constexpr double TableCellPadding = 4;
constexpr double TableRuleWidth = 1.5;
// The document's own units, which the printed page scales from.
constexpr double UnitsPerInch = 96;
const QColor RuleColour(150, 160, 175);
const QColor HeaderShade(226, 236, 246);
const QColor CodeShade(242, 244, 247);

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

QString FindPicture(const QString& name, const QStringList& folders) {
    for (const QString& folder : folders)
        if (const QString path = QDir(folder).filePath(name); QFileInfo::exists(path))
            return path;
    return {};
}

// Pictures (screenshots) handed to the document itself and narrowed to the
// text column.
bool FitImages(QTextDocument& document, const QStringList& folders, double columnUnits,
               QString& failure) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            const QString path = FindPicture(image.name(), folders);
            const QImage picture(path);
            if (picture.isNull()) {
                failure = QStringLiteral("no picture %1 in %2")
                              .arg(image.name(), folders.join(QStringLiteral(", ")));
                return false;
            }
            document.addResource(QTextDocument::ImageResource, QUrl(image.name()), picture);
            const QSize natural = picture.size();
            if (natural.width() <= columnUnits)
                continue;
            image.setWidth(columnUnits);
            image.setHeight(columnUnits * natural.height() / natural.width());
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
    return true;
}

} // namespace

bool ReadGuide(QTextDocument& document, const QString& source, const QStringList& pictureFolders,
               double columnMillimetres, QString& failure) {
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        failure = source + QStringLiteral(": ") + input.errorString();
        return false;
    }
    const QString markdown = QString::fromUtf8(input.readAll());
    if (markdown.trimmed().isEmpty()) {
        failure = source + QStringLiteral(" is empty");
        return false;
    }
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPointSizeF(BodyPointSize);
    document.setDefaultFont(body);
    document.setDocumentMargin(0);
    // A path or command wider than the column breaks where it must rather
    // than run past the margin.
    QTextOption wrapping = document.defaultTextOption();
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(wrapping);
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    // Pictures are named relative to the guide unless the build made them.
    QStringList folders = pictureFolders;
    folders.append(QFileInfo(source).absolutePath());
    // A little narrower than the column: a picture as wide as the text
    // looks wider than it.
    const double columnUnits = columnMillimetres / 25.4 * UnitsPerInch * 0.92;
    if (!FitImages(document, folders, columnUnits, failure))
        return false;
    RuleTables(document);
    ShadeCodeBlocks(document);
    return true;
}

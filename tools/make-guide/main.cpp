// telvo-make-guide GUIDE.md OUTPUT.pdf [PICTURES...]
//
// Typesets the user guide, written in Markdown, as the PDF the Help menu
// opens: A4 pages, numbered, with ruled tables, the pages of the chapters in
// its Contents and bookmarks for its chapters and sections. Pictures come
// from the folders PICTURES (the ones the build makes), else from beside the
// guide.

#include "GuideDocument.h"
#include "GuidePages.h"
#include "PdfOutline.h"

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QStringList>
#include <QTextDocument>
#include <cstdio>
#include <memory>

namespace {

constexpr int Resolution = 300;
constexpr double SideMillimetres = 22;
constexpr double TopMillimetres = 20;
constexpr double BottomMillimetres = 24;
const QString Title = QStringLiteral("TELVO Cholesterol Meter - User Guide");

int Fail(const QString& message) {
    std::fprintf(stderr, "telvo-make-guide: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: telvo-make-guide GUIDE.md OUTPUT.pdf [PICTURES...]\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    QStringList pictures;
    for (int i = 3; i < argc; ++i)
        pictures.append(QString::fromLocal8Bit(argv[i]));
    // Written beside the target and put in its place when whole, so a
    // failed run never leaves a guide without its bookmarks.
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);

    QString failure;
    {
        auto writer = std::make_unique<QPdfWriter>(part);
        writer->setResolution(Resolution);
        writer->setTitle(Title);
        writer->setCreator(QStringLiteral("telvo-make-guide"));
        // The margins are the guide's own (GuidePageOf), so the foot can sit
        // below the text column.
        writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                          QMarginsF(), QPageLayout::Millimeter));
        const TGuidePage page =
            GuidePageOf(*writer, SideMillimetres, TopMillimetres, BottomMillimetres);
        QTextDocument document;
        const double columnMillimetres = page.Column.width() / Resolution * 25.4;
        if (!ReadGuide(document, source, pictures, columnMillimetres, failure) ||
            !LayOutGuide(document, *writer, page, failure))
            return Fail(failure);
        if (!PrintGuide(document, *writer, page, Title))
            return Fail(QStringLiteral("cannot write ") + part);
        std::vector<TOutlineEntry> outline;
        for (const TGuideHeading& heading : GuideHeadings(document, page))
            outline.push_back({heading.Title, heading.Level - 1, heading.Page, heading.Top});
        // The writer finishes the file when it goes.
        writer.reset();
        if (!AddPdfOutline(part, outline, failure))
            return Fail(failure);
    }
    QFile::remove(target);
    if (!QFile::rename(part, target))
        return Fail(QStringLiteral("cannot write ") + target);
    return 0;
}

// The user guide as built: every word on its page, inside the margins a
// reader sees, its Contents and bookmarks leading to the pages that hold
// them, nothing of the text reaching the page's foot, and every command of
// the command line described; read back from the PDF by independent
// readers (poppler's).
#include "CommandLine.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace {

const QString Guide = QStringLiteral(TELVO_BUILD_DIR "/tools/make-guide/UserGuide.pdf");
// The guide's page margin (20 mm) in PDF points, and what a glyph's box may
// pass it by (a rounding of the reader's).
constexpr double MarginPoints = 20 / 25.4 * 72;
constexpr double Slack = 1.0;

struct TWordBox {
    int Page = 0;
    double Right = 0;
    QString Text;
};

// The words pdftotext finds and the right edge of the text column of
// their page.
QList<std::pair<TWordBox, double>> WordsAndEdges(QString& failure) {
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"),
                 {QStringLiteral("-bbox"), Guide, QStringLiteral("-")});
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0) {
        failure = QStringLiteral("pdftotext cannot read ") + Guide + QStringLiteral(": ") +
                  QString::fromLocal8Bit(reader.readAllStandardError());
        return {};
    }
    const QString xhtml = QString::fromUtf8(reader.readAllStandardOutput());
    static const QRegularExpression item(QStringLiteral(
        R"RE(<page width="([0-9.]+)"|<word xMin="[0-9.-]+" yMin="[0-9.-]+" xMax="([0-9.-]+)" yMax="[0-9.-]+">([^<]*)</word>)RE"));
    QList<std::pair<TWordBox, double>> words;
    int page = 0;
    double edge = 0;
    for (auto it = item.globalMatch(xhtml); it.hasNext();) {
        const auto match = it.next();
        if (match.hasCaptured(1)) {
            ++page;
            edge = match.captured(1).toDouble() - MarginPoints;
            continue;
        }
        words.append({{page, match.captured(2).toDouble(), match.captured(3)}, edge});
    }
    return words;
}

TEST(UserGuide, NoWordRunsPastTheRightMargin) {
    ASSERT_TRUE(QFile::exists(Guide)) << Guide.toStdString();
    QString failure;
    const auto words = WordsAndEdges(failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_GT(words.size(), 1000) << "the guide's text was not read";
    QStringList past;
    for (const auto& [word, edge] : words)
        if (word.Right > edge + Slack)
            past.append(QStringLiteral("page %1: \"%2\" ends at %3 pt, the margin is at %4 pt")
                            .arg(word.Page)
                            .arg(word.Text)
                            .arg(word.Right, 0, 'f', 1)
                            .arg(edge, 0, 'f', 1));
    EXPECT_TRUE(past.isEmpty()) << past.size() << " words past the margin:\n"
                                << past.join(u'\n').toStdString();
}

// What a poppler tool prints for the guide; failure says why when it fails.
QByteArray Read(const QString& tool, const QStringList& arguments, QString& failure,
                QByteArray* errors = nullptr) {
    QProcess reader;
    reader.start(tool, arguments);
    if (!reader.waitForFinished(120000) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0) {
        failure = tool + QStringLiteral(" cannot read ") + Guide + QStringLiteral(": ") +
                  QString::fromLocal8Bit(reader.readAllStandardError());
        return {};
    }
    if (errors)
        *errors = reader.readAllStandardError();
    return reader.readAllStandardOutput();
}

QString PageText(int page, QString& failure) {
    const QString number = QString::number(page);
    return QString::fromUtf8(Read(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-f"), number, QStringLiteral("-l"), number, Guide, QStringLiteral("-")},
        failure));
}

// Without blanks and ligatures ("ﬁ" is "fi"), as a reader's search sees it.
QString Squeezed(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.normalized(QString::NormalizationForm_KC).remove(space);
}

QString MarkdownGuide() {
    QFile file(QStringLiteral(TELVO_USER_GUIDE));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct TBookmark {
    QString Title;
    int Page = 0;
};

// The outline as pdftohtml reads it, chapters and sections in one list.
QList<TBookmark> Bookmarks(QString& failure) {
    const QString xml = QString::fromUtf8(Read(QStringLiteral("pdftohtml"),
                                               {QStringLiteral("-xml"), QStringLiteral("-stdout"),
                                                QStringLiteral("-i"), QStringLiteral("-q"), Guide},
                                               failure));
    static const QRegularExpression item(
        QStringLiteral(R"RE(<item page="(\d+)">([^<]*)</item>)RE"));
    QList<TBookmark> bookmarks;
    for (auto it = item.globalMatch(xml); it.hasNext();) {
        const auto match = it.next();
        QString title = match.captured(2);
        title.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
            .replace(QStringLiteral("&apos;"), QStringLiteral("'"));
        bookmarks.append({title, match.captured(1).toInt()});
    }
    return bookmarks;
}

TEST(UserGuide, BookmarksLeadToEveryChapterAndSection) {
    ASSERT_TRUE(QFile::exists(Guide)) << Guide.toStdString();
    QString failure;
    QByteArray errors;
    Read(QStringLiteral("pdfinfo"), {Guide}, failure, &errors);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    // The outline is appended to the file Qt wrote: a reader that had to
    // repair the file's cross-references would say so here.
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();

    const QList<TBookmark> bookmarks = Bookmarks(failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    static const QRegularExpression heading(QStringLiteral("^#{2,3} (.+)$"),
                                            QRegularExpression::MultilineOption);
    QStringList headings;
    for (auto it = heading.globalMatch(MarkdownGuide()); it.hasNext();)
        headings.append(it.next().captured(1).trimmed());
    ASSERT_GT(headings.size(), 50) << "the guide's headings were not read";
    QStringList titles;
    for (const TBookmark& bookmark : bookmarks)
        titles.append(bookmark.Title);
    ASSERT_EQ(titles.join(u'\n').toStdString(), headings.join(u'\n').toStdString());
    for (const TBookmark& bookmark : bookmarks) {
        const QString page = PageText(bookmark.Page, failure);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_TRUE(Squeezed(page).contains(Squeezed(bookmark.Title)))
            << "the bookmark \"" << bookmark.Title.toStdString() << "\" leads to page "
            << bookmark.Page << ", which does not hold it";
    }
}

TEST(UserGuide, ContentsGiveEachChaptersPage) {
    QString failure;
    const QString first = PageText(1, failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString layout = QString::fromUtf8(
        Read(QStringLiteral("pdftotext"),
             {QStringLiteral("-layout"), QStringLiteral("-f"), QStringLiteral("1"),
              QStringLiteral("-l"), QStringLiteral("2"), Guide, QStringLiteral("-")},
             failure));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    static const QRegularExpression entry(
        QStringLiteral(R"RE(^\s*(\d+)\. (\S.*\S)\s{2,}(\d+)\s*$)RE"),
        QRegularExpression::MultilineOption);
    std::map<int, std::pair<QString, int>> entries;
    for (auto it = entry.globalMatch(layout); it.hasNext();) {
        const auto match = it.next();
        entries[match.captured(1).toInt()] = {match.captured(2), match.captured(3).toInt()};
    }
    static const QRegularExpression chapter(QStringLiteral("^## (\\d+)\\. "),
                                            QRegularExpression::MultilineOption);
    int chapters = 0;
    for (auto it = chapter.globalMatch(MarkdownGuide()); it.hasNext(); it.next())
        ++chapters;
    ASSERT_GT(chapters, 10);
    ASSERT_EQ(static_cast<int>(entries.size()), chapters)
        << "a line of the Contents has no page number:\n"
        << layout.left(3000).toStdString();
    int previous = 1;
    for (const auto& [number, named] : entries) {
        const auto& [title, page] = named;
        EXPECT_GE(page, previous) << title.toStdString();
        previous = page;
        const QString heading = Squeezed(QStringLiteral("%1. %2").arg(number).arg(title));
        QString text = PageText(page, failure);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        // On the Contents' own page the chapter's name is there once already.
        const qsizetype needed = text == first ? 2 : 1;
        EXPECT_GE(Squeezed(text).count(heading), needed)
            << "the Contents put \"" << title.toStdString() << "\" on page " << page;
    }
}

struct TBox {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    QString Text;
};

// Every word of every page with its box, in points from the page's top left.
QList<QList<TBox>> PageWords(QString& failure) {
    const QString xhtml =
        QString::fromUtf8(Read(QStringLiteral("pdftotext"),
                               {QStringLiteral("-bbox"), Guide, QStringLiteral("-")}, failure));
    static const QRegularExpression item(QStringLiteral(
        R"RE(<page |<word xMin="([0-9.-]+)" yMin="([0-9.-]+)" xMax="([0-9.-]+)" yMax="([0-9.-]+)">([^<]*)</word>)RE"));
    QList<QList<TBox>> pages;
    for (auto it = item.globalMatch(xhtml); it.hasNext();) {
        const auto match = it.next();
        if (!match.hasCaptured(1)) {
            pages.append(QList<TBox>());
            continue;
        }
        if (!pages.isEmpty())
            pages.last().append({match.captured(1).toDouble(), match.captured(2).toDouble(),
                                 match.captured(3).toDouble(), match.captured(4).toDouble(),
                                 match.captured(5)});
    }
    return pages;
}

// The line of the page number, from just above it to just below, holds
// the number and the guide's title and nothing of the column: no word, no
// shading of a code block, no picture, no table rule. The pages are
// rendered in grey at one pixel a point and must be white there, outside
// the foot's own words.
TEST(UserGuide, NothingReachesThePageFoot) {
    QString failure;
    const QList<QList<TBox>> words = PageWords(failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_GT(words.size(), 10);
    const QString prefix = QStringLiteral(TELVO_BUILD_DIR "/tests/package/guide-foot");
    Read(QStringLiteral("pdftoppm"),
         {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("72"), Guide, prefix},
         failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QStringList title = QStringLiteral("TELVO Cholesterol Meter - User Guide").split(u' ');
    QStringList marked;
    for (int page = 1; page <= words.size(); ++page) {
        const QList<TBox>& onPage = words[page - 1];
        const auto number = std::find_if(onPage.rbegin(), onPage.rend(), [&](const TBox& box) {
            return box.Text == QString::number(page);
        });
        if (number == onPage.rend()) {
            marked.append(QStringLiteral("page %1: no page number").arg(page));
            continue;
        }
        const double from = number->Top - 4;
        const double to = number->Bottom + 2;
        QList<TBox> foot{*number};
        for (const TBox& box : onPage) {
            const bool onLine = box.Bottom > from && box.Top < to;
            if (!onLine || &box == &*number)
                continue;
            if (title.contains(box.Text) && std::abs(box.Top - number->Top) < 1)
                foot.append(box);
            else
                marked.append(QStringLiteral("page %1: \"%2\" on the page number's line")
                                  .arg(page)
                                  .arg(box.Text));
        }
        QFile picture;
        for (const int width : {1, 2, 3}) {
            picture.setFileName(prefix + u'-' + QString::number(page).rightJustified(width, u'0') +
                                QStringLiteral(".pgm"));
            if (picture.exists())
                break;
        }
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly)) << picture.fileName().toStdString();
        const QByteArray data = picture.readAll();
        picture.close();
        picture.remove();
        // "P5 width height 255", then one byte a pixel.
        const QList<QByteArray> head = data.left(40).simplified().split(' ');
        ASSERT_GE(head.size(), 4);
        const int width = head[1].toInt();
        const int height = head[2].toInt();
        const qsizetype start = data.size() - qsizetype(width) * height;
        int dark = 0;
        for (int y = std::max(0, int(from)); y <= int(to) && y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inWord = std::any_of(foot.begin(), foot.end(), [&](const TBox& box) {
                    return x >= box.Left - 2 && x <= box.Right + 2;
                });
                if (!inWord &&
                    static_cast<unsigned char>(data[start + qsizetype(y) * width + x]) < 250)
                    ++dark;
            }
        if (dark > 0)
            marked.append(QStringLiteral("page %1: %2 pixels painted beside the page number")
                              .arg(page)
                              .arg(dark));
    }
    EXPECT_TRUE(marked.isEmpty()) << marked.join(u'\n').toStdString();
}

// Each command the program takes, with each of its options, is in the
// guide's chapter on the command line.
TEST(UserGuide, DescribesEveryCommand) {
    const QString guide = MarkdownGuide();
    const qsizetype at = guide.indexOf(QStringLiteral(". The command line\n"));
    ASSERT_GE(at, 0) << "the guide has no chapter on the command line";
    const QString chapter = guide.mid(at);
    QStringList missing;
    for (const TCliCommand& command : CliCommands()) {
        if (!chapter.contains(QStringLiteral("telvo ") + command.Name))
            missing.append(command.Name);
        for (const QString& option : command.Options)
            if (!chapter.contains(command.Name) || !chapter.contains(option + u' '))
                missing.append(command.Name + u' ' + option);
    }
    ASSERT_GT(CliCommands().size(), 5u);
    EXPECT_TRUE(missing.isEmpty())
        << "not in the guide: " << missing.join(QStringLiteral(", ")).toStdString();
}

} // namespace

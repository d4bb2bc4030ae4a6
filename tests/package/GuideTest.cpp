// The user guide as built: every word on its page, inside the margins a
// reader sees, read back from the PDF by an independent reader.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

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

} // namespace

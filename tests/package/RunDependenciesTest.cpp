// What ./run installs stays what building and running the program need:
// a test tool that slips into that set makes every user install it, and
// the npm one makes ./run fail without the npm registry.
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

QStringList Packages(const QString& set, QString& failure) {
    QProcess lister;
    lister.start(QStringLiteral("bash"), {QStringLiteral(TELVO_SOURCE_DIR "/scripts/install-deps"),
                                          QStringLiteral("--list"), set});
    if (!lister.waitForFinished(30000) || lister.exitStatus() != QProcess::NormalExit ||
        lister.exitCode() != 0) {
        failure = QStringLiteral("install-deps --list %1 failed: ").arg(set) +
                  QString::fromLocal8Bit(lister.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(lister.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(RunDependencies, HoldNoTestTool) {
    QString failure;
    const QStringList run = Packages(QStringLiteral("run"), failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QStringList test = Packages(QStringLiteral("test"), failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    // The sets are read, not empty: the compiler and the test framework.
    ASSERT_TRUE(run.contains(QStringLiteral("qt6-base-dev"))) << run.join(u' ').toStdString();
    ASSERT_TRUE(test.contains(QStringLiteral("libgtest-dev"))) << test.join(u' ').toStdString();

    // Tools only the tests, the benchmarks and the package use, named here
    // too, so that moving one from the test set to the run set fails as well.
    static const QRegularExpression testTool(QStringLiteral(
        "^(libreoffice.*|nodejs|npm|node-.*|lintian|poppler-utils|xvfb|xauth|libgtest-dev|"
        "libgmock-dev|googletest|libbenchmark-dev|python3.*|clang-format.*|at-spi2-core|dbus|"
        "appstream|dpkg-dev|fakeroot|desktop-file-utils)$"));
    const QSet<QString> testSet(test.begin(), test.end());
    QStringList wrong;
    for (const QString& package : run)
        if (testSet.contains(package) || testTool.match(package).hasMatch())
            wrong.append(package);
    EXPECT_TRUE(wrong.isEmpty()) << "./run would install test tools: "
                                 << wrong.join(u' ').toStdString();
}

} // namespace

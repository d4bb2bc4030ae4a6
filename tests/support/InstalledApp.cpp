/*
 * Copies two built files into a temporary folder, then runs the set-up tool on it. The build
 * folder comes from TELVO_BUILD_DIR, which must be set. A failed step is reported as a test
 * failure.
 */
#include "InstalledApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QString BuildPath(const QString& relative) {
    return qEnvironmentVariable("TELVO_BUILD_DIR") + u'/' + relative;
}

void CopyFromBuild(const TTempAppFolder& app, const QString& built, const QString& target) {
    QFile source(BuildPath(built));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << source.fileName().toStdString();
    app.WriteFile(target, source.readAll());
}

} // namespace

void InstallApplicationFiles(const TTempAppFolder& app) {
    CopyFromBuild(app, QStringLiteral("tools/make-images/Image/VexaLogo.ico"),
                  QStringLiteral("Image/VexaLogo.ico"));
    CopyFromBuild(app, QStringLiteral("data/TELVOTemplate.xlsx"),
                  QStringLiteral("data/TELVOTemplate.xlsx"));
    QProcess setup;
    setup.start(BuildPath(QStringLiteral("tools/setup/telvo-setup")), {app.Dir()});
    // False when the tool cannot start or takes over 30 seconds; the exit code is read after it
    // has ended.
    ASSERT_TRUE(setup.waitForFinished(30000));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
}

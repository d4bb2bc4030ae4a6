/*
 * Lays out a folder around the built program and runs it there as a separate process. The
 * constructor sets Ready only after the files are in place and the set-up tool has succeeded, so a
 * test should check Valid() before it calls Run.
 */
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <unistd.h>

namespace {

// TELVO_BUILD_DIR must be set: there is no fallback, and an empty value gives paths that start at
// the root.
QString BuildPath(const QString& relative) {
    return qEnvironmentVariable("TELVO_BUILD_DIR") + u'/' + relative;
}

} // namespace

// In the build folder: a hard link needs the same file system, and the
// program takes its folder from the path it was started by.
TProgramFolder::TProgramFolder() : Temp(BuildPath(QStringLiteral("program-XXXXXX"))) {
    if (!Temp.isValid())
        return;
    const QString built = BuildPath(QStringLiteral("src/app/telvo"));
    if (::link(QFile::encodeName(built).constData(), QFile::encodeName(Program()).constData()) !=
            0 &&
        !QFile::copy(built, Program()))
        return;
    // The window's picture and the export's template, as ./run lays them out.
    QDir().mkpath(Path(QStringLiteral("Image")));
    QDir().mkpath(Path(QStringLiteral("data")));
    if (!QFile::copy(BuildPath(QStringLiteral("tools/make-images/Image/VexaLogo.ico")),
                     Path(QStringLiteral("Image/VexaLogo.ico"))) ||
        !QFile::copy(BuildPath(QStringLiteral("data/TELVOTemplate.xlsx")),
                     Path(QStringLiteral("data/TELVOTemplate.xlsx"))))
        return;
    QProcess setup;
    setup.start(BuildPath(QStringLiteral("tools/setup/telvo-setup")), {Dir()});
    // The exit code means something only once the process has ended, hence the order.
    Ready = setup.waitForFinished(30000) && setup.exitCode() == 0;
}

// The parent folder must exist already, as QFile does not create it; a file that cannot be opened
// is passed over silently.
void TProgramFolder::WriteFile(const QString& relative, const QByteArray& content) const {
    QFile file(Path(relative));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QProcessEnvironment TProgramFolder::WithoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    return environment;
}

// Status stays -1 when the program does not start, runs out of time or crashes; otherwise it is
// the exit code.
TProgramFolder::TResult TProgramFolder::Run(const QStringList& arguments, const QByteArray& input,
                                            int timeoutMs) const {
    TResult result;
    QProcess process;
    process.setProcessEnvironment(WithoutDisplay());
    process.setWorkingDirectory(Dir());
    process.start(Program(), arguments);
    if (!process.waitForStarted(10000))
        return result;
    process.write(input);
    // Closing the channel lets a program that reads its input to the end finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to end before `process` is destroyed; its output is not
        // returned.
        process.waitForFinished(5000);
        return result;
    }
    result.Out = process.readAllStandardOutput();
    result.Err = process.readAllStandardError();
    result.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A tool the package's tests run (cpack, dpkg, appstreamcli...), its output
// and error together.
struct TRun {
    int ExitCode = -1;
    QString Out;
};

inline TRun RunTool(const QString& program, const QStringList& args, int timeoutMs = 300000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    TRun run;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        run.Out = QStringLiteral("timed out: ") + program;
        return run;
    }
    run.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.Out = QString::fromLocal8Bit(p.readAll());
    return run;
}

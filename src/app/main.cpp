/*
 * Runs a command line on a QCoreApplication bound to the standard streams, or else the windowed
 * program on a TApplication, and returns that run's exit code.
 */
#include "Application.h"
#include "CommandLine.h"
#include "DialogService.h"
#include "QtDialogService.h"
#include "TApplication.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

int main(int argc, char* argv[]) {
    // A command runs without a window, so without a display too.
    if (WantsCommandLine(argc, argv)) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return ExitFailure;
        return RunCommandLine(QCoreApplication::arguments(), out, err, in);
    }
    TApplication app(argc, argv);
    TQtDialogService dialogs;
    // The service is a local passed by address; it stays alive until RunApplication has returned.
    SetDialogService(&dialogs);
    return RunApplication(app);
}

#include "Application.h"
#include "CommandLine.h"
#include "DialogService.h"
#include "QtDialogService.h"
#include "TApplication.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <unistd.h>

int main(int argc, char* argv[]) {
    // A command runs without a window, so without a display too.
    if (WantsCommandLine(argc, argv)) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        // Standard input carries passphrases: read from the descriptor
        // itself, unbuffered, so that no stdio or Qt buffer keeps a copy
        // after the one the command wipes.
        QFile in;
        if (!in.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered))
            return ExitFailure;
        return RunCommandLine(QCoreApplication::arguments(), out, err, in);
    }
    TApplication app(argc, argv);
    TQtDialogService dialogs;
    SetDialogService(&dialogs);
    return RunApplication(app);
}

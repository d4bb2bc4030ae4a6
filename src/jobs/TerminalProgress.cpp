#include "TerminalProgress.h"

#include <unistd.h>

TTerminalProgress::TTerminalProgress(std::FILE* stream)
    : Enabled(::isatty(::fileno(stream)) == 1), Stream(stream) {}

void TTerminalProgress::JobStarted(const TJobStatus&) {}

void TTerminalProgress::ShowProgress(const TJobStatus& status) {
    if (!Enabled)
        return;
    QString line = status.Title;
    if (!status.Step.isEmpty())
        line += QStringLiteral(": ") + status.Step;
    line += QStringLiteral(" - ") + ProgressText(status);
    if (status.Total > 0)
        line += QStringLiteral(" (%1 %)").arg(status.Done * 100 / status.Total);
    // Back to the line's start and cleared, so a shorter line leaves
    // nothing of the longer one before it.
    std::fprintf(Stream, "\r\033[K%s", line.toLocal8Bit().constData());
    std::fflush(Stream);
    LineShown = true;
}

void TTerminalProgress::JobEnded() {
    if (Enabled && LineShown) {
        std::fprintf(Stream, "\r\033[K");
        std::fflush(Stream);
    }
    LineShown = false;
}

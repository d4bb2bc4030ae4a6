#pragma once

#include "JobRunner.h"

#include <cstdio>

// The command line's view of a job: one line on standard error, written
// over as the figures move, and only when standard error is a terminal
// (a script reading it gets the command's own lines alone).
class TTerminalProgress : public TJobProgressView {
public:
    explicit TTerminalProgress(std::FILE* stream = stderr);
    // Whether anything is written; a test sets it.
    bool Enabled = false;

    void JobStarted(const TJobStatus& status) override;
    void ShowProgress(const TJobStatus& status) override;
    void JobEnded() override;

private:
    std::FILE* Stream;
    bool LineShown = false;
};

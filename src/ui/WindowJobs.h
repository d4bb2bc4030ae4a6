#pragma once

#include "JobRunner.h"

#include <functional>

class QWidget;

// The window's jobs: one runner for every command of the program's windows,
// so that two of them never race, with the progress dialog as its view and
// the open database as where each job opens its own connection.
TJobRunner& WindowJobs();
// The window the progress dialog is modal to; the application's active
// window until the main window names itself.
void SetJobWindow(QWidget* window);

// Runs the job of a command and tells its end once: a box for a refusal or
// a failure (asking to try again when another program held the database),
// nothing for Cancel, which the user chose. True when the work was done.
bool RunWindowJob(const TJob& job);

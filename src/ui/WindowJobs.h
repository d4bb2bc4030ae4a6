#pragma once

#include "JobRunner.h"

#include <QString>
#include <functional>

class QWidget;
class TSqlConnection;

// The window's jobs: one runner for every command of the program's windows,
// so that two of them never race, with the progress dialog as its view and
// the open database as where each job opens its own connection.
TJobRunner& WindowJobs();
// The window the progress dialog is modal to; the application's active
// window until the main window names itself.
void SetJobWindow(QWidget* window);

// Where a job opens its own connection to the database `connection` has
// open: the same file, with the key of its data folder. None when it is
// not open.
std::shared_ptr<const TJobDatabase> JobDatabaseOf(const TSqlConnection* connection);

// A job of a command with the work still to set: on a connection of its
// own to the database `connection` has open, or, with none, the one the
// window has open.
TJob JobOn(const TSqlConnection* connection, const QString& title, TJobUnit unit,
           TJobEffect effect = TJobEffect::ReadsDatabase);

// Whether a command's job could start now; when not, says why in a box.
// Asked before the command's questions, so nobody answers them in vain.
bool JobCanStart();

// Runs the job of a command and tells its end once: a box for a refusal or
// a failure (asking to try again when another program held the database),
// nothing for Cancel, which the user chose. `failed`, when given, says
// what did not happen, before the reason. True when the work was done.
bool RunWindowJob(const TJob& job, const QString& failed = {});

#pragma once

#include "JobRunner.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class QIODevice;
class QTextStream;
class TSqlConnection;
struct TCliRun;

// What the commands share: their jobs, the data folder and how they take
// the database beside the window or another command.

// A command's long work runs as the window runs it, as a job beside this
// thread: its figures on standard error when that is a terminal, and Ctrl+C
// cancels it. A failure or a cancel is raised as the command's one line.
void RunJob(const QString& title, TJobUnit unit, std::function<void(TJobContext&)> work);

QString DataFolder();
QByteArray DatabaseKey();
// Raises when the data folder holds no database.
void RequireDatabase();
QString LockFile();
// Why the data cannot be taken for writing, when the reason is one of
// those the user can act on: the window has them, another command has
// them, or the data folder (or the database in it) cannot be written.
// Empty otherwise.
QString RefusalReason();
// Opened as the window opens it (and brought up to date) when nothing else
// has it open; beside the window or another command otherwise, or read
// only where the data folder cannot be written.
void OpenForReading(TSqlConnection& connection);
// Opened only when nothing else holds it: a command that adds to the
// history never writes behind the window's back.
void OpenForWriting(TSqlConnection& connection);

// Where a command writes its FILE argument: that file (with the extension
// added when it has none), or for "-" a temporary file that goes to
// standard output once it is whole, so a failure or a cancel writes
// nothing there either.
class TCommandOutput {
public:
    TCommandOutput(const QString& argument, const QString& extension);
    QString File() const { return Path; }
    // How the command's messages name it.
    QString Name() const { return Shown; }
    // Copies the finished temporary file to `out`; nothing for a file.
    void Deliver(QTextStream& out) const;

private:
    std::unique_ptr<QTemporaryDir> Temporary;
    QString Path;
    QString Shown;
};

// Where a command reads its FILE argument: that file, or for "-" a copy of
// standard input in a temporary file (the import reads it twice). Raises
// with the reason when it cannot be read.
class TCommandInput {
public:
    TCommandInput(const QString& argument, QIODevice& in);
    QString File() const { return Path; }
    QString Name() const { return Shown; }

private:
    std::unique_ptr<QTemporaryDir> Temporary;
    QString Path;
    QString Shown;
};

// The commands of CliDownload.cpp.
int ListPorts(TCliRun& run);
int ListPeople(TCliRun& run);
int Download(TCliRun& run);

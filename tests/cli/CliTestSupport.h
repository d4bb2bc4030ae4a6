#pragma once

#include "CommandLine.h"
#include "StoreTestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

// The command line run in this process against a data folder of its own,
// as a script runs it: its status and what it wrote on each stream.

inline const QByteArray Passphrase = "a long passphrase";

struct TRun {
    int Status = -1;
    QString Out;
    QString Err;
};

// Runs `arguments` (without the program) over `commands`, with `input` as
// standard input.
TRun RunCommands(const std::vector<TCliCommand>& commands, const QStringList& arguments,
                 const QByteArray& input = Passphrase + '\n');

class CommandLine : public testing::Test {
protected:
    void SetUp() override;
    TRun Run(const QStringList& arguments, const QByteArray& input = Passphrase + '\n') const {
        return RunCommands(CliCommands(), arguments, input);
    }
    QString Path(const char* name) const { return Folder.App.Path(QLatin1String(name)); }
    QByteArray Database() const;
    TStoreFolder Folder;
};

// One line, ending in a line feed, and nothing on standard output.
void ExpectOneLineOfFailure(const TRun& run, int status, const char* says);

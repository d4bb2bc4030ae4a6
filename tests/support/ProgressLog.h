#pragma once

#include "Progress.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

// A long piece of work's progress as a test sees it: every call noted, and
// the work asked to stop at call `StopAt` (from 1; 0: never).
class TProgressLog {
public:
    struct TCall {
        qint64 Done = 0;
        qint64 Total = 0;
    };

    explicit TProgressLog(int stopAt = 0) : StopAt(stopAt) {}

    TProgress Progress() {
        return [this](qint64 done, qint64 total) {
            Calls.push_back({done, total});
            return StopAt == 0 || static_cast<int>(Calls.size()) < StopAt;
        };
    }
    int Count() const { return static_cast<int>(Calls.size()); }

    // Done never goes back nor past a total that is known, and the last
    // call tells all of the work: `total` of `total`.
    void ExpectSteadyTo(qint64 total) const {
        ASSERT_FALSE(Calls.empty());
        for (std::size_t i = 0; i < Calls.size(); ++i) {
            SCOPED_TRACE(testing::Message()
                         << "call " << i + 1 << ": " << Calls[i].Done << " of " << Calls[i].Total);
            EXPECT_GE(Calls[i].Done, 0);
            if (Calls[i].Total > 0) {
                EXPECT_LE(Calls[i].Done, Calls[i].Total);
            }
            if (i > 0) {
                EXPECT_GE(Calls[i].Done, Calls[i - 1].Done);
            }
        }
        EXPECT_EQ(Calls.back().Done, total);
        EXPECT_EQ(Calls.back().Total, total);
    }

    std::vector<TCall> Calls;

private:
    int StopAt;
};

// The calls to stop a piece of work at, of the `calls` it makes when let
// run: the first, one in the middle and the last.
inline std::vector<int> StopPoints(int calls) {
    std::vector<int> points{1};
    if (calls > 2)
        points.push_back((calls + 1) / 2);
    if (calls > 1)
        points.push_back(calls);
    return points;
}

// Every file of a folder, hidden ones too, with its size and a digest of
// its bytes: what a stopped piece of work must leave as it found it,
// temporary files included. Kept as standard strings, so that a failure
// prints names and digests rather than a database's bytes.
inline std::map<std::string, std::string> FolderFiles(const QString& folder) {
    std::map<std::string, std::string> files;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System)) {
        QFile file(dir.filePath(name));
        std::string state = "unreadable";
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            state =
                std::to_string(bytes.size()) + " bytes, " +
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
        }
        files.emplace(name.toStdString(), state);
    }
    return files;
}

#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A portable folder that holds the built program itself (a hard link, or a
// copy where the file system refuses one) and a new database made by the
// set-up tool: the real executable, run as a user's script runs it, with
// every path of its own inside the folder.
class TProgramFolder {
public:
    TProgramFolder();

    bool Valid() const { return Ready; }
    QString Dir() const { return Temp.path(); }
    QString Program() const { return Dir() + QStringLiteral("/telvo"); }
    QString Path(const QString& relative) const { return Dir() + u'/' + relative; }
    void WriteFile(const QString& relative, const QByteArray& content) const;

    struct TResult {
        int Status = -1;
        QByteArray Out;
        QByteArray Err;
    };
    // Runs the program in its folder, with `input` as standard input and
    // no display.
    TResult Run(const QStringList& arguments, const QByteArray& input = {},
                int timeoutMs = 60000) const;
    // The environment it runs in: no display of any kind.
    static QProcessEnvironment WithoutDisplay();

private:
    QTemporaryDir Temp;
    bool Ready = false;
};

#pragma once

#include <QByteArray>
#include <QString>

// A folder nobody may write in, the superuser included: a read-only bind
// mount of the folder over itself where we may mount, else its permission
// bits (which only bind other users). Failure() says why it could not be
// made; the folder is put back at the end.
class TReadOnlyFolder {
public:
    explicit TReadOnlyFolder(const QString& folder);
    ~TReadOnlyFolder();
    TReadOnlyFolder(const TReadOnlyFolder&) = delete;
    TReadOnlyFolder& operator=(const TReadOnlyFolder&) = delete;
    QString Failure() const { return Why; }

private:
    QByteArray Path;
    QString Why;
    bool Mounted = false;
    bool Chmodded = false;
};

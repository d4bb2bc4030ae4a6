#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A small shell script the program under test starts in place of a real
// tool (a viewer, the program itself for the completion), runnable by its
// owner alone.
inline bool WriteScript(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

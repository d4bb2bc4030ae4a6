#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "QtPrinters.h"

// A throw-away application folder: the executable path points into it, so
// every path of the system (settings file, data root, language folders)
// lands inside it.
class TTempAppFolder {
public:
    explicit TTempAppFolder(bool withDataFolder = true);
    ~TTempAppFolder();

    QString Dir() const; // without a trailing "/"
    QString Path(const QString& relative) const;
    void WriteFile(const QString& relative, const QByteArray& content) const;
    QByteArray ReadFile(const QString& relative) const;

private:
    QTemporaryDir Temp;
};

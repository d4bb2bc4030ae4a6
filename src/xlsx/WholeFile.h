#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` to `path` whole or not at all: a temporary file in the
// same folder takes every byte, reaches the disk and is closed, each step
// checked, and only then is renamed over `path`. On failure the temporary
// file is removed and a file already at `path` is left exactly as it was.
// Returns why it failed; empty on success.
QString WriteWholeFile(const QString& path, const QByteArray& bytes);

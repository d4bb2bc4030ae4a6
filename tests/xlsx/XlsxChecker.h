#pragma once

// Test-side tools that look at workbook files without the engine: libzip
// and pugixml directly, so a fault in the engine's own reader cannot hide a
// fault in what it writes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>

// Every part of a zip file by name; empty when it is not a readable zip.
std::map<QString, QByteArray> ReadZipParts(const QString& path);
// A zip file of the given parts (in name order).
QByteArray MakeZip(const std::map<QString, QByteArray>& parts);

// The rules a spreadsheet program checks before it offers a repair: every
// part has a content type and every relationship a target; XML parts are
// well-formed and carry no characters XML forbids; rows and cells are in
// reference order, their references agree, the dimension covers the cells; style indexes exist;
// shared-string indexes exist and the table's counts are right. Returns the problems found; empty
// for a sound file.
QStringList CheckWorkbookFile(const QString& path);

// The `count` attribute of styles.xml's cellXfs; -1 when missing.
int CellFormatCount(const QString& path);

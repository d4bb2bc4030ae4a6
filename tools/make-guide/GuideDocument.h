#pragma once

#include <QString>
#include <QStringList>

class QTextDocument;

// The guide's Markdown read into a document as it is printed: body and code
// fonts, ruled tables, shaded code blocks and pictures narrowed to the text
// column. Pictures are looked for in each of pictureFolders in turn, the
// folder of the guide last. False, with failure set, when the guide cannot
// be read or names a picture that is nowhere.
bool ReadGuide(QTextDocument& document, const QString& source, const QStringList& pictureFolders,
               double columnMillimetres, QString& failure);

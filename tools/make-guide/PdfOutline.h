#pragma once

#include <QString>
#include <vector>

// One bookmark of a PDF's outline: Level 1 for a chapter, 2 for a section
// of the chapter before it; Page from 0; Top in PDF points from the page's
// top edge.
struct TOutlineEntry {
    QString Title;
    int Level = 1;
    int Page = 0;
    double Top = 0;
};

// Adds the bookmarks to the PDF file as an incremental update (new objects,
// a new catalog and a cross-reference section appended; nothing before them
// changes), and asks a reader to show them when it opens the file. Qt's PDF
// writer has no outline of its own. Reads the classic cross-reference table
// and flat page tree that writer makes. False, with failure set, when the
// file is not such a PDF or an entry names a page it lacks.
bool AddPdfOutline(const QString& file, const std::vector<TOutlineEntry>& entries,
                   QString& failure);

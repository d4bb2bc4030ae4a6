#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// The programs a Linux desktop offers for a kind of file, as its desktop
// entries declare them (applications/ of the XDG data folders): the same
// entries xdg-open and the file managers choose from.
struct TDocumentViewer {
    QString Id;   // the entry's file name, "org.gnome.Evince.desktop"
    QString Name; // as the menu shows it
    QString Exec; // the entry's command line, with its field codes
    QString Path; // the entry file itself (the %k field code)
};

// Every application entry whose MimeType lists mimeType: the user's data
// folder first, then the system's in the order of XDG_DATA_DIRS. An id is
// taken from the first folder that has it, so a user's hidden copy hides
// the system's entry.
std::vector<TDocumentViewer> ViewersFor(const QString& mimeType);

// The program and its arguments that open `file` with the viewer: the Exec
// line split as the desktop entry format quotes it, its field codes filled
// (the file appended when the line has none).
QStringList ViewerCommand(const TDocumentViewer& viewer, const QString& file);

enum class TOpenDocument {
    Opened,   // handed to the desktop's opener or to a viewer
    NoViewer, // no installed program declares the kind of file
    Failed,   // viewers exist, but neither the desktop nor the first one started
};

// Opens a local file as the user's desktop would. Without a viewer, the
// desktop's opener would start and find nothing to show, and say so to no
// one: that case is told apart before anything starts. Without an opener
// (xdg-open is missing on a minimal system) the first viewer is started
// itself.
TOpenDocument OpenDocument(const QString& file, const QString& mimeType);

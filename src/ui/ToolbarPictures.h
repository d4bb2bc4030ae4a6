#pragma once

#include <QIcon>
#include <QPixmap>

// The toolbar's pictures, drawn here rather than shipped: each command has
// a picture laid out in 32 x 32 units and a greyed one for its disabled
// state. The icons draw them at the size and density each screen asks for.
enum class TToolbarPicture { Download, ClearData, ExportExcel, Exit };

constexpr int ToolbarPictureSize = 32;

class QPainter;
// Draws the picture into a 32 x 32 unit box at the painter's origin.
void DrawToolbarPicture(QPainter& p, TToolbarPicture picture, bool disabled);
QIcon ToolbarIcon(TToolbarPicture picture);

// The window's built-in icon, used until the icon file is loaded.
QIcon BuiltInWindowIcon();

// No window icon comes near this; a larger file named as one would cost
// seconds and gigabytes before the picture reader refused it.
inline constexpr qint64 MaxPictureFileBytes = 16 * 1024 * 1024;

// Loads the icon file the settings name, every size it holds. Only a
// regular file up to MaxPictureFileBytes is read: a FIFO or device named
// there would hold the start up for ever, a huge file would fill memory.
// False with the reason ("File not found", "File too large", ...) otherwise.
bool LoadIconFile(const QString& path, QIcon& icon, QString& reason);

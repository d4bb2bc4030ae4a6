#pragma once

#include <QString>
#include <functional>

// Where one start of the program keeps its files.
//
// Portable: the executable's folder holds everything (settings file,
// pictures, template, language folders, user guide, VEXADATA).
//
// Installed: the executable sits in a folder its user cannot write (such as
// /usr/bin), or in a bin folder beside share/telvo. The read-only files are
// then in <executable folder>/../share/telvo, the data root in
// $XDG_DATA_HOME/telvo/VEXADATA and the settings file in
// $XDG_CONFIG_HOME/telvo/TELVO.INI (by default ~/.local/share and
// ~/.config), so every user has a database of their own.
struct TAppLayout {
    bool Installed = false;
    QString AppPath;      // the executable's folder, ending in "/"
    QString ResourcePath; // the read-only files' folder, ending in "/"
    QString DataRoot;     // without a trailing "/"
    QString SettingsFile;
};

// Whether the folder can be written by this process; access(2) unless a
// test installs another answer (nullptr restores it).
using TFolderWritableProbe = std::function<bool(const QString& folder)>;
void SetFolderWritableProbe(TFolderWritableProbe probe);

// The layout for an executable at that path, from the file system and the
// environment as they are now. Changes nothing.
TAppLayout AppLayoutFor(const QString& executablePath);

// $XDG_DATA_HOME and $XDG_CONFIG_HOME, or their defaults when unset, empty
// or not absolute.
QString XdgDataHome();
QString XdgConfigHome();

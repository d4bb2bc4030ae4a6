#pragma once

#include <QString>

// A file-save dialog as the export drives it: filter, title and proposed
// name in, the chosen name out. The application shows a real dialog; tests
// answer from a script.
class TSaveDialog {
public:
    virtual ~TSaveDialog() = default;
    QString Filter;
    QString Title;
    QString FileName;
    // True when the user chose a name (then in FileName), false on cancel.
    virtual bool Execute() = 0;
};

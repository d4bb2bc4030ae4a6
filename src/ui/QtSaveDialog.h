#pragma once

#include "SaveDialog.h"

#include <QString>

class QWidget;

// The save dialog the user sees: a modal QFileDialog (Qt's own, the same on
// every desktop). It returns the name exactly as chosen: it adds no
// extension and asks nothing about replacing a file, since the export
// does both itself. It opens where the previous choice was made.
class TQtSaveDialog final : public TSaveDialog {
public:
    // `parent` owns the dialog while it shows; the active window when null.
    explicit TQtSaveDialog(QWidget* parent = nullptr);

    bool Execute() override;

private:
    QWidget* Parent;
    QString LastFolder;
};

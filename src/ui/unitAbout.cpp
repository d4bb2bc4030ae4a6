#include "unitAbout.h"

TFrmAbout* FrmAbout = nullptr;

TFrmAbout::TFrmAbout(QWidget* parent) : QDialog(parent) {
    FrmAbout = this;
    setWindowTitle(QStringLiteral("About..."));
}

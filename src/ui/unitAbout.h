#pragma once

#include <QDialog>

// The About box: created hidden at start-up, shown on request.
class TFrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAbout(QWidget* parent = nullptr);
};

extern TFrmAbout* FrmAbout;

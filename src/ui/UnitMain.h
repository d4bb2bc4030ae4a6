#pragma once

#include <QMainWindow>

class TWindowBeacon;

// The main window. It owns the meter component, lists the results and
// carries every command of the application.
class TFrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrmMain(QWidget* parent = nullptr);
    ~TFrmMain() override;

    void FormCreate();
    void FormShow();
    void ApplyAppearance();
    void FormCloseQuery(bool& canClose);
    void FormClose();

    bool Downloading = false;

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnActivateRequested();
    TWindowBeacon* Beacon = nullptr;
    bool Shown = false;
};

extern TFrmMain* FrmMain;

#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// The About box: created hidden at start-up, shown modally on request.
class TFrmAbout : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 453;
    static constexpr int ClientHeight = 301;
    static constexpr QSize LogoSize{210, 70};

    explicit TFrmAbout(QWidget* parent = nullptr);

    void FormCreate();
    void ShowVersion();
    void btnOKClick();

    QFrame* Panel1 = nullptr;
    QLabel* ImgLogo = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblWarning = nullptr;
    QLabel* lblCompany = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// The logo of the About box, drawn by the program with the pixels of a
// screen of the given scale.
QPixmap DrawAboutLogo(qreal devicePixelRatio = 1);

extern TFrmAbout* FrmAbout;

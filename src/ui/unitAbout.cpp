/*
 * Builds the About box in code, with fixed pixel positions in a window of fixed size, and draws
 * its logo for the scale of the screen. The constructor makes the widgets first and runs
 * FormCreate last, because that works on labels which must exist by then. FormCreate hands
 * ShowVersion to FollowLanguage instead of calling it directly. showEvent draws the logo again if
 * the screen's scale differs from the one it was drawn for.
 */
#include "unitAbout.h"
#include "TrTexts.h"

#include "VexaDrop.h"

#include "Settings.h"
#include "StartUp.h"
#include "Translation.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QtMath>
#include <algorithm>

TFrmAbout* FrmAbout = nullptr;

namespace {

const QColor Background(240, 251, 255);
const QColor TextBlue(0, 0, 255);
const QColor ButtonFace(0xf0, 0xf0, 0xf0);

// Sizes are in pixels, not points, so the text keeps to the fixed label rectangles whatever the
// screen's DPI. The families are tried in order, and the style hint asks for some other sans serif
// when none of them is installed.
QFont PixelFont(int pixels, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The label belongs to parent and is deleted with it. Its text is taken as plain, so a title or
// translation containing markup characters shows them as written.
QLabel* MakeLabel(QWidget* parent, const char* name, QRect geometry, int pixels, bool bold,
                  const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setFont(PixelFont(pixels, bold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, TextBlue);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QPixmap DrawAboutLogo(qreal devicePixelRatio) {
    // Drawn with as many pixels as the screen shows, so it stays sharp
    // when the desktop is scaled.
    const qreal scale = std::max<qreal>(1, devicePixelRatio);
    // Rounded up so that a fractional scale cuts nothing off: at 1.25 the 210 by 70 logo takes 263
    // by 88 pixels.
    QPixmap pixmap(QSize(qCeil(TFrmAbout::LogoSize.width() * scale),
                         qCeil(TFrmAbout::LogoSize.height() * scale)));
    // Set before the painter opens, the ratio makes the coordinates below logical ones, which stay
    // within 210 by 70 at any scale.
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // A drop with a cross, then the maker's name.
    DrawVexaDrop(p, QRectF(10, 6, 40, 56));

    QFont name(QStringLiteral("Arial"));
    name.setStyleHint(QFont::SansSerif);
    name.setPixelSize(34);
    name.setBold(true);
    p.setFont(name);
    p.setPen(QColor(15, 70, 150));
    p.drawText(QRect(58, 4, 150, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VEXA"));
    QFont tag = name;
    tag.setPixelSize(12);
    tag.setBold(false);
    p.setFont(tag);
    p.setPen(QColor(90, 90, 110));
    p.drawText(QRect(60, 46, 148, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("MEDICAL"));
    return pixmap;
}

TFrmAbout::TFrmAbout(QWidget* parent) : QDialog(parent) {
    FrmAbout = this;
    setObjectName(QStringLiteral("FrmAbout"));
    SetTrTitle(this, "About...");
    setFixedSize(ClientWidth, ClientHeight);
    // CustomizeWindowHint turns off the default window decorations, leaving the title and the
    // close box that are named here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFont(PixelFont(24, true));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Background);
    palette.setColor(QPalette::WindowText, TextBlue);
    setPalette(palette);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 433, 241);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);

    ImgLogo = new QLabel(Panel1);
    ImgLogo->setObjectName(QStringLiteral("ImgLogo"));
    ImgLogo->setGeometry(8, 8, 209, 81);
    ImgLogo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ImgLogo->setScaledContents(false);
    ImgLogo->setPixmap(DrawAboutLogo(devicePixelRatioF()));

    lblTitle = MakeLabel(Panel1, "lblTitle", QRect(224, 8, 202, 76), 19, true, QString());
    lblTitle->setWordWrap(true);
    lblTitle->setAutoFillBackground(true);
    // Starting from the label's own palette keeps the blue text that MakeLabel set; a fresh
    // palette would lose it.
    lblTitle->setPalette([&] {
        QPalette p = lblTitle->palette();
        p.setColor(QPalette::Window, Qt::white);
        return p;
    }());
    lblVersion = MakeLabel(Panel1, "lblVersion", QRect(224, 88, 49, 16), 13, false,
                           QStringLiteral("Version:"));
    lblWarning = MakeLabel(Panel1, "lblWarning", QRect(15, 120, 402, 65), 13, false, QString());
    lblWarning->setWordWrap(true);
    lblCompany = MakeLabel(Panel1, "lblCompany", QRect(15, 192, 265, 16), 13, false,
                           QStringLiteral("VEXA Medical Inc."));

    btnOK = new QPushButton(this);
    SetTrText(btnOK, "Close");
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(360, 261, 79, 28);
    btnOK->setFont(PixelFont(11));
    // Black on a light face of its own: on a dark desktop the palette's
    // face would swallow the black text.
    QPalette black = btnOK->palette();
    black.setColor(QPalette::ButtonText, Qt::black);
    black.setColor(QPalette::Button, ButtonFace);
    btnOK->setPalette(black);
    // With this off the dialog has no default button, so Enter does not press Close; Space does
    // while the button has the focus.
    btnOK->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

    RunProtected([this] { FormCreate(); });
}

void TFrmAbout::FormCreate() {
    // The title is read only when FormCreate runs, so GlobalOption.AboutTitle has to be filled in
    // before the box is made.
    lblTitle->setText(TranslateText(GlobalOption.AboutTitle));
    FollowLanguage(lblVersion, [this] { ShowVersion(); });
}

void TFrmAbout::ShowVersion() {
    // Only the word before the colon is translated; the number follows it without a space. A
    // longer word makes the text wider than the 49 pixels the label was created with.
    lblVersion->setText(TranslateText(QStringLiteral("VERSION")) + QStringLiteral(":") +
                        QStringLiteral("1") + QStringLiteral(".") + QStringLiteral("0") +
                        QStringLiteral(".") + QStringLiteral("0") + QStringLiteral("(") +
                        QStringLiteral("20140107") + QStringLiteral(")"));
    // The version label sizes itself to its text.
    lblVersion->adjustSize();
}

void TFrmAbout::btnOKClick() {
    // Hides the box and ends a running exec(); the object stays for the next showing.
    accept();
}

void TFrmAbout::showEvent(QShowEvent* event) {
    // The screen it shows on may be scaled otherwise than the one it was
    // made on.
    if (!qFuzzyCompare(ImgLogo->pixmap().devicePixelRatio(), devicePixelRatioF()))
        ImgLogo->setPixmap(DrawAboutLogo(devicePixelRatioF()));
    QDialog::showEvent(event);
}

void TFrmAbout::keyPressEvent(QKeyEvent* event) {
    // Escape does not close this box; only "Close" and the close box do.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would call reject() here and hide the box. Accepting the event
        // also keeps the key from going on to a parent.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

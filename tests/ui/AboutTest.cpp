/*
 * Checks the About dialog against fixed texts, positions and fonts, then how it takes its title
 * and how it closes. Settings are written and loaded before the dialog is built, because the title
 * is read at construction.
 */
#include "UiFixture.h"
#include "unitAbout.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

class AboutBox : public TUiFixture {};

TEST_F(AboutBox, TextsAndGeometry) {
    App.WriteFile(QStringLiteral("TELVO.INI"), "[APPEARANCE]\nTitle=Cholesterol Meter TELVO\n");
    LoadSettings();
    TFrmAbout about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About..."));
    EXPECT_EQ(about.size(), QSize(453, 301));
    EXPECT_EQ(about.lblTitle->text(), QStringLiteral("Cholesterol Meter TELVO"));
    EXPECT_EQ(about.lblVersion->text(), QStringLiteral("VERSION:1.0.0(20140107)"));
    EXPECT_EQ(about.lblCompany->text(), QStringLiteral("VEXA Medical Inc."));
    EXPECT_EQ(about.lblWarning->text(), QString());
    EXPECT_EQ(about.btnOK->text(), QStringLiteral("Close"));

    // Each rectangle is relative to the widget's own parent, as geometry() reports it.
    const struct {
        QWidget* widget;
        QRect geometry;
    } placed[] = {{about.Panel1, {8, 8, 433, 241}},       {about.ImgLogo, {8, 8, 209, 81}},
                  {about.lblTitle, {224, 8, 202, 76}},    {about.lblWarning, {15, 120, 402, 65}},
                  {about.lblCompany, {15, 192, 265, 16}}, {about.btnOK, {360, 261, 79, 28}}};
    for (const auto& p : placed)
        EXPECT_EQ(p.widget->geometry(), p.geometry) << p.widget->objectName().toStdString();
    EXPECT_EQ(about.lblVersion->pos(), QPoint(224, 88));
    // The picture is compared in device-independent pixels, so the screen's scale does not matter.
    // It is 210 wide in a label of 209.
    EXPECT_EQ(about.ImgLogo->pixmap().deviceIndependentSize(), QSizeF(210, 70));
    EXPECT_EQ(about.lblTitle->font().pixelSize(), 19);
    EXPECT_TRUE(about.lblTitle->font().bold());
    EXPECT_TRUE(about.lblTitle->wordWrap());
}

TEST_F(AboutBox, TitleIsTakenAtCreation) {
    TFrmAbout about;
    App.WriteFile(QStringLiteral("TELVO.INI"), "[APPEARANCE]\nTitle=Changed Later\n");
    LoadSettings();
    // The dialog was built before the new title was loaded, so it still shows the default one.
    EXPECT_EQ(about.lblTitle->text(), QStringLiteral("VEXA Health Desk"));
}

TEST_F(AboutBox, EscapeLeavesItOpenAndCloseEndsIt) {
    TFrmAbout about;
    int result = -1;
    // exec() blocks, so the steps are queued first and run inside its event loop. If the click did
    // not end the dialog, exec() would not return.
    QTimer::singleShot(0, &about, [&] {
        QTest::keyClick(&about, Qt::Key_Escape);
        EXPECT_TRUE(about.isVisible());
        about.btnOK->click();
    });
    result = about.exec();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(result, QDialog::Accepted);

    QTimer::singleShot(0, &about, [&] { about.close(); }); // the close box
    about.exec();
    EXPECT_FALSE(about.isVisible());
}

} // namespace

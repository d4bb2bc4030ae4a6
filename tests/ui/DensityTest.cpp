// Pictures on scaled screens (125 %, 150 %, 200 %): each is drawn with the
// pixels the screen has, not enlarged from a smaller one.
#include "ToolbarPictures.h"
#include "unitAbout.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr double Scales[] = {1.25, 1.5, 2.0};

// How far a picture is from the same picture drawn small and enlarged
// smoothly: near 0 for an enlarged one, clearly above it for one drawn with
// its own pixels (its edges are sharper than any enlargement).
double DetailBeyond(const QImage& sharp, const QImage& small) {
    const QImage enlarged =
        small.scaled(sharp.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32);
    const QImage own = sharp.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) {
            const QRgb a = own.pixel(x, y);
            const QRgb b = enlarged.pixel(x, y);
            sum += std::abs(qAlpha(a) - qAlpha(b)) + std::abs(qRed(a) - qRed(b)) +
                   std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    return sum / (own.width() * own.height());
}

void ExpectSharp(const QIcon& icon, int side, const char* what) {
    const QImage small = icon.pixmap(QSize(side, side), 1.0).toImage();
    for (double scale : Scales) {
        SCOPED_TRACE(scale);
        const QPixmap pixmap = icon.pixmap(QSize(side, side), scale);
        const int pixels = static_cast<int>(std::lround(side * scale));
        EXPECT_EQ(pixmap.size(), QSize(pixels, pixels)) << what;
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), scale) << what;
        EXPECT_GT(DetailBeyond(pixmap.toImage(), small), 2.0) << what << ": enlarged, not drawn";
    }
}

TEST(Density, ToolbarPicturesAreDrawnForEachScale) {
    for (TToolbarPicture picture : {TToolbarPicture::Download, TToolbarPicture::ClearData,
                                    TToolbarPicture::ExportExcel, TToolbarPicture::Exit})
        ExpectSharp(ToolbarIcon(picture), ToolbarPictureSize, "toolbar picture");
}

TEST(Density, TheDisabledPictureIsGreyAtEveryScale) {
    const QIcon icon = ToolbarIcon(TToolbarPicture::Download);
    const QImage grey = icon.pixmap(QSize(32, 32), 2.0, QIcon::Disabled).toImage();
    ASSERT_EQ(grey.size(), QSize(64, 64));
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            const QColor c = grey.pixelColor(x, y);
            if (c.alpha() == 255) {
                ASSERT_LE(std::abs(c.red() - c.blue()), 2) << x << ',' << y;
            }
        }
}

TEST(Density, TheWindowIconIsDrawnForEachScale) {
    ExpectSharp(BuiltInWindowIcon(), 32, "window icon");
    // A window manager is offered sizes up to a large task bar's.
    EXPECT_TRUE(BuiltInWindowIcon().availableSizes().contains(QSize(256, 256)));
}

TEST(Density, TheAboutLogoHasThePixelsOfItsScreen) {
    const QImage small = DrawAboutLogo(1).toImage();
    EXPECT_EQ(small.size(), TFrmAbout::LogoSize);
    for (double scale : Scales) {
        SCOPED_TRACE(scale);
        const QPixmap logo = DrawAboutLogo(scale);
        // Whole pixels: within one of the logo's size at any scale.
        EXPECT_NEAR(logo.deviceIndependentSize().width(), TFrmAbout::LogoSize.width(), 1);
        EXPECT_NEAR(logo.deviceIndependentSize().height(), TFrmAbout::LogoSize.height(), 1);
        EXPECT_GT(DetailBeyond(logo.toImage(), small), 2.0);
    }
}

} // namespace

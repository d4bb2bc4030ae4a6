// The program on a light, a dark and a high-contrast desktop: what it draws
// beyond the palette stays readable on each, and paper stays black on white.
#include "HistoryChart.h"
#include "HistoryGrid.h"
#include "HistoryGridModel.h"
#include "HistoryPage.h"
#include "PaletteColours.h"
#include "ThemePalettes.h"
#include "UiFixture.h"
#include "UnitMain.h"

#include <QApplication>
#include <QChart>
#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScatterSeries>
#include <QStyle>
#include <QTableView>
#include <set>

namespace {

struct TTheme {
    const char* Name;
    QPalette Palette;
    TPaletteKind Kind;
};

std::vector<TTheme> Themes() {
    return {{"light", QApplication::style()->standardPalette(), TPaletteKind::Light},
            {"dark", DarkPalette(), TPaletteKind::Dark},
            {"high contrast", HighContrastPalette(), TPaletteKind::HighContrast}};
}

// A colour laid over another with its alpha, as the chart paints it.
QColor Over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

TEST(Theme, ContrastRatioIsTheGuidelinesOne) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    // A mid grey the guidelines give as 4.54:1 on white.
    EXPECT_NEAR(ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
}

TEST(Theme, EachPaletteIsRecognisedByItsKind) {
    for (const TTheme& theme : Themes())
        EXPECT_EQ(PaletteKindOf(theme.Palette), theme.Kind) << theme.Name;
}

// Every flag colour and every text the chart draws keeps 4.5:1 against the
// chart's ground, inside the target band too, in each palette.
TEST(Theme, FlagsAndTextsKeepTheirContrastInEveryPalette) {
    for (const TTheme& theme : Themes()) {
        const TChartColours c = ChartColours(PaletteKindOf(theme.Palette));
        const QColor band = Over(c.TargetBand, c.Background);
        const std::pair<const char*, QColor> drawn[] = {
            {"HI", c.High},         {"LO", c.Low},
            {"<", c.Below},         {">", c.Above},
            {"control", c.Control}, {"text", c.Text},
            {"target", c.Target},   {"mmol/L", c.Mmol},
            {"mg/dL", c.Mgdl},      {"selection", c.Highlight}};
        for (const auto& [name, colour] : drawn) {
            EXPECT_GE(ContrastRatio(colour, c.Background), 4.5)
                << theme.Name << ": " << name << ' ' << colour.name().toStdString();
            EXPECT_GE(ContrastRatio(colour, band), 4.5)
                << theme.Name << ": " << name << " in the target band";
        }
    }
}

// A dialog's line that says what is wrong reads on the dialog's window.
TEST(Theme, AProblemLineReadsOnEveryPalette) {
    for (const TTheme& theme : Themes())
        EXPECT_GE(
            ContrastRatio(ProblemTextColour(theme.Palette), theme.Palette.color(QPalette::Window)),
            4.5)
            << theme.Name;
}

THistoryRecord Flagged(qint64 id, double day, double value, const char* flag) {
    THistoryRecord r;
    r.Id = id;
    r.TestDateTime = 46023 + day;
    r.Cholesterol = value;
    r.CholesterolUnit = UnitMmolPerL;
    r.CholesterolFlag = QString::fromLatin1(flag);
    r.CholesterolLine = QStringLiteral("Cholesterol: %1").arg(r.CholesterolFlag);
    return r;
}

std::vector<THistoryRecord> EveryFlag() {
    std::vector<THistoryRecord> rows = {Flagged(1, 1, 5.0, ""),   Flagged(2, 2, 0, "HI"),
                                        Flagged(3, 3, 0, "LO"),   Flagged(4, 4, 2.6, "<"),
                                        Flagged(5, 5, 10.3, ">"), Flagged(6, 6, 6.0, "")};
    rows[5].ControlLine = QStringLiteral("Control: 5.3 mmol/L");
    rows[5].Control = 5.3;
    rows[5].ControlUnit = UnitMmolPerL;
    return rows;
}

// On screen the chart takes the palette's colours; each flag keeps a marker
// shape of its own, so none is told by its colour alone.
TEST(Theme, TheChartFollowsThePaletteAndShapesTellTheFlags) {
    for (const TTheme& theme : Themes()) {
        SCOPED_TRACE(theme.Name);
        THistoryChart chart;
        chart.resize(800, 400);
        chart.SetShowControlTests(true);
        chart.SetRecords(EveryFlag());
        chart.setPalette(theme.Palette);
        const TChartColours c = ChartColours(theme.Kind);
        EXPECT_EQ(chart.Chart()->backgroundBrush().color(), c.Background);
        std::set<int> shapes;
        int flagSeries = 0;
        for (QAbstractSeries* s : chart.Chart()->series()) {
            auto* scatter = qobject_cast<QScatterSeries*>(s);
            const QString name = s->name();
            if (!scatter || name.isEmpty() || name.startsWith(QStringLiteral("Cholesterol")))
                continue;
            ++flagSeries;
            shapes.insert(scatter->markerShape());
            const QColor drawn =
                scatter->pen().color().alpha() ? scatter->pen().color() : scatter->color();
            EXPECT_GE(ContrastRatio(drawn, c.Background), 4.5) << name.toStdString();
        }
        EXPECT_EQ(flagSeries, 5);
        EXPECT_EQ(shapes.size(), 5u);
    }
}

// The report's chart is paper: white ground and dark ink however dark the
// screen is.
TEST(Theme, ThePaintedChartStaysBlackOnWhite) {
    THistoryChart chart;
    chart.resize(800, 400);
    chart.SetRecords(EveryFlag());
    chart.setPalette(HighContrastPalette());
    QImage page(1000, 500, QImage::Format_RGB32);
    page.fill(Qt::red);
    QPainter painter(&page);
    chart.PaintChart(painter, QRectF(0, 0, 1000, 500));
    painter.end();
    EXPECT_EQ(page.pixelColor(30, 30), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(500, 250).lightness() > 128, true);
    int dark = 0;
    for (int y = 0; y < page.height(); y += 2)
        for (int x = 0; x < page.width(); x += 2)
            dark += page.pixelColor(x, y).lightness() < 60 ? 1 : 0;
    EXPECT_GT(dark, 50) << "no dark ink: axis texts drawn light";
}

class ThemedWindow : public TUiFixture {
protected:
    void TearDown() override {
        QApplication::setPalette(QApplication::style()->standardPalette());
        TUiFixture::TearDown();
    }
};

// The list's grid on each desktop: the text colour against the ground the
// grid really paints.
TEST_F(ThemedWindow, TheGridTextIsReadableOnEveryDesktop) {
    for (const TTheme& theme : Themes()) {
        SCOPED_TRACE(theme.Name);
        QApplication::setPalette(theme.Palette);
        TFrmMain window;
        window.show();
        QCoreApplication::processEvents();
        QTableView* grid = window.DataGrid();
        const QImage shot = grid->viewport()->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const QColor ground = shot.pixelColor(shot.width() - 3, shot.height() - 3);
        const QColor text = grid->palette().color(QPalette::Text);
        EXPECT_GE(ContrastRatio(text, ground), 4.5)
            << "text " << text.name().toStdString() << " on " << ground.name().toStdString();
        if (theme.Kind == TPaletteKind::Light) {
            EXPECT_EQ(ground, QColor(240, 251, 255));
        }
    }
}

// The History page's line that says its results cannot be read takes the
// problem colour of the palette it is drawn on, as the dialogs' lines do:
// for the palette the page starts with and for one the desktop changes to
// while the page is open. Read from what the label paints.
TEST_F(ThemedWindow, TheHistoryFetchFailureReadsOnEveryDesktop) {
    // The text pixel that stands out most from the ground is the ink itself.
    const auto ink = [](QLabel& label) {
        const QImage shot = label.grab().toImage();
        const QColor ground = label.palette().color(QPalette::Window);
        QColor found = ground;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                if (ContrastRatio(pixel, ground) > ContrastRatio(found, ground))
                    found = pixel;
            }
        return found;
    };
    for (const bool changedWhileOpen : {false, true}) {
        const std::vector<TTheme> themes = Themes();
        QApplication::setPalette(changedWhileOpen ? themes[1].Palette : themes[0].Palette);
        THistoryPage page;
        page.SetConnection(&Dm->adoConn);
        page.resize(1100, 800);
        page.show();
        QCoreApplication::processEvents();
        emit page.Grid()->Model()->FetchFailed(QStringLiteral("database is locked"));
        for (const TTheme& theme : {themes[0], themes[1], themes[0]}) {
            SCOPED_TRACE(std::string(theme.Name) + (changedWhileOpen ? ", changed" : ""));
            QApplication::setPalette(theme.Palette);
            QCoreApplication::processEvents();
            QLabel& label = *page.FetchLabel();
            ASSERT_TRUE(label.isVisibleTo(&page));
            const QColor expected = ProblemTextColour(theme.Palette);
            const QColor drawn = ink(label);
            EXPECT_EQ(label.palette().color(QPalette::Window).name(),
                      theme.Palette.color(QPalette::Window).name());
            EXPECT_EQ(drawn.name(), expected.name()) << "drawn " << drawn.name().toStdString();
            EXPECT_GE(ContrastRatio(drawn, theme.Palette.color(QPalette::Window)), 4.5);
        }
    }
}

} // namespace

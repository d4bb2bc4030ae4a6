#include "UnitMain.h"

#include "DataModule.h"
#include "StartUp.h"
#include "Translation.h"

#include <QLabel>
#include <QStatusBar>

namespace {

constexpr int StatusBarHeight = 29;
// How far a panel may shrink below its built width.
constexpr int PanelShrink = 4;
const QString DebugFileOffText =
    QStringLiteral("Diagnostic file off: TELVO.dbg is not a regular file");

} // namespace

void TFrmMain::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatBar"));
    bar->setFixedHeight(StatusBarHeight);
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < StatusPanelCount; ++i) {
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("StatBarPanel%1").arg(i));
        // Each panel has its built width where the window has room and
        // gives up room in proportion to it on a narrow screen.
        label->setMaximumWidth(StatusPanelWidths[i]);
        label->setMinimumWidth(StatusPanelWidths[i] / PanelShrink);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        bar->addWidget(label, StatusPanelWidths[i]);
        Panels[i] = label;
    }
}

void TFrmMain::SetPanelText(int panel, const QString& text) {
    if (panel >= 0 && panel < StatusPanelCount)
        Panels[panel]->setText(text);
}

QString TFrmMain::PanelText(int panel) const {
    if (panel < 0 || panel >= StatusPanelCount)
        return {};
    return Panels[panel]->text();
}

// What the start has to tell once: the diagnostic file refused, or the
// database converted from the former engine's format.
void TFrmMain::ShowStartNote() {
    if (DebugFileRefused())
        SetPanelText(0, TranslateText(DebugFileOffText));
    else if (DM && DM->Conversion.Converted) {
        SetPanelText(0, ConversionNote(DM->Conversion));
        Panels[0]->setToolTip(ConversionDetail(DM->Conversion));
    }
}

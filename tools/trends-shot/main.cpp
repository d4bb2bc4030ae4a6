// telvo-trends-shot OUT.png [WIDTH HEIGHT [UNIT [CONTROL]]]
//
// Shows the trends panel with a year of 30 results (one HI, one LO, two
// control tests, both targets set) and saves what the screen shows. UNIT is
// a key of the unit choice ("measured", "mmol/L", "mg/dL"); CONTROL "1"
// ticks "Control tests". Run it under a real X server (Xvfb) to see the
// fonts a user sees.

#include "HistoryTrendsPanel.h"
#include "Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

std::vector<THistoryRecord> YearOfResults() {
    // 2025-03-03 onwards, about every 12 days, between 06:30 and 21:00.
    constexpr TDateTime First = 45719;
    const double values[] = {5.8, 6.1, 5.9, 6.4, 6.2, 6.6, 0,   6.3, 5.9, 5.7,
                             5.6, 5.8, 5.4, 5.5, 0,   5.2, 5.3, 5.0, 5.1, 4.9,
                             5.2, 4.8, 4.7, 4.9, 4.6, 4.8, 4.5, 4.7, 4.4, 4.6};
    std::vector<THistoryRecord> rows;
    for (int i = 0; i < 30; ++i) {
        THistoryRecord r;
        r.Id = i + 1;
        r.Key = i + 1;
        r.TestDateTime = First + i * 12.2 + 0.27 + (i % 5) * 0.12;
        r.CholesterolUnit = UnitMmolPerL;
        r.Cholesterol = values[i];
        r.CholesterolLine = QStringLiteral("Cholesterol: %1 mmol/L").arg(values[i]);
        if (i == 6) {
            r.CholesterolFlag = QStringLiteral("HI");
            r.CholesterolLine = QStringLiteral("Cholesterol: HI mmol/L");
        } else if (i == 14) {
            r.CholesterolFlag = QStringLiteral("LO");
            r.CholesterolLine = QStringLiteral("Cholesterol: LO mmol/L");
        }
        if (i == 9 || i == 22) {
            r.Control = i == 9 ? 5.3 : 5.1;
            r.ControlUnit = UnitMmolPerL;
            r.ControlLine = QStringLiteral("Control: %1 mmol/L").arg(*r.Control);
        }
        rows.push_back(r);
    }
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: telvo-trends-shot OUT.png [WIDTH HEIGHT [UNIT [CONTROL]]]\n");
        return 2;
    }
    // A settings file of its own, so the unit choice of a real one is untouched.
    QTemporaryDir folder;
    SetExecutablePath(folder.path() + QStringLiteral("/telvo"));
    InitAppPaths();
    if (argc > 4)
        SaveTrendUnit(QString::fromLocal8Bit(argv[4]));

    THistoryTrendsPanel panel;
    TPatient patient;
    patient.TargetLow = 4.0;
    patient.TargetHigh = 5.2;
    patient.TargetUnit = UnitMmolPerL;
    panel.SetPatient(patient);
    panel.SetRecords(YearOfResults());
    panel.ControlBox()->setChecked(argc > 5 && QByteArray(argv[5]) == "1");
    panel.resize(argc > 3 ? QString::fromLocal8Bit(argv[2]).toInt() : 1100,
                 argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 520);
    panel.setWindowTitle(QStringLiteral("Trends"));
    panel.show();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    if (!panel.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

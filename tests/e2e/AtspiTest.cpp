// The window as a Linux screen reader reads it: Qt's AT-SPI bridge on a
// private session bus and X server (see CMakeLists.txt), read back by
// pyatspi in another process.
#include "HistoryChart.h"
#include "HistoryPeopleCommands.h"
#include "HistoryTrendsPanel.h"
#include "WindowWithResults.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int ProbeSeconds = 60;

struct TNode {
    QString Role;
    QString Name;
    QString Description;
    QStringList LabelledBy;
};

class Atspi : public TWindowWithResults {
protected:
    // Every element the probe finds, and each first-row cell's column title.
    void Probe() {
        QProcess probe;
        probe.start(QStringLiteral(TELVO_PYTHON3),
                    {QStringLiteral(TELVO_ATSPI_PROBE),
                     QString::number(QCoreApplication::applicationPid()),
                     QString::number(ProbeSeconds)});
        ASSERT_TRUE(probe.waitForStarted(10000));
        // The bridge answers on this thread: keep the loop turning.
        ASSERT_TRUE(SpinUntil([&] { return probe.state() == QProcess::NotRunning; },
                              (ProbeSeconds + 30) * 1000));
        ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().constData();
        Nodes.clear();
        CellTitles.clear();
        for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("kind")) == QStringLiteral("node")) {
                QStringList labels;
                for (const QJsonValue& label : o.value(QStringLiteral("labelled_by")).toArray())
                    labels << label.toString();
                Nodes.append({o.value(QStringLiteral("role")).toString(),
                              o.value(QStringLiteral("name")).toString(),
                              o.value(QStringLiteral("description")).toString(), labels});
            } else if (o.value(QStringLiteral("kind")) == QStringLiteral("cell"))
                CellTitles.append(o.value(QStringLiteral("header")).toString());
        }
    }
    const TNode* Find(const QString& role, const QString& name) const {
        for (const TNode& node : Nodes)
            if (node.Role == role && node.Name == name)
                return &node;
        return nullptr;
    }
    QString Listing() const {
        QStringList lines;
        for (const TNode& node : Nodes)
            lines << node.Role + QStringLiteral(": ") + node.Name + QStringLiteral(" | ") +
                         node.Description;
        return lines.join(u'\n');
    }

    QList<TNode> Nodes;
    QStringList CellTitles;
};

TEST_F(Atspi, AScreenReaderFindsTheToolbarAndTheHistoryCommandsByName) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "run under an X server with the accessibility bridge (see tests/e2e/CMakeLists.txt)";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    Download(4);
    Frm->ViewHistoryAction()->trigger();
    // Restore shows with the removed results.
    Page()->People()->ShowRemovedBox()->setChecked(true);
    QCoreApplication::processEvents();
    Probe();
    ASSERT_FALSE(Nodes.isEmpty());
    for (const char* name : {"Download", "Clear Data", "Export Excel", "Exit", "People...",
                             "Assign to...", "Take Back", "Note...", "Remove", "Put Back",
                             "PDF Report...", "Print...", "Export CSV..."})
        // Qt 6.8 tells a button that opens a menu ("Assign to...") by a
        // role of its own; Qt 6.4 as a plain button.
        EXPECT_TRUE(Find(QStringLiteral("push button"), QString::fromUtf8(name)) ||
                    Find(QStringLiteral("push button menu"), QString::fromUtf8(name)))
            << name << " not found; the tree:\n"
            << Listing().toStdString();
    EXPECT_TRUE(Find(QStringLiteral("check box"), QStringLiteral("Show removed")));
    EXPECT_TRUE(Find(QStringLiteral("check box"), QStringLiteral("Fasting only")));
    // A box is read with the label it is labelled by, as Orca does.
    for (const char* label : {"Period:", "Person:"}) {
        bool box = false;
        for (const TNode& node : Nodes)
            box = box || (node.Role == QStringLiteral("combo box") &&
                          node.LabelledBy.contains(QString::fromUtf8(label)));
        EXPECT_TRUE(box) << label << '\n' << Listing().toStdString();
    }
    bool chart = false;
    for (const TNode& node : Nodes)
        chart = chart || (node.Name == QStringLiteral("Trend chart") &&
                          node.Description.contains(QStringLiteral(": 4 results.")));
    EXPECT_TRUE(chart) << Listing().toStdString();
    // The history's grid: each cell of its first row reports its column title.
    ASSERT_FALSE(CellTitles.isEmpty());
    EXPECT_FALSE(CellTitles.contains(QString())) << CellTitles.join(u'|').toStdString();
}

} // namespace

/*
 * Feeds device-change messages straight to the main form's handler and checks what follows: tones,
 * port search, status panel and saved port. The tone output and the port enumerator are replaced,
 * so no sound hardware or real adapter takes part.
 */
#include "DeviceMonitor.h"
#include "PostedMessage.h"
#include "ProfileFile.h"
#include "Tones.h"
#include "UiFixture.h"
#include "UnitHBMeter.h"
#include "UnitMain.h"

#include <utility>
#include <vector>

namespace {

class TToneRecorder final : public IToneOutput {
public:
    void Beep(std::uint16_t frequency, std::int32_t duration) override {
        // Stored as plain ints in playing order, so a test can compare whole sequences.
        Tones.emplace_back(frequency, duration);
    }
    std::vector<std::pair<int, int>> Tones;
};

class DeviceChange : public TUiFixture {
protected:
    void SetUp() override {
        // The base fixture comes first, and the tones are set up before the form exists.
        TUiFixture::SetUp();
        TToneDevices devices = MachineToneDevices();
        // Just the output is exchanged; the other tone devices stay the machine's.
        devices.Output = Recorder;
        InitTones(VER_PLATFORM_WIN32_NT, devices);
        Frm = std::make_unique<TFrmMain>();
        // Discovery finds the meter's bridge on COM7 and counts its walks.
        Frm->ComPortEnumerator = [this](QStringList& list) {
            ++Walks;
            list << QStringLiteral("Silicon Labs CP210x USB to UART Bridge (COM7)");
        };
    }
    void TearDown() override {
        // The form goes before the tones return to the machine's devices and the base fixture is
        // torn down.
        Frm.reset();
        InitTones(PlatformId(), MachineToneDevices());
        TUiFixture::TearDown();
    }
    void Send(WPARAM wParam) {
        TMessageEvent message(WM_DEVICECHANGE, wParam, 0);
        // A direct call: its effects can be checked as soon as Send returns.
        Frm->WMDeviceChange(message);
    }

    std::shared_ptr<TToneRecorder> Recorder = std::make_shared<TToneRecorder>();
    std::unique_ptr<TFrmMain> Frm;
    int Walks = 0;
};

using Tones = std::vector<std::pair<int, int>>;

TEST_F(DeviceChange, ArrivalRisesSearchesAndShowsConnected) {
    Send(DBT_DEVICEARRIVAL);
    EXPECT_EQ(Recorder->Tones, (Tones{{500, 150}, {800, 150}}));
    EXPECT_EQ(Walks, 1);
    EXPECT_EQ(Frm->PanelText(1), QStringLiteral("Meter Device Connected"));
    // The 7 comes from "(COM7)" in the enumerator's text, and it is also written to the settings
    // file.
    EXPECT_EQ(GlobalOption.CommOption.Port, 7);
    EXPECT_EQ(TProfileFile(SettingsFilePath())
                  .ReadInteger(QStringLiteral("COMM"), QStringLiteral("Port"), 0),
              7);
}

TEST_F(DeviceChange, RemovalFallsAndEmptiesThePanel) {
    Send(DBT_DEVICEARRIVAL);
    // Drops the arrival's tones, leaving the removal's falling pair to compare.
    Recorder->Tones.clear();
    Send(DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(Recorder->Tones, (Tones{{800, 150}, {500, 150}}));
    EXPECT_EQ(Walks, 1); // no search on removal
    EXPECT_EQ(Frm->PanelText(1), QString());
}

TEST_F(DeviceChange, OtherEventsDoNothing) {
    Frm->SetPanelText(1, QStringLiteral("as it was"));
    for (WPARAM other :
         {WPARAM{0}, WPARAM{0x0007}, WPARAM{0x8001}, WPARAM{0x8003}, WPARAM{0x8006}}) {
        Send(other);
        EXPECT_TRUE(Recorder->Tones.empty()) << other;
        EXPECT_EQ(Walks, 0);
        EXPECT_EQ(Frm->PanelText(1), QStringLiteral("as it was"));
    }
    // A signal number without a tone sequence stays silent.
    Frm->PlaySignal(2);
    EXPECT_TRUE(Recorder->Tones.empty());
}

} // namespace

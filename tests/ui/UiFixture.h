#pragma once

#include "DataModule.h"
#include "InstalledApp.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "TempAppFolder.h"

#include <gtest/gtest.h>
#include <memory>

// An installed application folder with its database open, settings loaded
// and a scripted dialog service; the window under test is made by the test.
class TUiFixture : public testing::Test {
protected:
    void SetUp() override {
        InstallApplicationFiles(App);
        InitAppPaths();
        Dm = std::make_unique<TDM>();
    }
    void TearDown() override { Dm.reset(); }

    TTempAppFolder App;
    TScriptedDialogService Dialogs;
    std::unique_ptr<TDM> Dm;
};

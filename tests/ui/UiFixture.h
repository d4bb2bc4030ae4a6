#pragma once

#include "ScriptedDialogService.h"
#include "Settings.h"
#include "TempAppFolder.h"

#include <QFile>
#include <gtest/gtest.h>

// An application folder with the window icon in place, settings loaded and
// a scripted dialog service; the window under test is made by the test.
class TUiFixture : public testing::Test {
protected:
    void SetUp() override {
        const QString icon = qEnvironmentVariable("TELVO_BUILD_DIR") +
                             QStringLiteral("/tools/make-images/Image/VexaLogo.ico");
        QFile source(icon);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << icon.toStdString();
        App.WriteFile(QStringLiteral("Image/VexaLogo.ico"), source.readAll());
        InitAppPaths();
    }

    TTempAppFolder App;
    TScriptedDialogService Dialogs;
};

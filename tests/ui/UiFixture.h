#pragma once

#include "DataModule.h"
#include "InstalledApp.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "TempAppFolder.h"

#include <QString>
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

    // `count` history results written straight into the database, nobody's,
    // six hours apart from 2020-01-01, key and fID 1 the oldest; each value
    // (mmol/L) the SQL expression `value` of the row number i.
    void FillHistory(int count,
                     const QString& value = QStringLiteral("3.0 + (i % 50) / 10.0")) const {
        Dm->adoConn.Execute(
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO Result_Log_His (rowid, fID, fPatientID, fDateTime, fDate, "
                "fMeterType, fSN, fTime_String, fTELVO_s, fTELVO_v, fTELVO_Unit, fTELVO_Flag, "
                "fRemoved) SELECT i, i, -1000, '2024-01-01 10:00:00.000', "
                "strftime('%Y-%m-%d %H:%M:%S.000', '2020-01-01', '+' || (i * 6) || ' hours'), "
                "'TELVO', 'SN1', '', 'Cholesterol: ' || (%2) || ' mmol/L', %2, 'mmol/L', '', 0 "
                "FROM n")
                .arg(count)
                .arg(value));
    }

    TTempAppFolder App;
    TScriptedDialogService Dialogs;
    std::unique_ptr<TDM> Dm;
};

#pragma once

#include "DataModule.h"
#include "HistoryStore.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <gtest/gtest.h>

// A data folder with a database whose history is filled the way downloads
// fill it, and the independent FHIR check.
class ExchangeTest : public testing::Test {
protected:
    ExchangeTest();

    // One download of `count` results of a simulated meter (its unit, meter
    // type and serial number follow from the seed); returns what the
    // history made of it.
    THistoryTally DownloadSimulated(int count, std::uint32_t seed);
    // One download of the frames of `stream`, as the meter sends them.
    THistoryTally DownloadStream(const QByteArray& stream);
    // One download of these records.
    THistoryTally Download(TFakeRecordQueue queue);
    qint64 Number(const QString& sql);
    // The columns of every history row that an import must bring back, one
    // text per row, in the history's order of tests.
    QStringList HistoryRows(const QString& where = QStringLiteral("1"));

    TStoreFolder Folder;
    TScriptedDialogService Dialogs;
    TDM Dm;
    THistoryTally Tally;
};

// Runs the FHIR R4 schema and the checks beside it over `files`; the
// problems it printed, empty when there were none. Fails the test when the
// checker cannot run.
QString FhirProblems(const QStringList& files);

// A time zone for the length of a test.
class TTimeZone {
public:
    explicit TTimeZone(const char* zone);
    ~TTimeZone();

private:
    QByteArray Old;
    bool HadOld;
};

inline constexpr char CentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

#pragma once

#include "DateTimeValue.h"

#include <QDate>
#include <QString>
#include <optional>

// One result of the history (a row of Result_Log_His) as the history page,
// the statistics, the chart and the reports read it. Texts are as stored.
struct THistoryRecord {
    qint64 Id = 0;                     // fID of the history, a number of its own
    qint64 Key = 0;                    // the table's row number: what removing and restoring name
    TDateTime Downloaded = 0;          // fDateTime: when the result was first downloaded
    TDateTime TestDateTime = 0;        // fDate: test date plus test time
    QString TimeText;                  // fTime_String, as the meter sent it
    QString MeterType;                 // fMeterType
    QString SerialNumber;              // fSN
    QString CholesterolLine;           // fTELVO_s
    std::optional<double> Cholesterol; // fTELVO_v; none when not stored (unit "NA")
    QString CholesterolUnit;           // fTELVO_Unit
    QString CholesterolFlag;           // fTELVO_Flag
    QString ControlLine;               // fControl_s
    std::optional<double> Control;
    QString ControlUnit;
    QString ControlFlag;
    bool Removed = false; // marked removed by the user; kept so it never comes back
};

// The user's own row of Patient_info (fProviderID -1000). Nothing is required.
struct TPatient {
    QString Name;                              // fFullName
    std::optional<QDate> BirthDate;            // fBirthDate
    std::optional<double> TargetLow;           // fTarget_lo2
    std::optional<double> TargetHigh;          // fTarget_hi2
    QString TargetUnit;                        // fUnitType as its unit text: "mmol/L" or "mg/dL"
    std::optional<TDateTime> LastTransferDate; // fLast_transfer_date
    QString LastTransferMeter;                 // fLast_transfer_meter
};

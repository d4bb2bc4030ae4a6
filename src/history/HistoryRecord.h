#pragma once

#include "DatabaseSchema.h"
#include "DateTimeValue.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// Whether a result was taken fasting (fFasting: 1, 0, NULL).
enum class TMealRelation { Unknown, Fasting, NotFasting };

// One result of the history (a row of Result_Log_His) as the history page,
// the statistics, the chart and the reports read it. Texts are as stored.
struct THistoryRecord {
    qint64 Id = 0;                     // fID of the history, a number of its own
    qint64 Key = 0;                    // the table's row number: what removing and restoring name
    TDateTime Downloaded = 0;          // fDateTime: when the result was first downloaded
    TDateTime TestDateTime = 0;        // fDate: test date plus test time
    QString StoredDate;                // fDate exactly as stored: part of a result's identity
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
    qint64 PersonId = NotAssignedPatientID;      // fPatientID: its person's fID
    QString Person;                              // that person's name; empty when not assigned
    QString Note;                                // fComments
    TMealRelation Meal = TMealRelation::Unknown; // fFasting
};

// A person: a row of Patient_info (fProviderID -1000). Nothing is required
// of the details; a person that is stored has a name and an Id.
struct TPatient {
    std::optional<qint64> Id;                  // fID; none until stored
    QString Name;                              // fFullName
    std::optional<QDate> BirthDate;            // fBirthDate
    std::optional<double> TargetLow;           // fTarget_lo2
    std::optional<double> TargetHigh;          // fTarget_hi2
    QString TargetUnit;                        // fUnitType as its unit text: "mmol/L" or "mg/dL"
    std::optional<TDateTime> LastTransferDate; // fLast_transfer_date
    QString LastTransferMeter;                 // fLast_transfer_meter
    QStringList Meters;                        // serial numbers whose new results are theirs
};

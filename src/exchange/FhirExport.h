#pragma once

#include "HistoryReading.h"
#include "HistoryStore.h"
#include "Progress.h"
#include "SafeSave.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

class TSqlConnection;
class QIODevice;

// The person whose results leave: a Patient_info row, or the results no
// person was given (fPatientID -1000).
struct TFhirPerson {
    qint64 Id = -1000;
    QString Name;
    std::optional<QDate> BirthDate;
};

struct TFhirRequest {
    TFhirPerson Person;
    THistoryPeriod Period;
    TMeterLimits Limits; // what HI and LO stand for
    TDateTime Now = 0;   // the Bundle's timestamp; 0 for the clock
};

namespace Fhir {

inline const QString LoincSystem = QStringLiteral("http://loinc.org");
inline const QString UcumSystem = QStringLiteral("http://unitsofmeasure.org");
inline const QString LoincMgPerDl = QStringLiteral("2093-3");
inline const QString LoincMmolPerL = QStringLiteral("14647-2");
// Total cholesterol in mass or moles: a reading the meter sent no unit for.
inline const QString LoincNoUnit = QStringLiteral("35200-5");

// The same result gives the same identifier in every export: a name-based
// UUID over the columns that make a history row unique.
QUuid ResultId(const THistoryRecord& result);

// The whole Bundle for `results` (tests and small exports); the file is
// written by WriteBundle, which streams.
QByteArray BundleText(const TFhirRequest& request, const std::vector<THistoryRecord>& results);

// Writes the person's results of the period as one FHIR R4 JSON Bundle
// (type "collection"), whole or not at all. NoResults, with no file
// touched, when the period holds none of the person's results.
// `progress` counts the person's rows of the period read (control tests
// among them) of as many as it holds; a stop raises TCancelled with no
// file written and an old file as it was.
TSaveResult WriteBundle(TSqlConnection& connection, const QString& fileName,
                        const TFhirRequest& request, const TProgress& progress = {});

inline const QString Extension = QStringLiteral(".json");
// "TELVO FHIR YYYY-MM-DD.json" for the day of `now`.
QString ProposedFileName(TDateTime now);
// The meter's limits as the database's System_Info row gives them, for a
// caller that has no data module (the command line).
TMeterLimits StoredMeterLimits(TSqlConnection& connection);
// Whether the request's person has a result in its period to export.
bool HasResults(TSqlConnection& connection, const TFhirRequest& request);

} // namespace Fhir

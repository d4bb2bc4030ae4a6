#include "FhirExport.h"

#include "JsonOut.h"
#include "Settings.h"
#include "SqlConnection.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <cmath>
#include <map>

namespace Fhir {

namespace {

// Name-based identifiers of this program's results, devices and persons.
const QUuid IdSpace(QStringLiteral("{37caf1e8-cac1-44d8-b3fc-9211382d63f7}"));

QString Urn(const QUuid& id) {
    return QStringLiteral("urn:uuid:") + id.toString(QUuid::WithoutBraces);
}

// The offset from UTC of local time, asked of the time zone once per hour
// of local time met.
class TLocalOffsets {
public:
    int Seconds(const TDateTimeParts& p) {
        const qint64 key =
            ((static_cast<qint64>(p.Year) * 13 + p.Month) * 32 + p.Day) * 24 + p.Hour;
        const auto known = Offsets.constFind(key);
        if (known != Offsets.constEnd())
            return *known;
        const QDateTime local(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second),
                              Qt::LocalTime);
        const int offset = local.offsetFromUtc();
        Offsets.insert(key, offset);
        return offset;
    }

private:
    QHash<qint64, int> Offsets;
};

// "2024-03-04T14:05:00+01:00"; empty for a value outside the calendar.
QString DateTimeText(TDateTime value, TLocalOffsets& offsets) {
    TDateTimeParts p;
    if (!std::isfinite(value) || !TryDecodeDateTime(value, p))
        return {};
    int offset = offsets.Seconds(p);
    const char sign = offset < 0 ? '-' : '+';
    offset = std::abs(offset) / 60;
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", p.Year, p.Month, p.Day,
                             p.Hour, p.Minute, p.Second, sign, offset / 60, offset % 60);
}

struct TDevice {
    QString Type;
    QString Serial;
};

QUuid DeviceId(const TDevice& device) {
    return QUuid::createUuidV5(IdSpace, QStringLiteral("device\x1f") + device.Type + QChar(0x1f) +
                                            device.Serial);
}

void Coding(TJsonOut& out, const char* system, const char* code, const char* display) {
    out.Raw("{\"coding\":[{").Member("system", QString::fromLatin1(system));
    out.Member("code", QString::fromLatin1(code)).Key("display").String(display).Raw("}]}");
}

void Reference(TJsonOut& out, const char* name, const QString& target) {
    out.Key(name).Raw("{").Key("reference").String(target).Raw("},");
}

// What the Observation says of one cholesterol reading.
struct TObservationValue {
    std::optional<double> Value;
    const char* Comparator = nullptr;
    const char* Interpretation = nullptr; // "H" or "L"
    const char* AbsentReason = nullptr;   // a data-absent-reason code
    TUnitChoice Unit = TUnitChoice::MmolPerL;
};

TObservationValue ValueOf(const THistoryRecord& record, const TMeterLimits& limits) {
    const THistoryReading reading = CholesterolReading(record);
    const TReadingKind kind = ReadingKind(reading);
    TObservationValue v;
    v.Unit = MeasuredUnit(reading, kind, limits).value_or(limits.DefaultUnit);
    switch (kind) {
    case TReadingKind::High:
    case TReadingKind::Low:
    case TReadingKind::Below:
    case TReadingKind::Above: {
        const std::optional<TPlotValue> limit = PlotValue(reading, kind, v.Unit, limits);
        v.Value = limit ? std::optional<double>(limit->Value) : std::nullopt;
        const bool above = kind == TReadingKind::High || kind == TReadingKind::Above;
        v.Comparator = above ? ">" : "<";
        if (kind == TReadingKind::High)
            v.Interpretation = "H";
        else if (kind == TReadingKind::Low)
            v.Interpretation = "L";
        break;
    }
    case TReadingKind::Number:
        v.Value = reading.Value;
        break;
    case TReadingKind::NotAvailable:
        v.AbsentReason = "unknown";
        break;
    default:
        v.AbsentReason = "error";
        break;
    }
    if (!v.Value && !v.AbsentReason)
        v.AbsentReason = "error";
    return v;
}

class TBundleWriter {
public:
    TBundleWriter(TJsonOut& out, const TFhirRequest& request)
        : Out(out), Request(request),
          PatientUrn(Urn(QUuid::createUuidV5(
              IdSpace, QStringLiteral("person\x1f%1").arg(request.Person.Id)))) {}

    void Begin() {
        const TDateTime now = Request.Now != 0 ? Request.Now : Now();
        Out.Raw("{\"resourceType\":\"Bundle\",\"type\":\"collection\",");
        const QString stamp = DateTimeText(now, Offsets);
        if (!stamp.isEmpty())
            Out.Member("timestamp", stamp);
        Out.Raw("\"entry\":[\n{").Member("fullUrl", PatientUrn);
        Out.Raw("\"resource\":{\"resourceType\":\"Patient\"");
        const QString name = FhirString(Request.Person.Name);
        if (!name.isEmpty())
            Out.Raw(",\"name\":[{").Key("text").String(name).Raw("}]");
        if (Request.Person.BirthDate && Request.Person.BirthDate->isValid())
            Out.Raw(",")
                .Key("birthDate")
                .String(Request.Person.BirthDate->toString(QStringLiteral("yyyy-MM-dd")));
        Out.Raw("}}");
    }

    void Add(const THistoryRecord& r) {
        const TObservationValue v = ValueOf(r, Request.Limits);
        const TDevice device{FhirString(r.MeterType), FhirString(r.SerialNumber)};
        const QString deviceUrn = Urn(DeviceId(device));
        Devices.emplace(deviceUrn, device);
        const QString id = Urn(ResultId(r));
        const bool mgdl = v.Unit == TUnitChoice::MgPerDl;

        Out.Raw(",\n{").Member("fullUrl", id);
        Out.Raw("\"resource\":{\"resourceType\":\"Observation\",");
        if (r.Meal != TMealRelation::Unknown) {
            const bool fasting = r.Meal == TMealRelation::Fasting;
            Out.Raw("\"contained\":[{\"resourceType\":\"Specimen\",\"id\":\"specimen\","
                    "\"collection\":{\"fastingStatusCodeableConcept\":");
            Coding(Out, "http://terminology.hl7.org/CodeSystem/v2-0916", fasting ? "F" : "NF",
                   fasting ? "Patient was fasting prior to the procedure."
                           : "The patient indicated they did not fast prior to the procedure.");
            Out.Raw("}}],");
        }
        Out.Raw("\"identifier\":[{\"system\":\"urn:ietf:rfc:3986\",").Key("value").String(id);
        Out.Raw("}],\"status\":\"final\",\"category\":[");
        Coding(Out, "http://terminology.hl7.org/CodeSystem/observation-category", "laboratory",
               "Laboratory");
        Out.Raw("],\"code\":");
        if (mgdl)
            Coding(Out, "http://loinc.org", "2093-3",
                   "Cholesterol [Mass/volume] in Serum or Plasma");
        else
            Coding(Out, "http://loinc.org", "14647-2",
                   "Cholesterol [Moles/volume] in Serum or Plasma");
        Out.Raw(",");
        Reference(Out, "subject", PatientUrn);
        const QString effective = DateTimeText(r.TestDateTime, Offsets);
        if (!effective.isEmpty())
            Out.Member("effectiveDateTime", effective);
        if (v.Value) {
            Out.Raw("\"valueQuantity\":{\"value\":").Number(*v.Value);
            if (v.Comparator)
                Out.Raw(",\"comparator\":").String(v.Comparator);
            const char* unit = mgdl ? "\"mg/dL\"" : "\"mmol/L\"";
            Out.Raw(",\"unit\":").Raw(unit);
            Out.Raw(",\"system\":\"http://unitsofmeasure.org\",\"code\":").Raw(unit).Raw("},");
        } else {
            Out.Raw("\"dataAbsentReason\":");
            Coding(Out, "http://terminology.hl7.org/CodeSystem/data-absent-reason", v.AbsentReason,
                   std::string_view(v.AbsentReason) == "unknown" ? "Unknown" : "Error");
            Out.Raw(",");
        }
        if (v.Interpretation) {
            Out.Raw("\"interpretation\":[");
            const bool high = *v.Interpretation == 'H';
            Coding(Out, "http://terminology.hl7.org/CodeSystem/v3-ObservationInterpretation",
                   v.Interpretation, high ? "High" : "Low");
            Out.Raw("],");
        }
        const QString note = FhirString(r.Note);
        if (!note.isEmpty())
            Out.Raw("\"note\":[{").Key("text").String(note).Raw("}],");
        if (r.Meal != TMealRelation::Unknown)
            Out.Raw("\"specimen\":{\"reference\":\"#specimen\"},");
        Out.Key("device").Raw("{").Key("reference").String(deviceUrn).Raw("}}}");
    }

    void End() {
        for (const auto& [urn, device] : Devices) {
            Out.Raw(",\n{").Member("fullUrl", urn);
            Out.Raw("\"resource\":{\"resourceType\":\"Device\",");
            if (!device.Serial.isEmpty())
                Out.Member("serialNumber", device.Serial);
            if (!device.Type.isEmpty())
                Out.Raw("\"deviceName\":[{")
                    .Member("name", device.Type)
                    .Raw("\"type\":\"model-name\"}],");
            Out.Key("patient").Raw("{").Key("reference").String(PatientUrn).Raw("}}}");
        }
        Out.Raw("\n]}\n");
    }

private:
    TJsonOut& Out;
    const TFhirRequest& Request;
    const QString PatientUrn;
    TLocalOffsets Offsets;
    std::map<QString, TDevice> Devices; // a few meters: ordered, so the file is the same each time
};

} // namespace

QUuid ResultId(const THistoryRecord& r) {
    const QChar sep(0x1f);
    return QUuid::createUuidV5(IdSpace, QStringLiteral("result") + sep + r.StoredDate + sep +
                                            r.MeterType + sep + r.SerialNumber + sep + r.TimeText +
                                            sep + r.CholesterolLine + sep + r.ControlLine);
}

namespace {

// A row the person's export carries: one with a cholesterol reading. A
// control solution's reading is never the patient's.
bool IsPatientResult(const THistoryRecord& record) {
    return ReadingKind(CholesterolReading(record)) != TReadingKind::None;
}

// Visits the person's results of the period, oldest first, through the
// history's own query, until `visit` says stop; false when it did.
bool ForEachPatientResult(TSqlConnection& connection, const TFhirRequest& request,
                          const THistoryVisitor& visit) {
    THistoryFilter filter;
    filter.Period = request.Period;
    filter.Person = request.Person.Id;
    return THistoryStore(connection).ForEach(filter, true, [&](const THistoryRecord& r) {
        return !IsPatientResult(r) || visit(r);
    });
}

} // namespace

QByteArray BundleText(const TFhirRequest& request, const std::vector<THistoryRecord>& results) {
    QByteArray text;
    TJsonOut out([&text](const char* bytes, qsizetype n) {
        text.append(bytes, n);
        return true;
    });
    TBundleWriter writer(out, request);
    writer.Begin();
    for (const THistoryRecord& result : results)
        if (IsPatientResult(result))
            writer.Add(result);
    writer.End();
    out.Flush();
    return text;
}

TMeterLimits StoredMeterLimits(TSqlConnection& connection) {
    TSqlStatement s = connection.Prepare(QStringLiteral(
        "SELECT fDefaultUnit, fDefaultHighValue, fDefaultLowValue FROM System_Info LIMIT 1"));
    TMeterSetting setting;
    if (s.Step()) {
        setting.DefaultUnit = s.ColumnText(0);
        setting.DefaultHighValue = static_cast<int>(s.ColumnInteger(1));
        setting.DefaultLowValue = static_cast<int>(s.ColumnInteger(2));
    }
    return MeterLimitsFromSetting(setting);
}

bool HasResults(TSqlConnection& connection, const TFhirRequest& request) {
    return !ForEachPatientResult(connection, request, [](const THistoryRecord&) { return false; });
}

QString ProposedFileName(TDateTime now) {
    TDateTimeParts p;
    if (!std::isfinite(now) || !TryDecodeDateTime(now, p))
        return QStringLiteral("TELVO FHIR") + Extension;
    return QStringLiteral("TELVO FHIR ") +
           QString::asprintf("%04d-%02d-%02d", p.Year, p.Month, p.Day) + Extension;
}

TSaveResult WriteBundle(TSqlConnection& connection, const QString& fileName,
                        const TFhirRequest& request) {
    if (!HasResults(connection, request))
        return {TSaveStatus::NoResults, {}};
    return SaveWhole(fileName, [&](QIODevice& file) {
        TJsonOut out([&file](const char* bytes, qsizetype n) { return file.write(bytes, n) == n; });
        TBundleWriter writer(out, request);
        writer.Begin();
        ForEachPatientResult(connection, request, [&](const THistoryRecord& r) {
            writer.Add(r);
            return out.Good();
        });
        writer.End();
        return out.Flush();
    });
}

} // namespace Fhir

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

    void Add(const TFhirResult& result) {
        const THistoryRecord& r = result.Record;
        const TObservationValue v = ValueOf(r, Request.Limits);
        const TDevice device{FhirString(r.MeterType), FhirString(r.SerialNumber)};
        const QString deviceUrn = Urn(DeviceId(device));
        Devices.emplace(deviceUrn, device);
        const QString id = Urn(ResultId(result));
        const bool mgdl = v.Unit == TUnitChoice::MgPerDl;

        Out.Raw(",\n{").Member("fullUrl", id);
        Out.Raw("\"resource\":{\"resourceType\":\"Observation\",");
        if (result.Fasting != TFasting::Unknown) {
            const bool fasting = result.Fasting == TFasting::Fasting;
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
        const QString note = FhirString(result.Note);
        if (!note.isEmpty())
            Out.Raw("\"note\":[{").Key("text").String(note).Raw("}],");
        if (result.Fasting != TFasting::Unknown)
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

QString IsoDay(const QDate& day) {
    TDateTime value = 0;
    if (!TryEncodeDate(day.year(), day.month(), day.day(), value))
        return {};
    return DateTimeToIsoText(value);
}

std::optional<double> OptionalFloat(const TSqlStatement& s, int column) {
    if (s.ColumnType(column) == TSqlStatement::TColumnType::Null)
        return std::nullopt;
    return s.ColumnFloat(column);
}

TDateTime DateTimeOf(const QString& text) {
    TDateTime value = 0;
    return TryIsoTextToDateTime(text, value) ? value : std::nan("");
}

} // namespace

QUuid ResultId(const TFhirResult& result) {
    const THistoryRecord& r = result.Record;
    const QChar sep(0x1f);
    return QUuid::createUuidV5(IdSpace, QStringLiteral("result") + sep + result.StoredDate + sep +
                                            r.MeterType + sep + r.SerialNumber + sep + r.TimeText +
                                            sep + r.CholesterolLine + sep + r.ControlLine);
}

struct TResultCursor::TState {
    TSqlStatement Query;
};

TResultCursor::TResultCursor(TSqlConnection& connection, const TFhirRequest& request)
    : State(std::make_unique<TState>()) {
    const THistoryPeriod& period = request.Period;
    // A period that ends before it starts selects nothing.
    QString sql = QStringLiteral(
        "SELECT rowid, fID, fDateTime, fDate, fTime_String, fMeterType, fSN, fTELVO_s, "
        "fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_s, fControl_v, fControl_Unit, "
        "fControl_Flag, fComments FROM Result_Log_His WHERE IFNULL(fDate,'') >= ?1 AND "
        "fRemoved = 0 AND fPatientID = ?2");
    if (period.To)
        sql += QStringLiteral(" AND IFNULL(fDate,'') < ?3");
    sql += QStringLiteral(" ORDER BY IFNULL(fDate,''), rowid");
    State->Query = connection.Prepare(sql);
    State->Query.BindText(0, period.From ? IsoDay(*period.From) : QString(QLatin1String("")));
    State->Query.BindInteger(1, request.Person.Id);
    if (period.To)
        State->Query.BindText(2, IsoDay(period.To->addDays(1)));
}

TResultCursor::~TResultCursor() = default;

bool TResultCursor::Next(TFhirResult& result) {
    TSqlStatement& s = State->Query;
    if (!s.Step())
        return false;
    THistoryRecord& r = result.Record;
    r.Key = s.ColumnInteger(0);
    r.Id = s.ColumnInteger(1);
    r.Downloaded = DateTimeOf(s.ColumnText(2));
    result.StoredDate = s.ColumnText(3);
    r.TestDateTime = DateTimeOf(result.StoredDate);
    r.TimeText = s.ColumnText(4);
    r.MeterType = s.ColumnText(5);
    r.SerialNumber = s.ColumnText(6);
    r.CholesterolLine = s.ColumnText(7);
    r.Cholesterol = OptionalFloat(s, 8);
    r.CholesterolUnit = s.ColumnText(9);
    r.CholesterolFlag = s.ColumnText(10);
    r.ControlLine = s.ColumnText(11);
    r.Control = OptionalFloat(s, 12);
    r.ControlUnit = s.ColumnText(13);
    r.ControlFlag = s.ColumnText(14);
    result.Note = s.ColumnText(15);
    result.Fasting = TFasting::Unknown;
    return true;
}

namespace {

// A row the person's export carries: one with a cholesterol reading. A
// control solution's reading is never the patient's.
bool IsPatientResult(const THistoryRecord& record) {
    return ReadingKind(CholesterolReading(record)) != TReadingKind::None;
}

bool NextPatientResult(TResultCursor& cursor, TFhirResult& result) {
    while (cursor.Next(result))
        if (IsPatientResult(result.Record))
            return true;
    return false;
}

} // namespace

QByteArray BundleText(const TFhirRequest& request, const std::vector<TFhirResult>& results) {
    QByteArray text;
    TJsonOut out([&text](const char* bytes, qsizetype n) {
        text.append(bytes, n);
        return true;
    });
    TBundleWriter writer(out, request);
    writer.Begin();
    for (const TFhirResult& result : results)
        if (IsPatientResult(result.Record))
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
    if (request.Period.From && request.Period.To && *request.Period.From > *request.Period.To)
        return false;
    TResultCursor cursor(connection, request);
    TFhirResult result;
    return NextPatientResult(cursor, result);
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
    if (request.Period.From && request.Period.To && *request.Period.From > *request.Period.To)
        return {TSaveStatus::NoResults, {}};
    TResultCursor cursor(connection, request);
    TFhirResult result;
    if (!NextPatientResult(cursor, result))
        return {TSaveStatus::NoResults, {}};
    return SaveWhole(fileName, [&](QIODevice& file) {
        TJsonOut out([&file](const char* bytes, qsizetype n) { return file.write(bytes, n) == n; });
        TBundleWriter writer(out, request);
        writer.Begin();
        do
            writer.Add(result);
        while (out.Good() && NextPatientResult(cursor, result));
        writer.End();
        return out.Flush();
    });
}

} // namespace Fhir

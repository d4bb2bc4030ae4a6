#include "FhirExport.h"

#include "JsonOut.h"
#include "Settings.h"
#include "SqlConnection.h"

#include <QDateTime>
#include <QIODevice>
#include <cmath>
#include <map>

namespace Fhir {

namespace {

// Name-based identifiers of this program's results, devices and persons.
const QUuid IdSpace(QStringLiteral("{37caf1e8-cac1-44d8-b3fc-9211382d63f7}"));

// The same text serves as an entry's fullUrl and as the reference to it, which is how a reader of
// the Bundle finds the target.
QByteArray Urn(const QUuid& id) {
    return QByteArrayLiteral("urn:uuid:") + id.toByteArray(QUuid::WithoutBraces);
}

// "2024-03-04T14:05:00+01:00" into `text` (26 bytes: 25 and a NUL); false,
// with nothing written, for a value outside the calendar. Built digit by
// digit: an export writes one for every result. The offset is the one the
// zone has at that moment: a meter's time in the hour the clocks skip in
// spring is the moment a clock left on winter time meant (02:30 becomes
// 03:30 summer time), and one in the hour they repeat in autumn is the
// first of the two (see TLocalOffsets::Place).
bool DateTimeText(TDateTime value, TLocalOffsets& offsets, char* text) {
    TDateTimeParts p;
    if (!std::isfinite(value) || !TryDecodeDateTime(value, p))
        return false;
    int offset = offsets.Place(p);
    const char sign = offset < 0 ? '-' : '+';
    offset = std::abs(offset) / 60;
    const auto put = [text](int at, int number, int digits) {
        for (int i = at + digits - 1; i >= at; --i, number /= 10)
            text[i] = static_cast<char>('0' + number % 10);
    };
    put(0, p.Year, 4);
    text[4] = '-';
    put(5, p.Month, 2);
    text[7] = '-';
    put(8, p.Day, 2);
    text[10] = 'T';
    put(11, p.Hour, 2);
    text[13] = ':';
    put(14, p.Minute, 2);
    text[16] = ':';
    put(17, p.Second, 2);
    text[19] = sign;
    put(20, offset / 60, 2);
    text[22] = ':';
    put(23, offset % 60, 2);
    text[25] = '\0';
    return true;
}

// A meter as the Bundle shows it: both texts have been through FhirString, and either may be
// empty.
struct TDevice {
    QString Type;
    QString Serial;
};

// The 0x1f between the parts keeps type "AB" with serial "C" apart from "A" with "BC". The leading
// word keeps devices, persons and results apart within the one IdSpace.
QUuid DeviceId(const TDevice& device) {
    return QUuid::createUuidV5(IdSpace, QStringLiteral("device\x1f") + device.Type + QChar(0x1f) +
                                            device.Serial);
}

// The system, code and display are this program's own constants: plain
// text that JSON needs no escape for.
void Coding(TJsonOut& out, const char* system, const char* code, const char* display) {
    out.Raw("{\"coding\":[{\"system\":\"").Raw(system).Raw("\",\"code\":\"").Raw(code);
    out.Raw("\",\"display\":\"").Raw(display).Raw("\"}]}");
}

// Ends in a comma, so another member has to follow in the same object.
void Reference(TJsonOut& out, const char* name, QByteArrayView target) {
    out.Key(name).Raw("{").Key("reference").Utf8String(target).Raw("},");
}

// What the Observation says of one cholesterol reading.
struct TObservationValue {
    std::optional<double> Value;
    const char* Comparator = nullptr;
    const char* Interpretation = nullptr; // "H" or "L"
    const char* AbsentReason = nullptr;   // a data-absent-reason code
    // The unit the meter sent; none when it sent no unit (or one this
    // program does not know).
    std::optional<TUnitChoice> Unit;
    QString Text; // the reading as the meter printed it, for a flag without a unit
};

// The reading's own text: the line less its label ("Cholesterol: ").
QString ReadingText(const THistoryReading& reading) {
    const qsizetype colon = reading.Line.indexOf(u':');
    return FhirString(colon >= 0 ? reading.Line.mid(colon + 1) : reading.Line);
}

TObservationValue ValueOf(const THistoryRecord& record, const TMeterLimits& limits) {
    const THistoryReading reading = CholesterolReading(record);
    const TReadingKind kind = ReadingKind(reading);
    TObservationValue v;
    // Only the unit the meter sent: a flag without one says nothing of
    // mmol/L or mg/dL, so no default unit is put in its mouth.
    v.Unit = UnitOfText(reading.Unit);
    switch (kind) {
    case TReadingKind::High:
    case TReadingKind::Low:
    case TReadingKind::Below:
    case TReadingKind::Above: {
        if (kind == TReadingKind::High)
            v.Interpretation = "H";
        else if (kind == TReadingKind::Low)
            v.Interpretation = "L";
        if (!v.Unit) {
            // The meter's own words as the value: a quantity without a unit
            // reads as a bare number to a receiving system, and a
            // data-absent reason would say nothing was measured, while the
            // meter did say above or below what it measures.
            v.Text = ReadingText(reading);
            break;
        }
        const std::optional<TPlotValue> limit = PlotValue(reading, kind, *v.Unit, limits);
        v.Value = limit ? std::optional<double>(limit->Value) : std::nullopt;
        const bool above = kind == TReadingKind::High || kind == TReadingKind::Above;
        v.Comparator = above ? ">" : "<";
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
    if (!v.Unit)
        v.Value.reset();
    if (!v.Value && !v.AbsentReason && v.Text.isEmpty())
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
        // A request time of 0 means the current time. If the time cannot be written as text, the
        // Bundle goes without a timestamp.
        const TDateTime now = Request.Now != 0 ? Request.Now : Now();
        Out.Raw("{\"resourceType\":\"Bundle\",\"type\":\"collection\",");
        char stamp[26];
        if (DateTimeText(now, Offsets, stamp))
            Out.Raw("\"timestamp\":\"").Raw(stamp).Raw("\",");
        Out.Raw("\"entry\":[\n{").Utf8Member("fullUrl", PatientUrn);
        // No comma follows the type here: name and birth date are both optional, so each brings
        // its own in front.
        Out.Raw("\"resource\":{\"resourceType\":\"Patient\"");
        // FHIR allows no empty strings, so an empty name is left out altogether; the note and the
        // device's texts are treated alike.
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
        const QByteArray& deviceUrn = DeviceUrn(r);
        const QByteArray id = Urn(ResultId(r));
        const bool mgdl = v.Unit == TUnitChoice::MgPerDl;
        const bool mmol = v.Unit == TUnitChoice::MmolPerL;

        Out.Raw(",\n{").Utf8Member("fullUrl", id);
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
        Out.Raw("\"identifier\":[{\"system\":\"urn:ietf:rfc:3986\",").Key("value").Utf8String(id);
        Out.Raw("}],\"status\":\"final\",\"category\":[");
        Coding(Out, "http://terminology.hl7.org/CodeSystem/observation-category", "laboratory",
               "Laboratory");
        Out.Raw("],\"code\":");
        // A reading the meter sent without a unit takes LOINC's code of
        // total cholesterol in mass or moles per volume, which leaves the
        // dimension open: the codes for mg/dL and mmol/L would state a unit
        // the meter never said.
        if (mgdl)
            Coding(Out, "http://loinc.org", "2093-3",
                   "Cholesterol [Mass/volume] in Serum or Plasma");
        else if (mmol)
            Coding(Out, "http://loinc.org", "14647-2",
                   "Cholesterol [Moles/volume] in Serum or Plasma");
        else
            Coding(Out, "http://loinc.org", "35200-5",
                   "Cholesterol [Mass or Moles/volume] in Serum or Plasma");
        Out.Raw(",");
        Reference(Out, "subject", PatientUrn);
        char effective[26];
        if (DateTimeText(r.TestDateTime, Offsets, effective))
            Out.Raw("\"effectiveDateTime\":\"").Raw(effective).Raw("\",");
        if (v.Value) {
            Out.Raw("\"valueQuantity\":{\"value\":").Number(*v.Value);
            if (v.Comparator)
                Out.Raw(",\"comparator\":").String(v.Comparator);
            const char* unit = mgdl ? "\"mg/dL\"" : "\"mmol/L\"";
            Out.Raw(",\"unit\":").Raw(unit);
            Out.Raw(",\"system\":\"http://unitsofmeasure.org\",\"code\":").Raw(unit).Raw("},");
        } else if (!v.Text.isEmpty()) {
            Out.Raw("\"valueString\":").String(v.Text).Raw(",");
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
        Out.Key("device").Raw("{").Key("reference").Utf8String(deviceUrn).Raw("}}}");
    }

    // The meters are known only after the last Add, so their entries follow the Observations that
    // refer to them. Without results the Bundle holds the Patient alone.
    void End() {
        for (const auto& [urn, device] : Devices) {
            Out.Raw(",\n{").Utf8Member("fullUrl", urn);
            Out.Raw("\"resource\":{\"resourceType\":\"Device\",");
            if (!device.Serial.isEmpty())
                Out.Member("serialNumber", device.Serial);
            if (!device.Type.isEmpty())
                Out.Raw("\"deviceName\":[{")
                    .Member("name", device.Type)
                    .Raw("\"type\":\"model-name\"}],");
            Out.Key("patient").Raw("{").Key("reference").Utf8String(PatientUrn).Raw("}}}");
        }
        Out.Raw("\n]}\n");
    }

private:
    // The Device entry's reference for the result's meter. Results come
    // meter after meter, so the last one's is kept at hand.
    const QByteArray& DeviceUrn(const THistoryRecord& r) {
        // Compares the record's raw texts, so a run of 500 results from one meter cleans and
        // hashes its texts once.
        if (!LastDevice || r.MeterType != LastMeterType || r.SerialNumber != LastSerialNumber) {
            const TDevice device{FhirString(r.MeterType), FhirString(r.SerialNumber)};
            // Points at a key inside the map. A std::map never moves its nodes, so the pointer and
            // the reference returned stay valid as more meters are added.
            LastDevice = &Devices.try_emplace(Urn(DeviceId(device)), device).first->first;
            LastMeterType = r.MeterType;
            LastSerialNumber = r.SerialNumber;
        }
        return *LastDevice;
    }

    TJsonOut& Out;
    // Held by reference: the request must outlive the writer.
    const TFhirRequest& Request;
    const QByteArray PatientUrn;
    TLocalOffsets Offsets;
    // A few meters: ordered, so the file is the same each time.
    std::map<QByteArray, TDevice> Devices;
    const QByteArray* LastDevice = nullptr;
    QString LastMeterType;
    QString LastSerialNumber;
};

} // namespace

// Person, meal and note are not part of the name, so changing them leaves a result's identifier as
// it was. Another order of the parts, another separator or another IdSpace would give every result
// a new one. Records alike in all six texts share an identifier.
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
    // Both export paths ask this before Add; a record without a reading would otherwise fall into
    // the default case of ValueOf and go out as an error.
    return ReadingKind(CholesterolReading(record)) != TReadingKind::None;
}

// The person's rows of the period, control tests among them.
THistoryFilter PeriodFilter(const TFhirRequest& request) {
    THistoryFilter filter;
    filter.Period = request.Period;
    filter.Person = request.Person.Id;
    return filter;
}

// Visits the person's results of the period, oldest first, through the
// history's own query, until `visit` says stop; false when it did.
bool ForEachPatientResult(TSqlConnection& connection, const TFhirRequest& request,
                          const THistoryVisitor& visit) {
    return THistoryStore(connection)
        .ForEach(PeriodFilter(request), true,
                 [&](const THistoryRecord& r) { return !IsPatientResult(r) || visit(r); });
}

// Rows between two calls of the progress: a call costs nothing beside the
// entries of so many rows, and a stop is seen within a few milliseconds.
constexpr qint64 RowsPerProgress = 256;

} // namespace

// Takes the results in the order given and ascribes them all to the request's person; the
// request's period is not applied here.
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

// Without a row in the table, the limits come from a default TMeterSetting.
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

// The visitor stops at the first patient result, which makes the visit return false; hence the
// negation. A person with control readings only has no results.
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
                        const TFhirRequest& request, const TProgress& progress) {
    if (!HasResults(connection, request))
        return {TSaveStatus::NoResults, {}};
    const THistoryFilter filter = PeriodFilter(request);
    const THistoryStore store(connection);
    // The rows read, control tests too, of the period's rows: one count
    // from the index, where the results alone would take a pass of their
    // own.
    const qint64 total = progress ? store.Count(filter) : 0;
    return SaveWhole(fileName, [&](QIODevice& file) {
        Advance(progress, 0, total);
        TJsonOut out([&file](const char* bytes, qsizetype n) { return file.write(bytes, n) == n; });
        TBundleWriter writer(out, request);
        writer.Begin();
        qint64 read = 0;
        store.ForEach(filter, true, [&](const THistoryRecord& r) {
            if (++read % RowsPerProgress == 0)
                Advance(progress, read, total);
            if (IsPatientResult(r))
                writer.Add(r);
            return out.Good();
        });
        writer.End();
        if (!out.Flush())
            return false;
        // The file is still the temporary one: a stop here writes nothing.
        Advance(progress, read, read);
        return true;
    });
}

} // namespace Fhir

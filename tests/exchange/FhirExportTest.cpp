/*
 * Exports stored results as FHIR Bundles and checks the JSON, partly by parsing it here and partly
 * with the external schema checker. Tests that concern only the text build records with Stored and
 * call Fhir::BundleText; those that concern the history fill the database, call Fhir::WriteBundle
 * and read the file back. Resources picks the entries of one type out of a Bundle and Code reads
 * the first coding of a concept, and the checks are built on these two. Times depend on the
 * process's zone, so tests that compare them set it with TTimeZone first.
 */
#include "FhirExport.h"
#include "ExchangeFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

namespace {

// Malformed JSON fails the test but still returns an empty object. A caller that then takes at(0)
// of its resources gets an exception, which ends that test instead of reading past the end.
QJsonObject Parse(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

QJsonObject ReadBundle(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return Parse(file.readAll());
}

// Keeps the order of the Bundle's entries, which the tests rely on when they pick a result by its
// position.
std::vector<QJsonObject> Resources(const QJsonObject& bundle, const QString& type) {
    std::vector<QJsonObject> found;
    for (const QJsonValue entry : bundle[QStringLiteral("entry")].toArray()) {
        const QJsonObject resource = entry[QStringLiteral("resource")].toObject();
        if (resource[QStringLiteral("resourceType")].toString() == type)
            found.push_back(resource);
    }
    return found;
}

// A missing member anywhere on this path gives an undefined value and so an empty text. That lets
// the tests compare with "" to say that a code must be absent.
QString Code(const QJsonValue& codeable) {
    return codeable[QStringLiteral("coding")][0][QStringLiteral("code")].toString();
}

// The code of an Observation's contained specimen's fasting status.
QString FastingCode(const QJsonObject& observation) {
    return Code(observation[QStringLiteral("contained")][0][QStringLiteral("collection")]
                           [QStringLiteral("fastingStatusCodeableConcept")]);
}

// The results of the two encoders are not looked at, so callers must pass a date and time that
// exist.
TDateTime At(int y, int mo, int d, int h, int mi) {
    TDateTime date = 0;
    TDateTime time = 0;
    TryEncodeDate(y, mo, d, date);
    TryEncodeTime(h, mi, 0, 0, time);
    return ComposeDateTime(date, time);
}

// One cholesterol line as a download stores it.
THistoryRecord Stored(const QString& line, std::optional<double> value, const QString& unit,
                      const QString& flag) {
    // Everything but the reading is fixed, so two records made here differ just in what the caller
    // passes or changes afterwards. StoredDate is derived from TestDateTime; a caller that moves
    // one and needs the other has to set both.
    THistoryRecord r;
    r.TestDateTime = At(2025, 3, 1, 8, 5);
    r.StoredDate = DateTimeToIsoText(r.TestDateTime);
    r.TimeText = QStringLiteral("08:05");
    r.MeterType = QStringLiteral("TELVO-C1");
    r.SerialNumber = QStringLiteral("TV2301234");
    r.CholesterolLine = line;
    r.Cholesterol = value;
    r.CholesterolUnit = unit;
    r.CholesterolFlag = flag;
    return r;
}

// A name and a note with every kind of character JSON must escape or the
// format's strings refuse, and both fasting states.
QByteArray AwkwardTextsBundle() {
    // Shared by the schema test and the text test, so a change here must fit both: the Bundle has
    // to stay valid and the expected texts have to follow.
    TFhirRequest request;
    request.Person.Name = QStringLiteral("  Zoë \"Zed\" O\\Brien\n\t\x01 van\u00a0Dijk \u2028😀 ");
    THistoryRecord fasting =
        Stored(QStringLiteral("Cholesterol: 5.2 mmol/L"), 5.2, QStringLiteral("mmol/L"), QString());
    fasting.Meal = TMealRelation::Fasting;
    fasting.Note = QStringLiteral("after \"the\" walk\\run\r\n");
    THistoryRecord fed =
        Stored(QStringLiteral("Cholesterol: 6.1 mmol/L"), 6.1, QStringLiteral("mmol/L"), QString());
    fed.Meal = TMealRelation::NotFasting;
    // The second result has no serial number, so the checker also sees a meter known by its type
    // alone.
    fed.SerialNumber.clear();
    fed.MeterType = QStringLiteral("Meter \"X\"");
    return Fhir::BundleText(request, {fasting, fed});
}

// Readings the meter sent without a unit, one of each kind, as a download
// stores them.
QByteArray UnitlessBundle() {
    // A reading that is just a word, such as HI or NA, is stored with the number 0, which must not
    // be exported as a measured value. For < and > the number is the bound.
    const struct {
        const char* Line;
        double Value;
        const char* Flag;
    } readings[] = {{"Cholesterol: HI", 0, "HI"},      {"Cholesterol: LO", 0, "LO"},
                    {"Cholesterol: <2.59", 2.59, "<"}, {"Cholesterol: >400", 400, ">"},
                    {"Cholesterol: NA", 0, "NA"},      {"Cholesterol: 5", 5, ""}};
    std::vector<THistoryRecord> results;
    // The readings share meter and test date, so TimeText is set to the running count, "1" to "6",
    // to tell them apart.
    for (const auto& reading : readings) {
        results.push_back(Stored(QString::fromLatin1(reading.Line), reading.Value, QString(),
                                 QString::fromLatin1(reading.Flag)));
        // Results of their own, each with an identifier of its own.
        results.back().TimeText = QString::number(results.size());
    }
    return Fhir::BundleText(TFhirRequest(), results);
}

class FhirExportTest : public ExchangeTest {
protected:
    // Returns the path even when saving failed; the failure is recorded, and reading the file back
    // then fails as well.
    QString Export(const TFhirRequest& request, const QString& name) {
        const QString path = Out.filePath(name);
        const TSaveResult saved = Fhir::WriteBundle(Dm.adoConn, path, request);
        EXPECT_TRUE(saved.Ok()) << saved.Detail.toStdString();
        return path;
    }
    QTemporaryDir Out;
};

// Two meters, one per unit, every flag a meter prints, results of two
// persons and control tests: each person's Bundle passes the schema and
// the checks beside it, and holds exactly that person's results.
TEST_F(FhirExportTest, SimulatedResultsOfTwoPersonsPassTheSchema) {
    // Seeds whose meters measure in mmol/L and in mg/dL.
    ASSERT_GT(DownloadSimulated(150, 7).New, 0);
    ASSERT_GT(DownloadSimulated(150, 2).New, 0);
    // Guards the choice of seeds: if both meters measured in one unit, the codes of the other
    // would go untested.
    ASSERT_EQ(Number(QStringLiteral("SELECT COUNT(DISTINCT fTELVO_Unit) FROM Result_Log_His "
                                    "WHERE fTELVO_Flag = ''")),
              2);
    // The second person: every third result.
    Dm.adoConn.Execute(
        QStringLiteral("UPDATE Result_Log_His SET fPatientID = 7 WHERE rowid % 3 = 0"));
    // Row 1 is not divisible by 3, so it belongs to the first person. The export must leave it
    // out, and the count for that person below does the same with fRemoved = 0.
    Dm.adoConn.Execute(QStringLiteral("UPDATE Result_Log_His SET fRemoved = 1 WHERE rowid = 1"));

    TFhirRequest first;
    first.Person.Name = QStringLiteral("Anna Berg");
    first.Person.BirthDate = QDate(1961, 4, 30);
    TFhirRequest second;
    second.Person.Id = 7;
    second.Person.Name = QStringLiteral("Jonas Berg");
    const QString a = Export(first, QStringLiteral("anna.json"));
    const QString b = Export(second, QStringLiteral("jonas.json"));
    // The checker starts slowly, so it also takes the Bundle of awkward
    // texts in the same run.
    const QString texts = Out.filePath(QStringLiteral("texts.json"));
    QFile file(texts);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AwkwardTextsBundle());
    // Closing writes out what is still buffered; the checker is another process and reads the file
    // from disk.
    file.close();
    const QString unitless = Out.filePath(QStringLiteral("unitless.json"));
    QFile unitlessFile(unitless);
    ASSERT_TRUE(unitlessFile.open(QIODevice::WriteOnly));
    unitlessFile.write(UnitlessBundle());
    unitlessFile.close();
    // One run takes the four files, and an empty answer means that none of them had a problem.
    EXPECT_EQ(FhirProblems({a, b, texts, unitless}), QString());

    // Rows with a control test and no cholesterol line are left out of the count, as they give no
    // Observation.
    const qint64 withCholesterol = Number(QStringLiteral(
        "SELECT COUNT(*) FROM Result_Log_His WHERE fRemoved = 0 AND fPatientID = -1000 AND "
        "fTELVO_s <> ''"));
    const QJsonObject bundle = ReadBundle(a);
    const std::vector<QJsonObject> observations = Resources(bundle, QStringLiteral("Observation"));
    EXPECT_EQ(static_cast<qint64>(observations.size()), withCholesterol);
    EXPECT_EQ(Resources(bundle, QStringLiteral("Device")).size(), 2u);
    EXPECT_EQ(Resources(bundle, QStringLiteral("Patient")).at(0)[QStringLiteral("birthDate")],
              QStringLiteral("1961-04-30"));
    // Each Observation becomes a key of its code, a space, then comparator, interpretation and
    // absent reason run together. HI in mg/dL gives "2093-3 >H", a plain mmol/L value "14647-2 "
    // and NA "35200-5 unknown". The set then shows whether the simulated data reached each kind.
    QSet<QString> seen;
    for (const QJsonObject& o : observations) {
        const QJsonObject q = o[QStringLiteral("valueQuantity")].toObject();
        seen << Code(o[QStringLiteral("code")]) + u' ' +
                    q[QStringLiteral("comparator")].toString() +
                    Code(o[QStringLiteral("interpretation")][0]) +
                    Code(o[QStringLiteral("dataAbsentReason")]);
    }
    for (const char* kind : {"2093-3 ", "14647-2 ", "2093-3 >H", "14647-2 <L", "2093-3 <",
                             "14647-2 >", "35200-5 unknown"})
        EXPECT_TRUE(seen.contains(QString::fromLatin1(kind))) << kind;
    // No filter on fRemoved is needed here, because the one removed row is not this person's.
    const qint64 secondCount = Number(QStringLiteral(
        "SELECT COUNT(*) FROM Result_Log_His WHERE fPatientID = 7 AND fTELVO_s <> ''"));
    EXPECT_EQ(static_cast<qint64>(Resources(ReadBundle(b), QStringLiteral("Observation")).size()),
              secondCount);
}

// A stored reading, up to Flag, and what its Observation must say, from Loinc on. An empty text
// among the expected members means that the member must be absent from the JSON.
struct TReadingCase {
    const char* Name;
    const char* Line;
    std::optional<double> Value;
    const char* Unit;
    const char* Flag;
    // 2093-3 goes with mg/dL and 14647-2 with mmol/L; 35200-5 is used where the unit is missing or
    // not known.
    const char* Loinc;
    std::optional<double> Exported; // none: no value, a data-absent reason instead
    const char* Comparator;
    const char* Interpretation;
    const char* AbsentReason;
    const char* Text; // the value as a text, for a flag without a unit
};

class FhirReadingTest : public testing::TestWithParam<TReadingCase> {};

TEST_P(FhirReadingTest, ReadingBecomesObservationValue) {
    const TReadingCase& c = GetParam();
    TFhirRequest request;
    // Set to mg/dL so that a wrong use of the default would show: a reading without a unit would
    // then get 2093-3 instead of the expected 35200-5.
    request.Limits.DefaultUnit = TUnitChoice::MgPerDl;
    const QJsonObject bundle = Parse(Fhir::BundleText(
        request, {Stored(QString::fromLatin1(c.Line), c.Value, QString::fromLatin1(c.Unit),
                         QString::fromLatin1(c.Flag))}));
    const QJsonObject o = Resources(bundle, QStringLiteral("Observation")).at(0);
    EXPECT_EQ(Code(o[QStringLiteral("code")]), QString::fromLatin1(c.Loinc));
    const QJsonObject q = o[QStringLiteral("valueQuantity")].toObject();
    if (c.Exported) {
        EXPECT_DOUBLE_EQ(q[QStringLiteral("value")].toDouble(), *c.Exported);
        // The unit follows from the expected code and is written without the space that a flagged
        // reading stores in front of it.
        const QString unit =
            c.Loinc == QLatin1String("2093-3") ? QStringLiteral("mg/dL") : QStringLiteral("mmol/L");
        EXPECT_EQ(q[QStringLiteral("code")].toString(), unit);
        EXPECT_FALSE(o.contains(QStringLiteral("dataAbsentReason")));
    } else {
        // Without a value the whole quantity has to be missing, not just its number.
        EXPECT_TRUE(q.isEmpty());
    }
    EXPECT_EQ(q[QStringLiteral("comparator")].toString(), QString::fromLatin1(c.Comparator));
    EXPECT_EQ(Code(o[QStringLiteral("interpretation")][0]), QString::fromLatin1(c.Interpretation));
    EXPECT_EQ(Code(o[QStringLiteral("dataAbsentReason")]), QString::fromLatin1(c.AbsentReason));
    EXPECT_EQ(o[QStringLiteral("valueString")].toString(), QString::fromLatin1(c.Text));
}

// HI with a unit shows why the stored number is not enough: it is 0, but the export must say more
// than 10.3 mmol/L, with interpretation H. Without a unit no quantity can be given, so the flag or
// bound moves to valueString. NA has the absent reason unknown, while a reading that cannot be
// right, such as 9999 mg/dL or a number with no known unit, has error.
INSTANTIATE_TEST_SUITE_P(
    Readings, FhirReadingTest,
    testing::Values(TReadingCase{"PlainMmol", "Cholesterol: 5.2 mmol/L", 5.2, "mmol/L", "",
                                 "14647-2", 5.2, "", "", "", ""},
                    TReadingCase{"PlainMg", "Cholesterol: 201 mg/dL", 201, "mg/dL", "", "2093-3",
                                 201, "", "", "", ""},
                    TReadingCase{"HighWithUnit", "Cholesterol: HI mmol/L", 0, " mmol/L", "HI",
                                 "14647-2", 10.3, ">", "H", "", ""},
                    // The meter's default unit is mg/dL here: a flag without a unit still
                    // says nothing of it.
                    TReadingCase{"LowWithoutUnit", "Cholesterol: LO", 0, "", "LO", "35200-5",
                                 std::nullopt, "", "L", "", "LO"},
                    TReadingCase{"HighWithoutUnit", "Cholesterol: HI", 0, "", "HI", "35200-5",
                                 std::nullopt, "", "H", "", "HI"},
                    TReadingCase{"BelowWithoutUnit", "Cholesterol: <2.59", 2.59, "", "<", "35200-5",
                                 std::nullopt, "", "", "", "<2.59"},
                    TReadingCase{"AboveWithoutUnit", "Cholesterol: >400", 400, "", ">", "35200-5",
                                 std::nullopt, "", "", "", ">400"},
                    TReadingCase{"Below", "Cholesterol: <2.6 mmol/L", 2.6, "mmol/L", "<", "14647-2",
                                 2.6, "<", "", "", ""},
                    TReadingCase{"Above", "Cholesterol: >400 mg/dL", 400, "mg/dL", ">", "2093-3",
                                 400, ">", "", "", ""},
                    TReadingCase{"NotAvailable", "Cholesterol: NA", 0, "", "NA", "35200-5",
                                 std::nullopt, "", "", "unknown", ""},
                    TReadingCase{"Damaged", "Cholesterol: 9999 mg/dL", 9999, "mg/dL", "", "2093-3",
                                 std::nullopt, "", "", "error", ""},
                    TReadingCase{"UnknownUnit", "Cholesterol: 5.2 mmol", 5.2, "mmol", "", "35200-5",
                                 std::nullopt, "", "", "error", ""},
                    TReadingCase{"NumberWithoutUnit", "Cholesterol: 5", 5, "", "", "35200-5",
                                 std::nullopt, "", "", "error", ""}),
    [](const testing::TestParamInfo<TReadingCase>& info) { return std::string(info.param.Name); });

// The identifier follows the result, not the export: the same result gives
// the same one whenever it is exported, another result another one. The
// test time carries the offset of its own day (winter and summer time).
TEST_F(FhirExportTest, IdentifiersAreStableAndTimesCarryTheirOffset) {
    TTimeZone zone(CentralEurope);
    THistoryRecord winter =
        Stored(QStringLiteral("Cholesterol: 5.2 mmol/L"), 5.2, QStringLiteral("mmol/L"), QString());
    THistoryRecord summer = winter;
    summer.TestDateTime = At(2025, 7, 1, 8, 5);
    summer.StoredDate = DateTimeToIsoText(summer.TestDateTime);
    TFhirRequest request;
    // Export time and person's name differ between the two exports, and the second holds just the
    // summer result, so neither these nor the position in the list may enter the identifier.
    request.Now = At(2026, 1, 1, 12, 0);
    const QJsonObject once = Parse(Fhir::BundleText(request, {winter, summer}));
    request.Now = At(2026, 6, 1, 12, 0);
    request.Person.Name = QStringLiteral("Renamed");
    const QJsonObject again = Parse(Fhir::BundleText(request, {summer}));

    const auto identifier = [](const QJsonObject& o) {
        return o[QStringLiteral("identifier")][0][QStringLiteral("value")].toString();
    };
    const std::vector<QJsonObject> first = Resources(once, QStringLiteral("Observation"));
    const std::vector<QJsonObject> second = Resources(again, QStringLiteral("Observation"));
    EXPECT_NE(identifier(first.at(0)), identifier(first.at(1)));
    // The summer result is second in the first export and first in the other, hence the different
    // positions.
    EXPECT_EQ(identifier(first.at(1)), identifier(second.at(0)));
    EXPECT_TRUE(identifier(second.at(0)).startsWith(QLatin1String("urn:uuid:")));
    // 1 March lies before the last Sunday of March, so the offset is +01:00; 1 July is summer time
    // and has +02:00, although both are exported at the same moment.
    EXPECT_EQ(first.at(0)[QStringLiteral("effectiveDateTime")],
              QStringLiteral("2025-03-01T08:05:00+01:00"));
    EXPECT_EQ(first.at(1)[QStringLiteral("effectiveDateTime")],
              QStringLiteral("2025-07-01T08:05:00+02:00"));
    EXPECT_EQ(once[QStringLiteral("timestamp")], QStringLiteral("2026-01-01T12:00:00+01:00"));
}

// A wall-clock time in a zone and the text its Observation must carry. Zone is a TZ value, either
// a zone name or a rule such as CentralEurope.
struct TMomentCase {
    const char* Zone;
    int Year, Month, Day, Hour, Minute;
    const char* Effective;
};

// Every moment carries the offset its zone has then, on the days the
// clocks change too. A time the clocks skipped is the moment a clock left
// on the old time meant, shown in the new time; a time they show twice is
// the first of the two.
TEST(FhirTimeTest, EveryMomentCarriesTheOffsetItsZoneHasThen) {
    // In Berlin 02:30 on 31 March 2024 does not exist. Read with the old offset +01:00 it is 01:30
    // UTC, which the new offset shows as 03:30+02:00. On Lord Howe 02:15 at +10:30 is 15:45 UTC
    // the day before, shown as 02:45+11:00. In autumn 02:30 in Berlin comes twice, and the first
    // one still has +02:00.
    const TMomentCase cases[] = {
        {"Europe/Berlin", 2024, 3, 31, 1, 59, "2024-03-31T01:59:00+01:00"},
        {"Europe/Berlin", 2024, 3, 31, 2, 0, "2024-03-31T03:00:00+02:00"},
        {"Europe/Berlin", 2024, 3, 31, 2, 30, "2024-03-31T03:30:00+02:00"},
        {"Europe/Berlin", 2024, 3, 31, 3, 0, "2024-03-31T03:00:00+02:00"},
        {"Europe/Berlin", 2024, 10, 27, 1, 59, "2024-10-27T01:59:00+02:00"},
        {"Europe/Berlin", 2024, 10, 27, 2, 30, "2024-10-27T02:30:00+02:00"},
        {"Europe/Berlin", 2024, 10, 27, 3, 0, "2024-10-27T03:00:00+01:00"},
        {CentralEurope, 2024, 3, 31, 2, 30, "2024-03-31T03:30:00+02:00"},
        {"America/New_York", 2024, 3, 10, 2, 30, "2024-03-10T03:30:00-04:00"},
        {"America/New_York", 2024, 11, 3, 1, 30, "2024-11-03T01:30:00-04:00"},
        // Half an hour: 02:00 becomes 02:30 in spring, 02:00 is 01:30 again in autumn.
        {"Australia/Lord_Howe", 2024, 10, 6, 2, 15, "2024-10-06T02:45:00+11:00"},
        {"Australia/Lord_Howe", 2024, 4, 7, 1, 45, "2024-04-07T01:45:00+11:00"},
    };
    for (const TMomentCase& c : cases) {
        SCOPED_TRACE(std::string(c.Zone) + " " + c.Effective);
        // Made inside the loop, so the old zone is back before the next case sets its own.
        TTimeZone zone(c.Zone);
        THistoryRecord r = Stored(QStringLiteral("Cholesterol: 5.2 mmol/L"), 5.2,
                                  QStringLiteral("mmol/L"), QString());
        // StoredDate still holds 1 March 2025, so the expected text can come out right only if the
        // export takes the moment from TestDateTime.
        r.TestDateTime = At(c.Year, c.Month, c.Day, c.Hour, c.Minute);
        const QJsonObject bundle = Parse(Fhir::BundleText(TFhirRequest(), {r}));
        EXPECT_EQ(Resources(bundle, QStringLiteral("Observation"))
                      .at(0)[QStringLiteral("effectiveDateTime")]
                      .toString(),
                  QString::fromLatin1(c.Effective));
    }
}

// The awkward texts come back as they were, less what FHIR strings cannot
// hold; the fasting status rides on a contained Specimen.
TEST(FhirTextTest, EscapedTextsAndFastingStatus) {
    const QByteArray text = AwkwardTextsBundle();
    const QJsonObject bundle = Parse(text);
    // The spaces around the name are gone, while the quotes, the backslash and the control
    // characters inside it survive the way through JSON.
    EXPECT_EQ(Resources(bundle, QStringLiteral("Patient"))
                  .at(0)[QStringLiteral("name")][0][QStringLiteral("text")]
                  .toString(),
              QStringLiteral("Zoë \"Zed\" O\\Brien\n\t\x01 van Dijk  😀"));
    const std::vector<QJsonObject> observations = Resources(bundle, QStringLiteral("Observation"));
    // The CR LF that ended the note is trimmed; its quotes and backslash come back unchanged.
    EXPECT_EQ(observations.at(0)[QStringLiteral("note")][0][QStringLiteral("text")].toString(),
              QStringLiteral("after \"the\" walk\\run"));
    EXPECT_EQ(FastingCode(observations.at(0)), QStringLiteral("F"));
    EXPECT_EQ(FastingCode(observations.at(1)), QStringLiteral("NF"));
    // The # refers to a resource contained in the same Observation, so this id and the contained
    // Specimen belong together.
    EXPECT_EQ(observations.at(1)[QStringLiteral("specimen")][QStringLiteral("reference")],
              QStringLiteral("#specimen"));
}

// Nothing to export: refused before any file is touched, also when the
// person's only results are removed, control tests or outside the period.
TEST_F(FhirExportTest, NoResultsWritesNothing) {
    // Stores a control test on 7 May and a cholesterol result on 8 May, then takes the result away
    // for a different reason each time. The first export finds it removed, which leaves just the
    // control test.
    TFakeRecordQueue queue;
    TImportRecord control = TypicalRecord("2013-05-07", "14:05", QByteArray());
    control.ControlLine = "Control: 5.1 mmol/L";
    queue.Push(control);
    queue.Push(TypicalRecord("2013-05-08"));
    Download(std::move(queue));
    Dm.adoConn.Execute(QStringLiteral(
        "UPDATE Result_Log_His SET fRemoved = 1 WHERE fTELVO_s = 'Cholesterol: 5.2 mmol/L' AND "
        "fDate LIKE '2013-05-08%'"));
    const QString path = Out.filePath(QStringLiteral("none.json"));
    TFhirRequest request;
    EXPECT_EQ(Fhir::WriteBundle(Dm.adoConn, path, request).Status, TSaveStatus::NoResults);
    Dm.adoConn.Execute(QStringLiteral("UPDATE Result_Log_His SET fRemoved = 0"));
    // The result is back in the history by now, so the period starting a day after it is what must
    // refuse the export.
    request.Period.From = QDate(2013, 5, 9);
    EXPECT_EQ(Fhir::WriteBundle(Dm.adoConn, path, request).Status, TSaveStatus::NoResults);
    request.Person.Id = 3;
    // The period is opened again so that the unknown person is the one remaining reason for
    // NoResults.
    request.Period = {};
    EXPECT_EQ(Fhir::WriteBundle(Dm.adoConn, path, request).Status, TSaveStatus::NoResults);
    EXPECT_FALSE(QFile::exists(path));

    request.Person.Id = -1000;
    // From and To on the same day must still find that day's result, so both ends belong to the
    // period. This export also shows that the refusals above came from the filters and not from
    // the data.
    request.Period.From = QDate(2013, 5, 8);
    request.Period.To = QDate(2013, 5, 8);
    ASSERT_TRUE(Fhir::WriteBundle(Dm.adoConn, path, request).Ok());
    EXPECT_EQ(Resources(ReadBundle(path), QStringLiteral("Observation")).size(), 1u);
}

} // namespace

namespace {

// The meal relation and the note the user gave a stored result leave with
// it: the export reads them from the history row.
TEST_F(FhirExportTest, AStoredMealRelationAndNoteLeaveWithTheResult) {
    TFakeRecordQueue queue;
    queue.Push(TypicalRecord("2013-05-07"));
    queue.Push(TypicalRecord("2013-05-08"));
    queue.Push(TypicalRecord("2013-05-09"));
    Download(std::move(queue));
    Dm.adoConn.Execute(QStringLiteral(
        "UPDATE Result_Log_His SET fFasting = 1, fComments = 'before breakfast' WHERE fDate "
        "LIKE '2013-05-07%'"));
    // A stored 0 means not fasting and must be exported as NF; it differs from the third row,
    // whose relation is not set at all.
    Dm.adoConn.Execute(
        QStringLiteral("UPDATE Result_Log_His SET fFasting = 0 WHERE fDate LIKE '2013-05-08%'"));
    const QString path = Out.filePath(QStringLiteral("meal.json"));
    ASSERT_TRUE(Fhir::WriteBundle(Dm.adoConn, path, TFhirRequest()).Ok());
    const std::vector<QJsonObject> observations =
        Resources(ReadBundle(path), QStringLiteral("Observation"));
    ASSERT_EQ(observations.size(), 3u);
    // Oldest first.
    EXPECT_EQ(FastingCode(observations.at(0)), QStringLiteral("F"));
    EXPECT_EQ(observations.at(0)[QStringLiteral("note")][0][QStringLiteral("text")],
              QStringLiteral("before breakfast"));
    EXPECT_EQ(FastingCode(observations.at(1)), QStringLiteral("NF"));
    // With no meal relation there must be neither a contained Specimen nor a reference to one,
    // since a reference alone would point to nothing.
    EXPECT_FALSE(observations.at(2).contains(QStringLiteral("contained")));
    EXPECT_FALSE(observations.at(2).contains(QStringLiteral("specimen")));
}

} // namespace

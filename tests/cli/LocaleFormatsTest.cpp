#include "BackupTestSupport.h"
#include "CliTestSupport.h"
#include "FormatSettings.h"
#include "Settings.h"
#include "UnitGlobal.h"

#include <QFile>
#include <QRegularExpression>
#include <clocale>
#include <gtest/gtest.h>

// The files the program writes for other programs (the CSV, the FHIR
// bundle, the settings file) are the same bytes whatever locale the person
// reads numbers in: "." always. Run once as the tests run, and once more
// with a comma-decimal locale in the C library's environment too (see
// CMakeLists.txt).

namespace {

struct TLocaleCase {
    const char* Name;
    QLocale::Language Language;
    QLocale::Territory Territory;
};

struct TWritten {
    QByteArray Csv;
    QByteArray Fhir;
    QByteArray Settings;
};

class LocaleFormats : public testing::TestWithParam<TLocaleCase> {
protected:
    void SetUp() override {
        Old = FormatSettings;
        FillDatabase(Folder);
        // The FHIR bundle holds a person's results.
        Folder.Modify({QStringLiteral("UPDATE Result_Log_His SET fPatientID = 1")});
    }
    void TearDown() override {
        FormatSettings = Old;
        QLocale::setDefault(QLocale::c());
    }
    void UseLocale(const QLocale& locale) {
        QLocale::setDefault(locale);
        FormatSettings = FormatSettingsOf(locale);
    }
    // The files as the command line and the settings write them now, each
    // under a name of its own.
    TWritten Write(const QString& name) {
        const QString base = Folder.App.Path(name);
        for (const char* command : {"--export-csv", "--export-fhir"}) {
            const TRun run = RunCommands(CliCommands(), {QString::fromLatin1(command), base});
            EXPECT_EQ(run.Status, ExitOk) << command << ": " << run.Err.toStdString();
        }
        InitAppPaths();
        GlobalOption.LanguageID = 1031;
        GlobalOption.CommOption.Port = 12;
        SaveSettings();
        SaveTrendUnit(QStringLiteral("mg/dL"));
        TWritten w{Folder.App.ReadFile(name + QStringLiteral(".csv")),
                   Folder.App.ReadFile(name + QStringLiteral(".json")),
                   Folder.App.ReadFile(QStringLiteral("TELVO.INI"))};
        QFile::remove(SettingsFilePath());
        // The moment the bundle was made and the ids it drew are no format.
        static const QRegularExpression moment(
            QStringLiteral("\"timestamp\":\"[^\"]*\"|urn:uuid:[0-9a-f-]+|\"id\":\"[^\"]*\""));
        w.Fhir = QString::fromUtf8(w.Fhir).replace(moment, QStringLiteral("-")).toUtf8();
        return w;
    }
    TStoreFolder Folder;
    TFormatSettings Old;
};

TEST_P(LocaleFormats, FilesForProgramsKeepTheirDecimalPoint) {
    if (const QByteArray environment = qgetenv("TELVO_TEST_LC_ALL"); !environment.isEmpty()) {
        // The C library itself writes and reads decimal commas in this run;
        // without that this run would prove nothing more than the first.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",") << environment.constData();
    }
    UseLocale(QLocale::c());
    const TWritten reference = Write(QStringLiteral("reference"));
    // The stored 5.2, 5.1 and 9.75 as a program reads them.
    for (const char* number : {",5.2,", ",5.1,", ",9.75,"})
        EXPECT_TRUE(reference.Csv.contains(number)) << number << "\n" << reference.Csv.constData();
    for (const char* number : {"\"value\":5.2", "\"value\":9.75"})
        EXPECT_TRUE(reference.Fhir.contains(number)) << number << "\n"
                                                     << reference.Fhir.constData();

    const QLocale locale(GetParam().Language, GetParam().Territory);
    UseLocale(locale);
    const TWritten written = Write(QStringLiteral("local"));
    EXPECT_EQ(written.Csv, reference.Csv);
    EXPECT_EQ(written.Fhir, reference.Fhir);
    EXPECT_EQ(written.Settings, reference.Settings);
    EXPECT_FALSE(written.Csv.contains("5,2"));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleFormats,
    testing::Values(TLocaleCase{"English", QLocale::English, QLocale::UnitedStates},
                    TLocaleCase{"German", QLocale::German, QLocale::Germany},
                    TLocaleCase{"French", QLocale::French, QLocale::France},
                    TLocaleCase{"Polish", QLocale::Polish, QLocale::Poland}),
    [](const testing::TestParamInfo<TLocaleCase>& info) { return std::string(info.param.Name); });

} // namespace

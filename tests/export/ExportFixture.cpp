/*
 * Runs the Excel export against a temporary application folder, with the dialogs and the clock
 * scripted. SetUp installs the folder before it creates the data module, StoreRows then fills the
 * result query, and Export or Command hands that query to the export with the scripted save dialog
 * and a clock that steps at each reading. Message boxes pass through the watcher on their way to
 * the scripted service, and Sheet reads a written workbook back.
 */
#include "ExportFixture.h"

#include "ExcelExport.h"
#include "InstalledApp.h"
#include "Settings.h"
#include "WorkbookProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The patient number the result list selects imported rows by.
constexpr int ImportedPatientID = -1000;

} // namespace

TScriptedSaveDialog::~TScriptedSaveDialog() {
    for (const std::optional<QString>& answer : Answers)
        ADD_FAILURE() << "save dialog never shown for the answer "
                      << (answer ? answer->toStdString() : std::string("Cancel"));
}

TScriptedSaveDialog& TScriptedSaveDialog::Choose(const QString& fileName) {
    Answers.append(fileName);
    return *this;
}

TScriptedSaveDialog& TScriptedSaveDialog::Cancel() {
    Answers.append(std::nullopt);
    return *this;
}

// Notes the proposal before an answer overwrites FileName. Cancel uses up its answer but leaves
// FileName as proposed; a showing with no answer left fails the test and then acts as Cancel.
bool TScriptedSaveDialog::Execute() {
    Proposed << FileName;
    Filters << Filter;
    Titles << Title;
    if (Answers.isEmpty()) {
        ADD_FAILURE() << "unexpected save dialog proposing " << FileName.toStdString();
        return false;
    }
    const std::optional<QString> answer = Answers.takeFirst();
    if (!answer)
        return false;
    FileName = *answer;
    return true;
}

// Previous keeps what SetDialogService hands back, for the destructor to reinstall, so nested
// watchers must end in reverse order.
TBoxWatcher::TBoxWatcher(IDialogService& next) : Next(next), Previous(SetDialogService(this)) {}

TBoxWatcher::~TBoxWatcher() {
    SetDialogService(Previous);
}

int TBoxWatcher::MessageBox(const TMessageBox& box) {
    Cursors << ScreenCursor();
    if (OnBox)
        OnBox(box);
    return Next.MessageBox(box);
}

TMessageBox InfoBox(const QString& text) {
    return TMessageBox{QStringLiteral("Message"), text, TMsgIcon::Information, TMsgButtons::Ok};
}

// The sum goes into the seconds field with no carry into minutes, so keep the argument between -7
// and 52. Tick adds two per call: its first gives 14:30:07, its 27th 14:30:59.
TDateTime FixedMoment(int seconds) {
    TDateTime date = 0;
    TDateTime time = 0;
    EXPECT_TRUE(TryEncodeDate(2024, 3, 5, date));
    EXPECT_TRUE(TryEncodeTime(14, 30, 7 + seconds, 0, time));
    return date + time;
}

void ExportFixture::SetUp() {
    InstallApplicationFiles(App);
    // A fatal failure inside a called function returns only from that function, so SetUp has to
    // stop here itself.
    if (HasFatalFailure())
        return;
    InitAppPaths();
    QDir().mkpath(App.Path(QStringLiteral("out")));
    Dm = std::make_unique<TDM>();
    ASSERT_TRUE(Rows().Active());
    SetScreenCursor(TScreenCursor::Default);
}

void ExportFixture::TearDown() {
    Dm.reset();
    SetScreenCursor(TScreenCursor::Default);
}

void ExportFixture::StoreRows(const QList<TResultRow>& rows) {
    TResultSet& q = Rows();
    for (const TResultRow& r : rows) {
        TDateTime date = 0;
        ASSERT_TRUE(TryIsoTextToDateTime(r.Date, date)) << r.Date.toStdString();
        q.Append();
        auto field = [&](const char* name) { return q.FieldByName(QString::fromLatin1(name)); };
        field("fPatientID").SetAsInteger(ImportedPatientID);
        field("fDate").SetAsDateTime(date);
        field("fTime_String").SetAsString(r.Time);
        field("fSN").SetAsString(r.SerialNumber);
        field("fTELVO_Flag").SetAsString(r.CholesterolFlag);
        field("fTELVO_v").SetAsFloat(r.Cholesterol);
        field("fTELVO_Unit").SetAsString(r.CholesterolUnit);
        field("fControl_Flag").SetAsString(r.ControlFlag);
        field("fControl_v").SetAsFloat(r.Control);
        field("fControl_Unit").SetAsString(r.ControlUnit);
        q.Post();
    }
    q.UpdateBatch();
    q.Requery();
    // Compares the whole reloaded list with this call's rows, so earlier rows still listed would
    // make it fail.
    ASSERT_EQ(q.RecordCount(), rows.size());
}

void ExportFixture::Export() {
    ExcelExport::ExportToExcel(Rows(), Dialog, AppPath, [this] { return Tick(); });
}

void ExportFixture::Command(bool downloading) {
    ExcelExport::ExpExcelCommand(downloading, Rows(), Dialog, AppPath, [this] { return Tick(); });
}

QJsonObject ExportFixture::Sheet(const QString& path) {
    // A missing key yields an empty object, not a failure.
    return DumpWorkbook(path)[QStringLiteral("cells")]
        .toObject()[QStringLiteral("Sheet1")]
        .toObject();
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void PutFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

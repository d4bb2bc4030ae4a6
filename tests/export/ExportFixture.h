#pragma once

// A temporary installed application folder with a data module over a real
// database, the message boxes scripted, the save dialog scripted and the
// clock fixed, for driving the Excel export.

#include "DataModule.h"
#include "DateTimeValue.h"
#include "DialogService.h"
#include "SaveDialog.h"
#include "ScreenCursor.h"
#include "ScriptedDialogService.h"
#include "TempAppFolder.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// Answers each showing of the save dialog from a script: a file name the
// user settles on, or nullopt for Cancel. A showing nobody scripted fails
// the test, and so does a scripted one that never came.
class TScriptedSaveDialog final : public TSaveDialog {
public:
    ~TScriptedSaveDialog() override;
    TScriptedSaveDialog& Choose(const QString& fileName);
    TScriptedSaveDialog& Cancel();
    bool Execute() override;

    // The file name the dialog proposed at each showing.
    QStringList Proposed;
    QStringList Filters;
    QStringList Titles;

private:
    QList<std::optional<QString>> Answers;
};

// Sits in front of the scripted boxes: notes the screen cursor at each box
// and can act when a box comes up (the moment a test changes the world
// behind the export's back).
class TBoxWatcher final : public IDialogService {
public:
    explicit TBoxWatcher(IDialogService& next);
    ~TBoxWatcher() override;
    int MessageBox(const TMessageBox& box) override;

    QList<TScreenCursor> Cursors;
    std::function<void(const TMessageBox&)> OnBox;

private:
    IDialogService& Next;
    IDialogService* Previous;
};

// One stored result as the tests give it.
struct TResultRow {
    QString Date; // "YYYY-MM-DD"
    QString Time; // the meter's time text
    QString CholesterolFlag;
    double Cholesterol = 0;
    QString CholesterolUnit;
    QString ControlFlag;
    double Control = 0;
    QString ControlUnit;
    QString SerialNumber;
};

// The information box every outcome of the export is told in.
TMessageBox InfoBox(const QString& text);

// 2024-03-05 14:30:07 plus `seconds`.
TDateTime FixedMoment(int seconds = 0);

class ExportFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores the rows through the result query (one batch) and loads them
    // back from the database.
    void StoreRows(const QList<TResultRow>& rows);
    TResultSet& Rows() { return Dm->qryCheckDataEntry; }

    // The clock the export reads: FixedMoment, two seconds later per call.
    TDateTime Tick() { return FixedMoment(2 * Ticks++); }
    void Export();
    void Command(bool downloading);

    QString ExportPath(const QString& name) const {
        return App.Path(QStringLiteral("out/") + name);
    }
    // What openpyxl reads from a workbook's "Sheet1", keyed by cell reference.
    QJsonObject Sheet(const QString& path);

    TTempAppFolder App;
    TScriptedDialogService Boxes;
    TBoxWatcher Watch{Boxes};
    TScriptedSaveDialog Dialog;
    std::unique_ptr<TDM> Dm;
    int Ticks = 0;
};

// The file's bytes, empty when it cannot be read.
QByteArray FileBytes(const QString& path);
// Writes `content` to `path`, creating its folder.
void PutFile(const QString& path, const QByteArray& content);

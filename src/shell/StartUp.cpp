#include "StartUp.h"

#include "AppLayout.h"
#include "DialogService.h"
#include "Exception.h"
#include "FileLock.h"
#include "MessageBoxes.h"
#include "Settings.h"
#include "WindowBeacon.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

bool DebugFileOpen = false;

namespace {
QString Title = DefaultApplicationTitle;
bool EndRequested = false;
std::unique_ptr<QFile> DebugFile;
} // namespace

void SetApplicationTitle(const QString& title) {
    Title = title;
}

QString ApplicationTitle() {
    return Title;
}

QString DatabaseLockFilePath() {
    // Runs before the paths are set: derive it from the executable itself.
    return AppLayoutFor(ExecutablePath()).DataRoot + QLatin1String("/Data/") +
           QLatin1String(DatabaseLockFileName);
}

bool IsDatabaseLocked() {
    const QString path = DatabaseLockFilePath();
    DeleteLockFile(path);
    return QFileInfo::exists(path);
}

bool IsAppRunning() {
    if (IsDatabaseLocked()) {
        MessageBox(AnotherUserText, QStringLiteral("warning"), TMsgIcon::Error, TMsgButtons::Ok);
        return true;
    }
    return FindAndActivateWindow(GuardedCaption);
}

QString DebugFilePath() {
    return DataRoot + QLatin1String("/Data/") + QLatin1String(DebugFileName);
}

bool OpenDebugFile() {
    const QString path = DebugFilePath();
    auto file = std::make_unique<QFile>(path);
    // Append keeps an existing file as it is; a missing one is created empty.
    if (!file->open(QIODevice::Append | QIODevice::Text)) {
        ShowError(QStringLiteral("Can't open the file ") + path);
        DebugFileOpen = false;
        return false;
    }
    DebugFile = std::move(file);
    DebugFileOpen = true;
    return true;
}

void CloseDebugFile() {
    if (!DebugFileOpen)
        return;
    DebugFile.reset();
    DebugFileOpen = false;
}

void RequestApplicationEnd() {
    EndRequested = true;
}

bool ApplicationEndRequested() {
    return EndRequested;
}

void ClearApplicationEndRequest() {
    EndRequested = false;
}

void ShowException(const std::exception& e) {
    QString text = ExceptionMessage(e);
    if (!text.endsWith(u'.'))
        text += u'.';
    MessageBox(text, ApplicationTitle(), TMsgIcon::Error, TMsgButtons::Ok);
}

void ShowUnknownException() {
    ShowException(Exception(QStringLiteral("An unexpected error occurred")));
}

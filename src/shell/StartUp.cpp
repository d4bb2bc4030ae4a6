#include "StartUp.h"

#include "AppLayout.h"
#include "DialogService.h"
#include "Exception.h"
#include "FileLock.h"
#include "MessageBoxes.h"
#include "OwnerFile.h"
#include "Settings.h"
#include "WindowBeacon.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

bool DebugFileOpen = false;

namespace {
QString Title = DefaultApplicationTitle;
bool EndRequested = false;
std::unique_ptr<QFile> DebugFile;
bool Refused = false;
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
    return IsAppRunning(GuardedCaption);
}

bool IsAppRunning(const QString& caption) {
    if (IsDatabaseLocked()) {
        MessageBox(AnotherUserText, QStringLiteral("warning"), TMsgIcon::Error, TMsgButtons::Ok);
        return true;
    }
    return FindAndActivateWindow(caption);
}

QString DebugFilePath() {
    return DataRoot + QLatin1String("/Data/") + QLatin1String(DebugFileName);
}

bool DebugFileRefused() {
    return Refused;
}

bool OpenDebugFile() {
    const QString path = DebugFilePath();
    auto file = std::make_unique<QFile>(path);
    // Append keeps an existing file as it is; a missing one is created empty,
    // for its owner only. A link or special file in its place is refused.
    QString reason;
    const int fd = OpenOwnerAppendFile(path, reason);
    Refused = false;
    if (fd < 0 ||
        !file->open(fd, QIODevice::Append | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        DebugFileOpen = false;
        // Something put in the file's place is not written through; the
        // program needs no diagnostic file to run, so it starts without.
        struct stat planted = {};
        if (::lstat(QFile::encodeName(path).constData(), &planted) == 0 &&
            !S_ISREG(planted.st_mode)) {
            Refused = true;
            return false;
        }
        ShowError(QStringLiteral("Can't open the file ") + path);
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

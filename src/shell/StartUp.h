#pragma once

#include <QString>
#include <exception>
#include <utility>

// The process entry's guard, the diagnostic file, the application title and
// the default error box.

inline const QString DefaultApplicationTitle = QStringLiteral("Corvel Management Software");
inline const QString GuardedCaption = QStringLiteral("Cholesterol Meter TELVO");
inline const QString AnotherUserText =
    QStringLiteral("The program is being run by another user,please check it!");
inline constexpr char DatabaseLockFileName[] = "TELVIOData1.ldb";
inline constexpr char DebugFileName[] = "TELVO.dbg";

void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// The lock file the guard tests: <data root>/Data/TELVIOData1.ldb, the data
// root being the one InitAppPaths will choose.
QString DatabaseLockFilePath();
bool IsDatabaseLocked();
// True when another instance runs and this process must end.
bool IsAppRunning();
// The same guard with the window search for `caption`.
bool IsAppRunning(const QString& caption);

extern bool DebugFileOpen;
QString DebugFilePath();
// False with the error box when the file cannot be opened; false without a
// box when a link, FIFO or folder stands in its place (DebugFileRefused).
bool OpenDebugFile();
// The last OpenDebugFile found something other than a regular file at the
// diagnostic file's place and left it alone: the program runs without the
// file and says so in its status bar.
bool DebugFileRefused();
void CloseDebugFile();

// An end requested while start-up creates its objects takes effect when the
// message loop starts.
void RequestApplicationEnd();
bool ApplicationEndRequested();
void ClearApplicationEndRequest();

// The default error box: the message with a full stop appended when
// missing, captioned with the application title.
void ShowException(const std::exception& e);
void ShowUnknownException();

// Runs `f`; an error escaping it ends in the default error box and the
// caller goes on. Used for creation handlers and every event dispatch.
template <class F> bool RunProtected(F&& f) {
    try {
        std::forward<F>(f)();
        return true;
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowUnknownException();
    }
    return false;
}

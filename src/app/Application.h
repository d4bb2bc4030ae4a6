#pragma once

class QCoreApplication;

// The start sequence: guard, paths and settings, the data module, the main
// window and the About box, then the message loop. Returns the process's
// exit code (0 in every case it handles).
int RunApplication(QCoreApplication& app);

#include "Application.h"

#include "DataFolderSetup.h"
#include "DataModule.h"
#include "DialogService.h"
#include "Exception.h"
#include "MessageBoxes.h"
#include "Settings.h"
#include "StartUp.h"
#include "TApplication.h"
#include "UnitMain.h"
#include "unitAbout.h"

#include <memory>

int RunApplication(QCoreApplication& app) {
    if (IsAppRunning())
        return 0;
    InitAppPaths();
    SetApplicationTitle(DefaultApplicationTitle);
    // An installed copy gives each user a database and a key of their own
    // at the first start; the portable folder is set up by telvo-setup.
    if (AppInstalled()) {
        try {
            PrepareUserDataFolder(DataRoot);
        } catch (const std::exception& e) {
            ShowError(ExceptionMessage(e));
        }
    }

    // Created in this order and destroyed in the reverse one: the data
    // module outlives the windows and closes the database last.
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TFrmMain> frmMain;
    std::unique_ptr<TFrmAbout> frmAbout;
    try {
        dm = std::make_unique<TDM>();
        frmMain = std::make_unique<TFrmMain>();
        frmAbout = std::make_unique<TFrmAbout>(frmMain.get());
    } catch (const std::exception& e) {
        MessageBox(ExceptionMessage(e), QStringLiteral("Error"), TMsgIcon::Error, TMsgButtons::Ok);
    }

    if (frmMain) {
        frmMain->show();
        frmMain->repaint();
        if (ApplicationEndRequested())
            QMetaObject::invokeMethod(
                &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        app.exec();
    }

    frmAbout.reset();
    frmMain.reset();
    dm.reset();
    return 0;
}

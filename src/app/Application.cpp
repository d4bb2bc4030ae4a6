#include "Application.h"

#include "DataModule.h"
#include "DialogService.h"
#include "Exception.h"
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

#include "Application.h"
#include "DialogService.h"
#include "QtDialogService.h"
#include "TApplication.h"

int main(int argc, char* argv[]) {
    TApplication app(argc, argv);
    TQtDialogService dialogs;
    SetDialogService(&dialogs);
    return RunApplication(app);
}

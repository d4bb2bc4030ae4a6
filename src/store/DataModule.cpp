#include "DataModule.h"

#include "Settings.h"
#include "StartUp.h"

TDM* DM = nullptr;

TDM::TDM(QObject* parent) : QObject(parent) {
    DM = this;
    SetLanguageManager(&LanMan);
    // An error in the creation handler is reported and the module still
    // counts as created.
    RunProtected([this] { DataModuleCreate(); });
}

TDM::~TDM() {
    RunProtected([this] { DataModuleDestroy(); });
    if (LanguageManager() == &LanMan)
        SetLanguageManager(nullptr);
    if (DM == this)
        DM = nullptr;
}

void TDM::DataModuleCreate() {
    if (!OpenDebugFile())
        RequestApplicationEnd();
    HSLanFile.SetAutoDetect(true);
    HSLanFile.SetLanguagePath(AppPath);
}

void TDM::DataModuleDestroy() {
    CloseDebugFile();
}

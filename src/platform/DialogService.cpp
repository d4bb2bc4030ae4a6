/*
 * Routes message boxes through one replaceable service, starting with a silent one that answers at
 * once.
 */
#include "DialogService.h"

namespace {

class TSilentDialogService final : public IDialogService {
public:
    int MessageBox(const TMessageBox& box) override {
        return box.Buttons == TMsgButtons::Ok ? IDOK : IDYES;
    }
};

TSilentDialogService SilentService;
IDialogService* Current = &SilentService;

} // namespace

IDialogService* SetDialogService(IDialogService* service) {
    IDialogService* old = Current;
    // Null brings back the silent service, so Current is never null and Dialogs can dereference it
    // unchecked.
    Current = service ? service : &SilentService;
    return old;
}

IDialogService& Dialogs() {
    return *Current;
}

int MessageBox(const QString& text, const QString& caption, TMsgIcon icon, TMsgButtons buttons) {
    return Dialogs().MessageBox(TMessageBox{caption, text, icon, buttons});
}

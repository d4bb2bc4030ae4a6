#pragma once

#include "DialogService.h"

// Message boxes as the user sees them: modal QMessageBox owned by the
// active window.
class TQtDialogService final : public IDialogService {
public:
    int MessageBox(const TMessageBox& box) override;
};

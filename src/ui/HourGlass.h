#pragma once

#include "ScreenCursor.h"

// The hourglass while a command writes or reads a file; back to normal
// however it ends.
struct THourGlass {
    THourGlass() { SetScreenCursor(TScreenCursor::HourGlass); }
    ~THourGlass() { SetScreenCursor(TScreenCursor::Default); }
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;
};

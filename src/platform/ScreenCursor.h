#pragma once

// The whole-screen cursor that busy work shows. Setting one replaces the
// previous one (never stacks), so a path that forgets to restore cannot
// leave a growing pile of cursors behind.
enum class TScreenCursor { Default, HourGlass, SQLWait };

void SetScreenCursor(TScreenCursor cursor);
TScreenCursor ScreenCursor();

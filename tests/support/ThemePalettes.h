#pragma once

#include <QPalette>

// Whole palettes of the two dark kinds of desktop theme, as a dark and a
// high-contrast desktop hand them to the program.
QPalette DarkPalette();
QPalette HighContrastPalette();

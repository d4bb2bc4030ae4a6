#pragma once

#include "TempAppFolder.h"

// Makes a temporary application folder look installed: the window icon and
// the export template from the build, and a new database made by the
// set-up tool, as ./run lays them out.
void InstallApplicationFiles(const TTempAppFolder& app);

#pragma once

// The shared settings records, translation and message boxes in one include.
#include "DialogService.h"
#include "Exception.h"
#include "MessageBoxes.h"
#include "Settings.h"
#include "Translation.h"

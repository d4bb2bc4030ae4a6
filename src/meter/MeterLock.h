#pragma once

#include <QRecursiveMutex>

// The meter unit's one lock. It guards the block queue, the record queue and
// the receive buffer, each for one step at a time; nothing is parsed,
// logged, posted or waited for while it is held.
QRecursiveMutex& MeterUnitLock();

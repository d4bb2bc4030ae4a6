/*
 * Builds one process-wide lock on first call; C++ makes that initialization thread-safe.
 */
#include "MeterLock.h"

QRecursiveMutex& MeterUnitLock() {
    static QRecursiveMutex lock;
    return lock;
}

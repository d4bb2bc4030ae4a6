#pragma once

#include "Exception.h"

// The database is held by another connection (another program, a job, the
// window) for longer than the engine waits. The message is the engine's;
// the type lets a caller offer to try again instead of only failing.
class TDatabaseBusy : public Exception {
public:
    using Exception::Exception;
};

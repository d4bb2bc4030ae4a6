#pragma once

#include <QtGlobal>
#include <exception>
#include <functional>

// How far a long piece of work has come, told by the work itself as it
// goes: `done` of `total` units (results, pages or bytes; total 0 when it
// is not known yet). The answer false asks the work to stop; work that is
// stopped leaves nothing half done (no file written, the database as it
// was) and raises TCancelled. An empty progress never stops anything.
using TProgress = std::function<bool(qint64 done, qint64 total)>;

// Raised by work that stopped because its progress asked it to. It is no
// error: nothing is shown for it beyond the end of the progress.
class TCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Tells the progress how far the work is; raises TCancelled when it asks
// the work to stop.
inline void Advance(const TProgress& progress, qint64 done, qint64 total) {
    if (progress && !progress(done, total))
        throw TCancelled();
}

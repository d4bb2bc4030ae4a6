#include "StatementPoll.h"

#include "Progress.h"
#include "SqlConnection.h"
#include "SqlEngine.h"

#include <utility>

TStatementPoll::TStatementPoll(TSqlConnection& connection, std::function<bool()> goOn, int steps)
    : Connection(connection), GoOn(std::move(goOn)), Steps(steps > 0 ? steps : 1) {
    // Work told to report to nobody pays nothing for the poll.
    if (!GoOn || !Connection.Handle())
        return;
    Previous = Connection.Poll;
    Connection.Poll = this;
    Install(this);
    Active = true;
}

TStatementPoll::~TStatementPoll() {
    End();
}

void TStatementPoll::End() {
    if (!Active)
        return;
    Active = false;
    Connection.Poll = Previous;
    Install(Previous);
}

void TStatementPoll::RaiseStop() const {
    if (Raised)
        std::rethrow_exception(Raised);
    throw TCancelled();
}

void TStatementPoll::Install(TStatementPoll* poll) {
    if (sqlite3* db = Connection.Handle())
        sqlite3_progress_handler(db, poll ? poll->Steps : 0, poll ? &Handler : nullptr, poll);
}

int TStatementPoll::Handler(void* self) {
    auto* poll = static_cast<TStatementPoll*>(self);
    if (poll->Asked)
        return 1;
    // Nothing may unwind through the engine's frames: what the caller's
    // function raises waits until the statement has ended.
    try {
        poll->Asked = !poll->GoOn();
    } catch (...) {
        poll->Raised = std::current_exception();
        poll->Asked = true;
    }
    return poll->Asked ? 1 : 0;
}

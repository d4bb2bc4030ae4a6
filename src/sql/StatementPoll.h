#pragma once

#include <exception>
#include <functional>

class TSqlConnection;

// While it lives, every statement of the connection asks `goOn` every
// `steps` of the engine's steps whether to go on: the way to stop one
// statement that runs long (a copy of the whole database, a check of every
// page) from beside it. A step is one instruction of the statement's
// program, or one page of an integrity check. `goOn` runs inside the
// engine and must run no statement of the connection.
//
// An answer false interrupts the statement running: it raises the
// engine's message, and the engine rolls back the transaction it was
// writing in. From then on every statement of the connection is
// interrupted at its next look, so work that passes over a failed
// statement still ends soon; End lets a clean-up run. A poll made while
// another lives on the same connection stands in for it until it ends
// (polls end in the reverse order they were made).
class TStatementPoll {
public:
    TStatementPoll(TSqlConnection& connection, std::function<bool()> goOn, int steps);
    ~TStatementPoll();
    TStatementPoll(const TStatementPoll&) = delete;
    TStatementPoll& operator=(const TStatementPoll&) = delete;

    // Statements run unpolled again (or under the poll this one stood in
    // for).
    void End();
    // Whether `goOn` asked to stop (or raised).
    bool Stopped() const { return Asked; }
    // Raises what stopped the work: TCancelled, or what `goOn` raised.
    [[noreturn]] void RaiseStop() const;

    // Runs `work`; what it raises once `goOn` asked to stop (the engine's
    // message of the interrupted statement, or what a caller made of it)
    // becomes TCancelled. Work that ends without raising although a
    // statement of it was interrupted passed over that statement's error
    // and may be wrong: it is stopped all the same, so Run is for work
    // whose effects the caller can take back.
    template <class TWork> void Run(TWork&& work) {
        try {
            work();
        } catch (...) {
            if (!Asked)
                throw;
            End();
            RaiseStop();
        }
        if (Asked) {
            End();
            RaiseStop();
        }
    }

private:
    static int Handler(void* self);
    void Install(TStatementPoll* poll);
    TSqlConnection& Connection;
    std::function<bool()> GoOn;
    int Steps;
    TStatementPoll* Previous = nullptr;
    bool Active = false;
    bool Asked = false;
    std::exception_ptr Raised;
};

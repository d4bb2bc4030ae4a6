#pragma once

#include "HistoryStore.h"

#include <functional>

// Hands the rows `rows` reads on this thread to `consume` on a thread of its
// own, a batch at a time, so that reading a long period from the encrypted
// database and what is made of its rows (the CSV's lines) each have a core.
// The database is touched by this thread alone; `consume` sees the rows in
// the source's order, and returns false to stop the source. Returns false
// when either stopped; an exception of either side comes out here, once
// both have stopped. `handed`, when given, is called on this thread each
// time a batch of rows (a few thousand) has gone to `consume`'s thread: a
// moment to tell a progress, which then costs nothing a row; what it
// raises stops the reading like an exception of the source.
bool RelayRows(const THistoryStoredSource& rows, const THistoryStoredVisitor& consume,
               const std::function<void()>& handed = {});

#pragma once

#include "SqlConnection.h"

#include <QString>
#include <functional>

// Many history rows changed inside the caller's transaction without a day
// trigger running once a row: the trigger is taken away while they change,
// MarkStale then notes their days in one statement, as the trigger would
// have noted them one by one, and Resume puts it back as it was. The
// transaction makes all of it whole or nothing; a rollback puts the
// trigger back too. Whatever ends the pause's scope without Resume (an
// exception, a caller that went on after a failed step, no transaction
// at all), the trigger is back when the scope ends.
class THistoryTriggerPause {
public:
    THistoryTriggerPause(TSqlConnection& connection, const QString& trigger);
    ~THistoryTriggerPause();
    THistoryTriggerPause(const THistoryTriggerPause&) = delete;
    THistoryTriggerPause& operator=(const THistoryTriggerPause&) = delete;
    // Notes the days of the rows that `where` (over Result_Log_His, its
    // parameters bound by `bind`) selects.
    void MarkStale(const QString& where, const std::function<void(TSqlStatement&)>& bind = {});
    void Resume();

private:
    bool TriggerMissing();
    TSqlConnection& Connection;
    QString Trigger;
    QString TriggerSql;
};

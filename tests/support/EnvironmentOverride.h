/*
 * Logs a variable's former value before each change to the process environment, and the destructor
 * undoes the log.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtGlobal>

// Sets or unsets environment variables for one test and puts every one back
// as it was afterwards.
class TEnvironmentOverride {
public:
    TEnvironmentOverride() = default;
    TEnvironmentOverride(const TEnvironmentOverride&) = delete;
    TEnvironmentOverride& operator=(const TEnvironmentOverride&) = delete;
    ~TEnvironmentOverride() {
        // Newest first, so the oldest value wins. If X was unset and is set to "a", then "b", the
        // log holds null and "a": X goes back to "a", then is unset.
        for (auto it = Saved.crbegin(); it != Saved.crend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first.constData());
            else
                qputenv(it->first.constData(), it->second);
        }
    }
    void Set(const char* name, const QByteArray& value) {
        Remember(name);
        qputenv(name, value);
    }
    void Unset(const char* name) {
        Remember(name);
        qunsetenv(name);
    }

private:
    void Remember(const char* name) {
        Saved.append(
            {QByteArray(name), qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
    }
    QList<QPair<QByteArray, QByteArray>> Saved;
};

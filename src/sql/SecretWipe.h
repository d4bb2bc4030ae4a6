#pragma once

#include <QByteArray>
#include <QString>

// Passphrases and database keys are overwritten before the memory that
// held them is let go: freed memory keeps its bytes until it is reused, and
// a core dump, a swapped page or a later bug could show them.
//
// The buffer is zeroed where it is when this string alone holds it; a
// buffer other strings share still serves them, and the last of them to be
// wiped zeroes it. Static text (a literal) is never written. The string is
// empty afterwards.
void WipeSecret(QByteArray& bytes);
void WipeSecret(QString& text);

// Wipes the string it watches when its scope ends, however it ends.
template <class TSecret> class TWipeOnExit {
public:
    explicit TWipeOnExit(TSecret& secret) : Secret(secret) {}
    ~TWipeOnExit() { WipeSecret(Secret); }
    TWipeOnExit(const TWipeOnExit&) = delete;
    TWipeOnExit& operator=(const TWipeOnExit&) = delete;

private:
    TSecret& Secret;
};

// A deep copy: a buffer of its own, sized once, that the copy's holder can
// wipe without touching the original.
QString SecretCopy(const QString& text);

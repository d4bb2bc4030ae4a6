#pragma once

#include <QByteArray>
#include <QString>

// A secret a test hands to the program, made of random letters, and the
// question whether a copy of it is left anywhere in the process's memory.
// The test keeps it only in a disguised form, so that the scan finds the
// program's copies, never the test's own.
class TTestSecret {
public:
    TTestSecret();
    // The secret in the clear, for one use: the caller wipes what it made.
    QByteArray Utf8() const;
    QString Text() const;
    // Whether the writable memory of this process holds the secret, as
    // UTF-8 or as UTF-16 (QString's own form). Freed memory counts: a copy
    // that was let go without being wiped is there until it is reused.
    bool LeftInMemory() const;
    // Writes the secret and a line feed as the whole of a new file at
    // `path`, with no buffer of its own left behind; false when it could not.
    bool WriteFile(const QString& path) const;

private:
    QByteArray Disguised; // every byte XOR Mask
};

// Overwrites what a test made of a secret before letting it go.
void WipeTestCopy(QByteArray& bytes);
void WipeTestCopy(QString& text);

#pragma once

#include <QString>

// The three standard boxes; each translates its text and caption.
int ShowQuestion(const QString& text); // IDYES or IDNO
int ShowInfo(const QString& text);     // IDOK
int ShowError(const QString& text);    // IDOK

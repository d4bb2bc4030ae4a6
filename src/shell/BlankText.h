#pragma once

#include <QByteArray>
#include <QString>
#include <type_traits>

// Blank trimming and the value after a label, shared by the record parser
// (meter bytes) and the record import (column texts), which read the same
// lines at two stages.

namespace BlankTextDetail {
inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}
inline bool IsBlank(QChar c) {
    return c.unicode() <= 32;
}
} // namespace BlankTextDetail

// Removes the characters of code 32 or less from both ends.
template <typename Text> Text TrimBlanks(const Text& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && BlankTextDetail::IsBlank(text[begin]))
        ++begin;
    while (end > begin && BlankTextDetail::IsBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// The text after the label's first occurrence, blanks trimmed at both ends;
// the text unchanged when the label is empty or does not occur.
template <typename Text>
Text ValueAfter(const Text& text, const std::type_identity_t<Text>& label) {
    const qsizetype at = label.isEmpty() ? -1 : text.indexOf(label);
    if (at < 0)
        return text;
    return TrimBlanks(text.mid(at + label.size()));
}

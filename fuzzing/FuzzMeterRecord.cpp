// The record parser on any block: a record comes only from a block with a
// "Time:" and its texts are the block's own. The line splitter it rests on must give back
// the text it split.

#include "MeterRecord.h"

#include <array>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckSplit(const QByteArray& text, const QByteArray& separator) {
    const QList<QByteArray> pieces = SplitString(text, separator);
    if (text.isEmpty()) {
        Check(pieces.isEmpty());
        return;
    }
    if (separator.isEmpty()) {
        Check(pieces.size() == 1 && pieces[0] == text);
        return;
    }
    // A separator at the very end leaves no empty piece behind.
    const QByteArray joined = pieces.join(separator);
    Check(joined == text || joined + separator == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray block(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const std::optional<TMeterRecord> record = ParseMeterRecord(block);
    if (record) {
        Check(block.contains(TimeLabel));
        Check(block.contains(record->DateStr) && block.contains(record->TimeStr));
        for (const QByteArray* line : {&record->MeterTypeLine, &record->SNLine,
                                       &record->CholesterolLine, &record->ControlLine})
            Check(block.contains(*line));
    }

    static const std::array<QByteArray, 4> Separators = {QByteArray("\r\n"), QByteArray("\n"),
                                                         QByteArray(), QByteArray("aa")};
    for (const QByteArray& separator : Separators)
        CheckSplit(block, separator);

    const QByteArray trimmed = TrimBlanks(block);
    Check(trimmed.isEmpty() || (static_cast<unsigned char>(trimmed.front()) > ' ' &&
                                static_cast<unsigned char>(trimmed.back()) > ' '));
    (void)ValueAfter(block, TimeLabel);
    return 0;
}

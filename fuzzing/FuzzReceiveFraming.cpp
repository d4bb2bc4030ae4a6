// The receive framing fed the way the serial component feeds it: the byte
// stream in deliveries of 1 to MeterInputLen bytes, cut where the fuzzer's
// own bytes say. Framing may drop bytes (line ends, noise past the pending
// limit) but must never invent or reorder them, never hand out an empty
// block or one holding two frame ends, and never hold more than its limit.
// Every block then goes through the record parser, as the download does.

#include "MeterRecord.h"
#include "ReceiveFraming.h"
#include "UnitHBMeter.h"

#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

constexpr char FrameEnd[] = "\x03\r\n";
// A run whose last input byte has this value first floods the buffer with
// noise past its limit (only then: a flood costs many ordinary runs).
constexpr std::uint8_t FloodMark = 0xFF;

// True when `part` is `whole` with some bytes deleted. Kept out of the
// coverage the fuzzer steers by: it is the harness, not the code under test.
__attribute__((no_sanitize("coverage"))) bool IsSubsequence(const QByteArray& part,
                                                            const QByteArray& whole) {
    const char* p = part.constData();
    const char* const pEnd = p + part.size();
    for (const char *w = whole.constData(), *wEnd = w + whole.size(); w != wEnd && p != pEnd; ++w)
        if (*p == *w)
            ++p;
    return p == pEnd;
}

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool flood = input.ConsumeIntegral<std::uint8_t>() == FloodMark;

    TReceiveBuffer buffer;
    QByteArray sent;
    QByteArray received;
    auto deliver = [&](const QByteArray& bytes) {
        sent += bytes;
        for (const QByteArray& block : buffer.Append(bytes)) {
            Check(!block.isEmpty());
            Check(block.count(FrameEnd) <= 1);
            received += block;
            (void)ParseMeterRecord(block);
        }
        Check(buffer.Bytes().size() <= TReceiveBuffer::MaxPendingBytes);
    };

    if (flood) {
        // In large pieces: the limit does not depend on how the noise came,
        // and small pieces would make every flood run much slower.
        constexpr qsizetype FloodPiece = 4096;
        const QByteArray noise(FloodPiece, 'x');
        for (qsizetype n = 0; n <= TReceiveBuffer::MaxPendingBytes / FloodPiece; ++n)
            deliver(noise);
    }
    while (input.remaining_bytes() > 0) {
        const auto length = input.ConsumeIntegralInRange<std::size_t>(1, MeterInputLen);
        const std::string bytes = input.ConsumeBytesAsString(length);
        if (!bytes.empty())
            deliver(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }

    const QByteArray kept = received + buffer.Bytes();
    Check(IsSubsequence(kept, sent));
    // Below the pending limit only CR LF pairs are ever dropped.
    if (sent.size() <= TReceiveBuffer::MaxPendingBytes)
        Check((sent.size() - kept.size()) % 2 == 0);
    return 0;
}

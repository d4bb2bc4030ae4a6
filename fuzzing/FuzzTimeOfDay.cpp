// The time-of-day reader (and the regional number reader beside it) on any
// text, under a range of regional settings: a time that is read lies within
// one day, a number that is read is finite.

#include "FormatSettings.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

struct TMarkers {
    const char16_t* AM;
    const char16_t* PM;
};

// The separators and markers of real regional settings, plus the odd ones
// a user can type in the control panel.
constexpr std::array<char16_t, 7> TimeSeparators = {u':', u'.', u' ', u'h', u'-', u',', u'0'};
constexpr std::array<char16_t, 4> DecimalSeparators = {u'.', u',', u':', u'\u066B'};
constexpr std::array<TMarkers, 6> Markers = {{
    {u"AM", u"PM"},
    {u"", u""},
    {u"a.m.", u"p.m."},
    {u"\u4E0A\u5348", u"\u4E0B\u5348"},
    {u"A", u"P"},
    {u"PM", u"AM"},
}};

template <typename T, std::size_t N>
const T& Pick(FuzzedDataProvider& input, const std::array<T, N>& choices) {
    return choices[input.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    FormatSettings.TimeSeparator = Pick(input, TimeSeparators);
    FormatSettings.DecimalSeparator = Pick(input, DecimalSeparators);
    const TMarkers& markers = Pick(input, Markers);
    FormatSettings.TimeAMString = QString::fromUtf16(markers.AM);
    FormatSettings.TimePMString = QString::fromUtf16(markers.PM);
    const bool utf8 = input.ConsumeBool();
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    // The meter's texts arrive as Latin-1; typed ones as anything.
    const QString text =
        utf8 ? QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
             : QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));

    TDateTime time = -1;
    if (TryReadTimeOfDay(text, time))
        Check(time >= 0 && time < 1);
    double value = 0;
    if (TryReadRegionalFloat(text, value))
        Check(std::isfinite(value));
    return 0;
}

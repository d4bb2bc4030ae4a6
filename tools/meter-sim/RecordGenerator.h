#pragma once

#include <QByteArray>
#include <cstdint>

// The stored results of one simulated meter, framed as the meter sends
// them: STX CR LF, "Time:", "Meter Type:", "SN:", "Cholesterol:" and
// sometimes "Control:" lines, ETX CR LF. The same seed gives the same bytes.
QByteArray GenerateRecords(int count, std::uint32_t seed);

#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// The readers under test take a path, not bytes: each run writes its input
// to one file in a private temporary folder (made on first use, removed at
// exit) and returns that file's path.
QString WriteFuzzInput(const std::uint8_t* data, std::size_t size);

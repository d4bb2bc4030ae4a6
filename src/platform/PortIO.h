#pragma once

#include <cstdint>
#include <memory>

// Byte-wide access to the machine's I/O ports, as the PC speaker's timer and
// system control ports need it. Ordinary Linux programs may not touch the
// ports, so the program's own instance reads zeros and drops writes; tests
// put a recording fake in its place.
class IPortIO {
public:
    virtual ~IPortIO() = default;
    virtual std::uint8_t ReadPort(std::uint16_t port) = 0;
    virtual void WritePort(std::uint16_t port, std::uint8_t value) = 0;
};

class TNoPortIO final : public IPortIO {
public:
    std::uint8_t ReadPort(std::uint16_t) override { return 0; }
    void WritePort(std::uint16_t, std::uint8_t) override {}
};

inline std::shared_ptr<IPortIO> NoPortIO() {
    return std::make_shared<TNoPortIO>();
}

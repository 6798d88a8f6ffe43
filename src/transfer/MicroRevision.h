// The firmware and language revisions of a device's micros, as a text
// parameter file carries them ("NumMicros") and a download compares them.
#pragma once

#include <array>
#include <cstdint>

struct MicroRevisionRecord {
    static constexpr int kMaxMicros = 6;
    struct Micro {
        std::uint16_t firmware = 0;  // revision x 100
        std::uint16_t language = 0;
    };

    std::uint8_t count = 0;
    std::array<Micro, kMaxMicros> micros{};

    void Clear() { *this = MicroRevisionRecord(); }
    // The first micro's firmware revision x 100; 0 without micros.
    std::uint16_t FirstFirmware() const { return count ? micros[0].firmware : 0; }
};

// CRC-16 of the program's binary files: the reflected polynomial 0xA001,
// initial value 0, no final exclusive-or. "123456789" gives 0xBB3D.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::platform {

// The CRC after one more byte.
std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte);
// The CRC of `size` bytes, continuing from `crc`.
std::uint16_t Crc16(const void* data, std::size_t size, std::uint16_t crc = 0);

}  // namespace kt::platform

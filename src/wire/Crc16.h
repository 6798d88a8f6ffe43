// The CRC-16 both the DF1 link and the program's files use: reflected
// polynomial 0xA001, initial value 0, no final exclusive-or ("123456789"
// gives 0xBB3D).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::wire {

std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte);
// The CRC of the bytes, continuing from crc.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0);

}  // namespace kt::wire

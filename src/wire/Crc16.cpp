/*
 * Computes the checksum bit by bit, without a table; data may be split over several calls if each
 * result is passed to the next.
 */
#include "wire/Crc16.h"

namespace kt::wire {

// From crc 0, byte 0x01 gives 0xC0C1.
std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                        : static_cast<std::uint16_t>(crc >> 1);
    return crc;
}

std::uint16_t Crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc) {
    for (std::size_t i = 0; i < size; ++i)
        crc = Crc16Update(crc, data[i]);
    return crc;
}

}  // namespace kt::wire

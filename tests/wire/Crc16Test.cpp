// The one CRC-16 of the program: its check value, and a CRC carried on over
// pieces equals the CRC of the whole.
#include <gtest/gtest.h>

#include <string>

#include "wire/Crc16.h"

using kt::wire::Crc16;
using kt::wire::Crc16Update;

namespace {

const std::uint8_t* bytesOf(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

TEST(Crc16, CheckValuesAndCarriedOn) {
    struct Case {
        std::string data;
        std::uint16_t crc;
    };
    const Case cases[] = {
        {"123456789", 0xBB3D},
        {"", 0x0000},
        {std::string(1, '\0'), 0x0000},  // no initial value and no final exclusive-or
        {"A", 0x30C0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(Crc16(bytesOf(c.data), c.data.size()), c.crc);
    }
    const std::string check = "123456789";
    for (std::size_t split = 0; split <= check.size(); ++split) {
        const std::uint16_t first = Crc16(bytesOf(check), split);
        EXPECT_EQ(Crc16(bytesOf(check) + split, check.size() - split, first), 0xBB3D) << split;
    }
    std::uint16_t crc = 0;
    for (char ch : check)
        crc = Crc16Update(crc, static_cast<std::uint8_t>(ch));
    EXPECT_EQ(crc, 0xBB3D);
}

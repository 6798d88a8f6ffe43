#include "model/LocalConverter.h"

#include <cstring>

#include "model/ParmRecord.h"
#include "wire/Record.h"

namespace {

// Every row: minimum 0, multiplier, divisor and base 1, offset 0.
const LocalConverterRow kRows[kLocalConverterParmCount] = {
    {"ENQ Limit       ", "    ", 10, 3, 0x323},   {"NAK Limit       ", "    ", 10, 3, 0x323},
    {"Message TIMEOUT ", "mS  ", 10, 0, 0x323},   {"Applicat TIMEOUT", "Secs", 7, 0, 0x323},
    {"Series Number   ", "    ", 65535, 0, 0x23}, {"Firmware Version", "    ", 65535, 0, 0x2023},
    {"Max Node Address", "    ", 64, 31, 0x323},
};

}  // namespace

const LocalConverterRow* LocalConverterParm(std::uint16_t number) {
    if (number < 1 || number > kLocalConverterParmCount)
        return nullptr;
    return &kRows[number - 1];
}

bool BuildLocalConverterDescriptor(std::uint16_t number, std::uint32_t user32, std::uint16_t value,
                                   std::uint8_t* out) {
    const LocalConverterRow* row = LocalConverterParm(number);
    if (!row)
        return false;
    using kt::wire::PutU16;
    std::memset(out, 0, kDescriptor16AnswerSize);
    kt::wire::PutU32(out, user32);
    PutU16(out + 4, 1);  // base
    PutU16(out + 6, row->defaultValue);
    PutU16(out + 8, row->flags);
    PutU16(out + 10, 1);  // divisor
    PutU16(out + 12, 0);  // parameter number field
    PutU16(out + 14, value);
    PutU16(out + 16, row->maximum);
    PutU16(out + 18, 0);  // minimum
    PutU16(out + 20, 1);  // multiplier
    PutU16(out + 22, 0);  // offset
    std::memcpy(out + 24, row->name, 16);
    out[40] = 0;
    std::memcpy(out + 41, row->units, 4);
    out[45] = 0;
    return true;
}

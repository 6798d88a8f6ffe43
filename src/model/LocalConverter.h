// The local serial converter's built-in parameter table. The converter has
// exactly seven parameters; their descriptors come from this table, their
// values from the serial library's adapter-port services.
#pragma once

#include <cstddef>
#include <cstdint>

struct LocalConverterRow {
    const char* name;   // 16 characters, blank-padded
    const char* units;  // 4 characters, blank-padded
    std::uint16_t maximum;
    std::uint16_t defaultValue;
    std::uint16_t flags;
};

constexpr std::size_t kLocalConverterParmCount = 7;

// Row of parameter `number` (1 to 7), null for any other number.
const LocalConverterRow* LocalConverterParm(std::uint16_t number);

// Builds the 16-bit layout descriptor answer of parameter `number` with the
// user value and raw value given; `out` must hold kDescriptor16AnswerSize
// bytes. False when the number has no row.
bool BuildLocalConverterDescriptor(std::uint16_t number, std::uint32_t user32, std::uint16_t value,
                                   std::uint8_t* out);

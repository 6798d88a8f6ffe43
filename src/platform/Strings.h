// The string table: id to text. The program's own texts are compiled in from
// res/strings.inc; an accepted resource library replaces them. The ids have
// names in res/StringIds.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "res/StringIds.h"

namespace kt::platform {

// The text of a string id; empty when the id is unknown.
std::string LoadString(std::uint32_t id);
bool HasString(std::uint32_t id);

// Texts from a resource library that replace the program's own while set.
void SetStringOverrides(std::map<std::uint32_t, std::string> overrides);
void ClearStringOverrides();

// printf-style formatting into a std::string (the program's texts carry
// printf formats such as "Parameter %d, Value %ld").
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kt::platform

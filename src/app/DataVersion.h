// The data version of the program: required of the resource library and
// written into the program's network files, clipboard text, parameter files
// and custom view files.
#pragma once

#include <cstdint>

constexpr std::uint32_t kDataVersion = 40205;

// Set to kDataVersion at start (it already holds it before, so that files
// written by components used without the application still carry it).
extern std::uint32_t g_nDataVersion;

#include "app/DataVersion.h"

std::uint32_t g_nDataVersion = kDataVersion;

// Feeds arbitrary bytes to the control configuration loader. It must give a
// result code and never read or write past the file or its slots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "model/ControlConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CFile file;
    file.OpenMemory(data, size);
    CArchive archive(&file, CArchive::load, 4096);
    CControlConfig config;
    const std::uint32_t result = config.Load(archive);
    if (result > kControlConfigCorrupt)
        std::abort();
    if (config.m_nButtonCount > CControlConfig::kMaxButtons ||
        config.m_nTextRecordCount > CControlConfig::kMaxTextRecords)
        std::abort();
    for (std::size_t i = 0; i < config.m_nTextRecordCount; ++i)
        if (config.m_TextRecords[i].texts.size() > ControlTextRecord::kMaxTexts)
            std::abort();
    return 0;
}

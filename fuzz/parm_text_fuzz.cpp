// Feeds arbitrary bytes to the text parameter and links file readers, both
// into an element list and into one instance of blocks. Each must give a
// result, never keep more than 4096 data lines, and build only elements that
// a drive can take; an accepted instance must decode to what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "transfer/ConfigSetFile.h"

using namespace kt::transfer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        CBlockElementList list;
        CConfigSetFile reader;
        const std::uint32_t result = reader.ReadParmData(data, size, list);
        if (reader.GetFileState() != CConfigSetFile::kClosed)
            std::abort();
        if (result == 0) {
            if (list.GetSize() == 0 || list.GetSize() > static_cast<int>(kMaxTextDataLines))
                std::abort();
            if (reader.GetMicros().count > MicroRevisionRecord::kMaxMicros)
                std::abort();
            for (int i = 0; i < list.GetSize(); ++i) {
                const std::uint8_t s = list.GetElementSize(i);
                if (s != 1 && s != 2 && s != 4)
                    std::abort();
            }
        }
    }
    for (const std::uint8_t attribute : {kValueAttribute, kLinkAttribute}) {
        CConfigInstanceList list;
        CConfigSetFile reader;
        const std::uint32_t result =
            reader.ReadParmDataToInstance(data, size, list, kParmClass, attribute);
        if (result != 0)
            continue;
        CBlockElementList elements;
        if (list.GetSize() != 1 || !list.DecodeInstance(elements, 0) || elements.GetSize() == 0 ||
            elements.GetSize() > static_cast<int>(kMaxTextDataLines))
            std::abort();
        if (list.GetBlockCount(0) != list.GetBlockList(0)->GetSize())
            std::abort();
        for (int i = 0; i < elements.GetSize(); ++i)
            if (elements.GetElementAttribute(i) != attribute)
                std::abort();
    }
    return 0;
}

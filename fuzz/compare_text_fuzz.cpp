// Feeds arbitrary bytes to the reader of a text file for a device compare,
// for a product and for a peripheral, with the mismatch dialog answering
// either way. Every file is either refused, with a message or after the
// dialog, or gives at least one value element, each a parameter value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compare/CompareTextFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    static CProductDevice product;
    static CPeripheralDevice peripheral;
    for (const bool isProduct : {true, false}) {
        const CDevice& device = isProduct ? static_cast<const CDevice&>(product) : peripheral;
        int asked = 0;
        const auto ask = [&](std::uint16_t, std::uint16_t, std::uint32_t, std::uint32_t) {
            ++asked;
            return (size & 1) != 0;
        };
        CBlockElementList out;
        const kt::compare::TextFileCheck check =
            kt::compare::ReadCompareTextFile(bytes, device, isProduct, ask, out);
        if (check.refused) {
            if (check.messageId == 0 && asked == 0)
                std::abort();
            continue;
        }
        if (check.messageId != 0 || out.GetSize() == 0)
            std::abort();
        for (int i = 0; i < out.GetSize(); ++i) {
            const CBlockElement* e = out.GetElement(i);
            if (!e || e->m_nClass != 3 || e->m_nAttribute != 9)
                std::abort();
        }
    }
    return 0;
}

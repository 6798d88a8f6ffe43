// Feeds arbitrary bytes to the configuration-set file reader, once as they
// are and once with the CRC made right so that the counts and blocks behind
// it are reached. It must give a result and never read past the file; what
// it accepts must decode without reading past any block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "transfer/ConfigSetFile.h"
#include "wire/Crc16.h"

namespace {

void readOnce(const std::uint8_t* data, std::size_t size) {
    CConfigInstanceList list;
    CConfigSetFile reader;
    const std::uint32_t result = reader.ReadSetData(data, size, "fuzz.csf", list, 0);
    if (reader.GetFileState() != CConfigSetFile::kClosed || reader.GetCrc() != 0)
        std::abort();
    if (result != 0)
        return;
    for (int i = 0; i < list.GetSize(); ++i) {
        const CTransferBlockList* blocks = list.GetBlockList(i);
        if (!blocks || blocks->GetHeaderBlockCount() != blocks->GetSize())
            std::abort();
        CBlockElementList elements;
        list.DecodeInstance(elements, i);
        for (int e = 0; e < elements.GetSize(); ++e)
            if (!elements.GetElementValue(e))
                std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly the input's bytes, so that a read past them is caught.
    auto copy = std::make_unique<std::uint8_t[]>(size ? size : 1);
    std::copy(data, data + size, copy.get());
    readOnce(size ? copy.get() : nullptr, size);
    if (size >= 2) {
        const std::uint16_t crc = kt::wire::Crc16(copy.get(), size - 2);
        copy[size - 2] = static_cast<std::uint8_t>(crc & 0xFF);
        copy[size - 1] = static_cast<std::uint8_t>(crc >> 8);
        readOnce(copy.get(), size);
    }
    return 0;
}

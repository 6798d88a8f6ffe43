// Small configuration-set files for the compare tests: instances of a few
// values and links, written as the program writes them (header, instance
// records, blocks, CRC).
#pragma once

#include <QFile>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/ConfigSetFile.h"
#include "wire/Crc16.h"

namespace kt::test {

// Builds a configuration-set file in memory, so a test names just the instances, values and links
// it cares about. SetFileBytes lays out the file header, instance records and closing CRC by hand
// and leaves the block contents to CTransferBlockList; WriteSetFile puts the result on disk.
struct SetValue {
    std::uint16_t number;
    std::int32_t value;
    bool link = false;
};

// Two instances left at the default brand, family and config can be compared; a differing family
// makes them incompatible.
struct SetInstance {
    std::uint16_t port = 0;
    std::uint16_t number = 1;
    std::string name = "Set1";
    std::uint16_t brand = 1;
    std::uint8_t family = 7;
    std::uint8_t config = 2;
    std::vector<SetValue> values;
    bool condensed = false;  // starts with the condensed marker element
};

inline std::vector<std::uint8_t> SetFileBytes(const std::vector<SetInstance>& instances) {
    std::vector<std::uint8_t> b;
    // Low byte first: 0x1234 is stored as 34 12.
    const auto put16 = [&](std::uint16_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(kt::transfer::kSetFileVersion);
    put16(static_cast<std::uint16_t>(instances.size()));
    put16(1);
    // Appends eight zero bytes, which brings the file header to 14 bytes after its three words.
    b.resize(b.size() + 8, 0);
    for (const SetInstance& inst : instances) {
        CTransferBlockList blocks;
        blocks.m_nBrand = inst.brand;
        blocks.m_nFamily = inst.family;
        blocks.m_nConfig = inst.config;
        blocks.BuildHeaderBlocks(inst.name);
        if (inst.condensed) {
            const std::uint8_t mark[1] = {kt::transfer::kCondensedValue};
            blocks.AddValue(0, mark, 1, kt::transfer::kParmClass,
                            kt::transfer::kCondensedAttribute);
        }
        for (const SetValue& v : inst.values) {
            // The cast keeps the bit pattern, so -100000 becomes FFFE7960 and is stored as 60 79
            // FE FF.
            const auto raw = static_cast<std::uint32_t>(v.value);
            const std::uint8_t data[4] = {std::uint8_t(raw), std::uint8_t(raw >> 8),
                                          std::uint8_t(raw >> 16), std::uint8_t(raw >> 24)};
            // A link uses just the low two of the four bytes.
            blocks.AddValue(v.number, data, v.link ? 2 : 4, 3, v.link ? 11 : 9);
        }
        // Set after the last AddValue, when the number of blocks is final, and before the blocks
        // are copied out.
        blocks.SetBlockCount(static_cast<std::uint16_t>(blocks.GetSize()));
        put16(inst.port);
        put16(inst.number);
        put16(2);
        put16(inst.brand);
        put16(inst.family);
        put16(inst.config);
        // Six words and 14 zero bytes make an instance record of 26 bytes, directly followed by
        // its blocks.
        b.resize(b.size() + 14, 0);
        for (int i = 0; i < blocks.GetSize(); ++i)
            b.insert(b.end(), blocks.GetBlockData(i),
                     blocks.GetBlockData(i) + kt::transfer::kBlockSize);
    }
    // Computed before it is appended, so it covers all bytes except its own two.
    const std::uint16_t crc = kt::wire::Crc16(b.data(), b.size());
    put16(crc);
    return b;
}

inline void WriteSetFile(const std::string& path, const std::vector<SetInstance>& instances) {
    const std::vector<std::uint8_t> bytes = SetFileBytes(instances);
    QFile f(QString::fromStdString(path));
    if (f.open(QIODevice::WriteOnly))
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

}  // namespace kt::test

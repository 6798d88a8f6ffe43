#include "sim/Layouts.h"

#include <algorithm>
#include <cstring>

#include "wire/Mapping.h"
#include "wire/Record.h"

namespace kt::sim::layout {

using wire::PutU16;
using wire::PutU32;

std::string Padded(const std::string& text, std::size_t width) {
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

namespace {

void putText(Bytes& b, std::size_t at, const std::string& text, std::size_t width) {
    const std::string s = Padded(text, width);
    std::memcpy(b.data() + at, s.data(), width);
}

}  // namespace

Bytes Descriptor32(const Parameter& p, std::uint32_t value) {
    Bytes b(wire::kDescriptor32Size, 0);
    PutU32(b.data() + 0, p.flags);
    PutU32(b.data() + 4, value);
    PutU32(b.data() + 8, p.minimum);
    PutU32(b.data() + 12, p.maximum);
    PutU32(b.data() + 16, p.defaultValue);
    putText(b, 24, p.units, 4);
    PutU16(b.data() + 28, p.multiplier);
    PutU16(b.data() + 30, p.divisor);
    PutU16(b.data() + 32, p.base);
    PutU16(b.data() + 34, static_cast<std::uint16_t>(p.offset));
    PutU16(b.data() + 36, p.linkSource);
    putText(b, 40, p.name, 16);
    return b;
}

Bytes Descriptor16(const Parameter& p, std::uint32_t value, std::uint16_t numberField) {
    Bytes b(wire::kDescriptor16Size, 0);
    PutU16(b.data() + 0, p.base);
    PutU16(b.data() + 2, static_cast<std::uint16_t>(p.defaultValue));
    PutU16(b.data() + 4, static_cast<std::uint16_t>(p.flags));
    PutU16(b.data() + 6, p.divisor);
    PutU16(b.data() + 8, numberField);
    PutU16(b.data() + 10, static_cast<std::uint16_t>(value));
    PutU16(b.data() + 12, static_cast<std::uint16_t>(p.maximum));
    PutU16(b.data() + 14, static_cast<std::uint16_t>(p.minimum));
    PutU16(b.data() + 16, p.multiplier);
    PutU16(b.data() + 18, static_cast<std::uint16_t>(p.offset));
    putText(b, 20, p.name, 16);  // byte 36 stays 0: the terminator
    putText(b, 37, p.units, 4);  // byte 41 stays 0
    return b;
}

Bytes RefFbkInfo(const Parameter& r, std::uint32_t referenceValue, const Parameter& f) {
    Bytes b(wire::kRefFbkInfoSize, 0);
    PutU32(b.data() + 0, r.flags);
    PutU32(b.data() + 4, referenceValue);
    PutU32(b.data() + 8, r.maximum);
    PutU32(b.data() + 12, r.minimum);
    PutU16(b.data() + 16, r.multiplier);
    PutU16(b.data() + 18, r.divisor);
    PutU16(b.data() + 20, r.base);
    PutU16(b.data() + 22, static_cast<std::uint16_t>(r.offset));
    putText(b, 24, r.units, 4);
    PutU32(b.data() + 28, f.flags);
    PutU32(b.data() + 32, f.maximum);
    PutU32(b.data() + 36, f.minimum);
    PutU16(b.data() + 40, f.multiplier);
    PutU16(b.data() + 42, f.divisor);
    PutU16(b.data() + 44, f.base);
    PutU16(b.data() + 46, static_cast<std::uint16_t>(f.offset));
    putText(b, 48, f.units, 4);
    return b;
}

Bytes QueueEntryWpl(const QueueEntry& e) {
    Bytes b(wire::kQueueEntryWplSize, 0);
    PutU16(b.data() + 0, e.code);
    putText(b, 4, e.text, 16);
    if (e.hasTime) {
        PutU32(b.data() + 20, static_cast<std::uint32_t>(e.time));
        PutU32(b.data() + 24, static_cast<std::uint32_t>(e.time >> 32));
    }
    PutU16(b.data() + 28, static_cast<std::uint16_t>((e.hasTime ? 1 : 0) |
                                                     (e.hasTime && e.realTimeClock ? 2 : 0)));
    return b;
}

Bytes QueueEntryTamlink(const QueueEntry& e) {
    Bytes b(wire::kQueueEntryTamlinkSize, 0);
    putText(b, 8, e.text, 16);  // byte 24 stays 0
    PutU16(b.data() + 26, e.code);
    return b;
}

std::uint64_t ClockStamp(int year, int month, int day, int hour, int minute, int second) {
    const std::uint8_t bytes[8] = {0,
                                   0,
                                   static_cast<std::uint8_t>(second),
                                   static_cast<std::uint8_t>(minute),
                                   static_cast<std::uint8_t>(hour),
                                   static_cast<std::uint8_t>(month),
                                   static_cast<std::uint8_t>(day),
                                   static_cast<std::uint8_t>(year - 1972)};
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | bytes[i];
    return v;
}

Bytes WhoAnswer(const NodeIdentity& id, const Device& iface) {
    Bytes b(wire::kWhoSize, 0);
    b[0] = id.station;
    b[1] = id.interfaceCode;
    b[3] = iface.family;
    b[4] = iface.config;
    b[5] = static_cast<std::uint8_t>(iface.vendor);
    putText(b, 6, id.name, 16);
    putText(b, 23, iface.familyText, 16);
    return b;
}

Bytes RemoteIdAnswer(const NodeIdentity& id, const Device& iface) {
    Bytes b(wire::kRemoteIdSize, 0);
    b[0] = id.interfaceCode;
    putText(b, 2, id.name, 16);
    putText(b, 19, iface.familyText, 16);
    b[36] = static_cast<std::uint8_t>(iface.vendor);
    b[37] = iface.family;
    b[38] = iface.config;
    return b;
}

namespace {

// Appends elements to a list of blocks as a configuration set is written.
class BlockWriter {
  public:
    explicit BlockWriter(std::vector<Block>& blocks) : m_blocks(blocks) {}

    void Add(std::uint16_t number, std::uint8_t cls, std::uint8_t attribute,
             const std::uint8_t* data, std::size_t size) {
        if (m_haveLast && number == m_lastNumber + 1 && cls == m_lastClass &&
            attribute == m_lastAttribute) {
            if (m_used + size + 1 <= 66) {
                Block& b = m_blocks.back();
                b[m_used++] = static_cast<std::uint8_t>(size);
                std::memcpy(b.data() + m_used, data, size);
                m_used += size;
                m_lastNumber = number;
                return;
            }
            newBlock();
        } else if (m_used + size + 6 > 66) {
            newBlock();
        }
        Block& b = m_blocks.back();
        if (m_haveLast)
            b[m_used++] = 0;
        b[m_used++] = cls;
        PutU16(b.data() + m_used, number);
        m_used += 2;
        b[m_used++] = attribute;
        b[m_used++] = static_cast<std::uint8_t>(size);
        std::memcpy(b.data() + m_used, data, size);
        m_used += size;
        m_haveLast = true;
        m_lastNumber = number;
        m_lastClass = cls;
        m_lastAttribute = attribute;
    }

  private:
    void newBlock() {
        Block b{};
        PutU16(b.data(), static_cast<std::uint16_t>(m_blocks.size()));
        m_blocks.push_back(b);
        m_used = 2;
        m_haveLast = false;
    }

    std::vector<Block>& m_blocks;
    std::size_t m_used = 66;  // blocks 0 and 1 are full
    bool m_haveLast = false;
    std::uint16_t m_lastNumber = 0;
    std::uint8_t m_lastClass = 0, m_lastAttribute = 0;
};

}  // namespace

std::vector<Block> BuildBlocks(const Device& d, const std::string& name,
                               const std::function<std::uint32_t(const Parameter&)>& valueOf) {
    std::vector<Block> blocks(2);
    Block& b0 = blocks[0];
    b0.fill(0);
    PutU16(b0.data() + 4, d.vendor);
    b0[6] = d.family;
    b0[7] = d.config;
    b0[8] = d.series;
    b0[9] = d.revMajor;
    b0[10] = d.revMinor;
    b0[11] = 1;
    const std::string n = Padded(name, 16);
    std::memcpy(b0.data() + 34, n.data(), 16);
    Block& b1 = blocks[1];
    b1.fill(0);
    PutU16(b1.data(), 1);
    std::memset(b1.data() + 2, ' ', 16);
    std::memset(b1.data() + 34, ' ', 16);

    BlockWriter writer(blocks);
    for (const Parameter& p : d.parameters) {
        if (!(p.flags & flag::kWritable) || (p.flags & flag::kNotNvs))
            continue;
        const std::size_t size = DataSizeOf(p.flags);
        if (size == 0)
            continue;
        std::uint8_t data[4];
        PutU32(data, valueOf(p));
        writer.Add(p.number, 3, wire::attr::kValue, data, size);
    }
    PutU16(blocks[0].data() + 2, static_cast<std::uint16_t>(blocks.size()));
    return blocks;
}

bool ParseBlock(const Block& b,
                const std::function<void(std::uint16_t, std::uint8_t, std::uint8_t,
                                         const std::uint8_t*, std::size_t)>& element) {
    if (b[2] == 0)
        return true;
    std::uint8_t cls = b[2];
    std::uint16_t number = wire::GetU16(b.data() + 3);
    std::uint8_t attribute = b[5];
    std::size_t size = b[6];
    std::size_t pos = 7;
    for (;;) {
        if (pos + size > b.size())
            return false;
        element(number, cls, attribute, b.data() + pos, size);
        pos += size;
        if (pos >= b.size())
            return true;
        if (b[pos] != 0) {  // a run element for the next number
            size = b[pos++];
            ++number;
            continue;
        }
        if (pos >= 65 || b[pos + 1] == 0)
            return true;
        if (pos + 6 > b.size())
            return false;
        cls = b[pos + 1];
        number = wire::GetU16(b.data() + pos + 2);
        attribute = b[pos + 4];
        size = b[pos + 5];
        pos += 6;
    }
}

}  // namespace kt::sim::layout

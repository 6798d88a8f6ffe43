// A device built from the simulated node's description, through the same
// requests and answer payloads the libraries carry: every record must hold
// what the node describes and show exactly the texts the program shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "model/ProductDevice.h"
#include "sim/Layouts.h"
#include "sim/Node.h"
#include "wire/Mapping.h"
#include "wire/Record.h"

using namespace kt;
using json = nlohmann::json;

namespace {

constexpr int kParameters = 1000;

// The standard description with its product's parameters repeated to 1,000.
std::unique_ptr<sim::Node> thousandParameterNode() {
    std::ifstream in(sim::StandardDevicePath());
    json d = json::parse(in);
    json& product = d["devices"][0];
    const json base = product["parameters"];
    json parms = json::array();
    for (int i = 0; i < kParameters; ++i) {
        json p = base[static_cast<std::size_t>(i) % base.size()];
        if (i >= static_cast<int>(base.size())) {
            p.erase("live");
            p.erase("link");
            p["name"] = "Copy " + std::to_string(i + 1);
        }
        parms.push_back(p);
    }
    product["parameters"] = parms;
    std::string error;
    auto node = sim::Node::LoadJson(d.dump(), &error);
    EXPECT_TRUE(node) << error;
    return node;
}

// One request answered by the node, as an answer record of the library.
std::uint8_t* ask(sim::Node& node, std::uint8_t port, wire::Op op, std::uint32_t a,
                  std::uint32_t b = 0, wire::Link link = wire::Link::Serial) {
    wire::Args args;
    args.a = a;
    args.b = b;
    const wire::Request request = wire::Encode(op, port, args);
    const wire::Reply reply = node.Handle(request);
    EXPECT_EQ(reply.status, 0) << wire::OpName(op) << " " << a;
    const wire::Bytes payload = wire::AnswerPayload(op, request, reply, link);
    std::uint8_t* record = wire::AllocRecord(payload.size(), a);
    std::copy(payload.begin(), payload.end(), record + 4);
    return record;
}

std::int64_t widened(const sim::Parameter& p) {
    const bool sign = (p.flags & sim::flag::kSigned) != 0;
    switch (sim::DataTypeOf(p.flags)) {
        case sim::kBin8:
        case sim::kChar:
            return p.value & 0xFF;
        case sim::kBin16:
            return p.value & 0xFFFF;
        case sim::kInt8:
            return sign ? static_cast<std::int8_t>(p.value) : std::int64_t(p.value & 0xFF);
        case sim::kInt16:
            return sign ? static_cast<std::int16_t>(p.value) : std::int64_t(p.value & 0xFFFF);
        case sim::kRevision:
            return static_cast<std::int32_t>(p.value);
        case sim::kBin32:
            return p.value;
        default:
            return sign ? static_cast<std::int32_t>(p.value) : std::int64_t(p.value);
    }
}

// The texts the program shows, worked out here in a different way from the
// record's own: whole digit strings cut down, integer arithmetic for fixed
// point, and the C library's digit conversion for reals.
std::string binaryText(std::uint32_t value, int bits, std::uint32_t maximum) {
    std::string digits;
    for (int bit = bits - 1; bit >= 0; --bit) {
        const std::uint32_t weight = std::uint32_t{1} << bit;
        digits += weight > maximum ? 'x' : ((value >> bit) & 1) ? '1' : '0';
    }
    int bytes = bits / 8;
    while (bytes > 0 && (std::uint32_t{1} << ((bytes - 1) * 8)) > maximum)
        --bytes;
    digits = digits.substr(digits.size() - static_cast<std::size_t>(bytes) * 8);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && i % 4 == 0)
            out += ' ';
        out += digits[i];
    }
    return out;
}

std::string fixedText(std::int64_t v, int decimals) {
    std::int64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const std::uint64_t a = v < 0 ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
    // Appended piece by piece: GCC 12 takes "-" + text for an overlapping copy.
    std::string out = v < 0 ? "-" : "";
    out += std::to_string(a / scale);
    if (decimals) {
        const std::string frac = std::to_string(a % scale);
        out += '.';
        out.append(static_cast<std::size_t>(decimals) - frac.size(), '0');
        out += frac;
    }
    return out;
}

std::string realText(float f, int digits) {
    if (digits == 0)
        return "0.0";
    int point = 0, negative = 0;
    std::string d = ecvt(f, digits, &point, &negative);
    d.resize(static_cast<std::size_t>(digits));  // the library may give one digit more
    const std::string sign = negative && f != 0 ? "-" : "";
    const int len = static_cast<int>(d.size());
    if (point > len)
        return sign + d + std::string(static_cast<std::size_t>(point - len), '0');
    if (point > 0)
        return sign + d.substr(0, static_cast<std::size_t>(point)) + "." +
               d.substr(static_cast<std::size_t>(point));
    return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + d;
}

std::string expectedText(const sim::Parameter& p, const CParmRecord& r) {
    const int decimals = static_cast<int>((p.flags >> 12) & 0xF);
    const std::uint32_t type = sim::DataTypeOf(p.flags);
    const std::int64_t v = widened(p);
    switch (type) {
        case sim::kBin8:
        case sim::kBin16:
            return binaryText(static_cast<std::uint32_t>(v), type == sim::kBin8 ? 8 : 16,
                              p.maximum & 0xFFFF);
        case sim::kBin32:
            return binaryText(static_cast<std::uint32_t>(v), 32, p.maximum);
        case sim::kChar: {
            if (v >= 32 && v <= 125)
                return std::string(1, static_cast<char>(v));
            std::ostringstream hex;
            hex << std::hex << v;
            return v ? "0x" + hex.str() : "0";
        }
        case sim::kRevision: {
            const std::string minor = std::to_string((v >> 8) & 0xFFFF);
            return std::to_string(v & 0xFF) + "." +
                   std::string(3 - std::min<std::size_t>(3, minor.size()), '0') + minor;
        }
        case sim::kReal:
            return realText(std::bit_cast<float>(p.value), decimals);
        default:
            if (p.flags & sim::flag::kEnum)
                // The node answers its texts blank-padded to 16 characters.
                return static_cast<std::size_t>(v) < p.texts.size()
                           ? sim::layout::Padded(p.texts[static_cast<std::size_t>(v)], 16)
                           : std::to_string(v);
            EXPECT_EQ(r.m_nMultiplier * r.m_nDivisor * r.m_nBase, 1) << p.name;
            return fixedText(v + r.m_nOffset, decimals);
    }
}

void checkDevice(sim::Node& node, CProductDevice& product, wire::Link link) {
    const sim::Device* described = node.FindDevice(0);
    ASSERT_NE(described, nullptr);
    // As the exploration does: the count, fresh records, the identity order.
    std::uint8_t* count = ask(node, 0, wire::Op::NetReadNumParms, 0, 0, link);
    const std::uint16_t n = wire::AnswerView(count).U16(4);
    wire::FreeRecord(count);
    ASSERT_EQ(n, described->parameters.size());
    product.m_Parms.CreateRecords(n, kRecordProduct);
    product.InitDisplayOrder(n);

    for (std::uint16_t number = 1; number <= n; ++number) {
        std::uint8_t* answer = ask(node, 0, wire::Op::NetReadParmFull, number, 0, link);
        CParmRecord* r = product.SetParmFull(number, answer);
        wire::FreeRecord(answer);
        ASSERT_NE(r, nullptr) << number;
        const sim::Parameter& p = described->parameters[number - 1];
        ASSERT_EQ(r->m_nNumber, p.number);
        EXPECT_EQ(r->m_nFlags, p.flags) << p.name;
        EXPECT_EQ(r->m_strName, sim::layout::Padded(p.name, 16));
        EXPECT_EQ(r->m_strUnits, sim::layout::Padded(p.units, 4));
        EXPECT_EQ(r->m_nValue, widened(p)) << p.name;
        EXPECT_EQ(r->m_nMultiplier, p.multiplier);
        EXPECT_EQ(r->m_nDivisor, p.divisor);
        EXPECT_EQ(r->m_nBase, p.base);
        EXPECT_EQ(r->m_nOffset, p.offset);
        if (r->IsEnum()) {
            ASSERT_EQ(r->GetTextCount(), p.texts.size()) << p.name;
            for (std::uint16_t i = 0; i < p.texts.size(); ++i) {
                std::uint8_t* text = ask(node, 0, wire::Op::NetReadParmEnum, number, i, link);
                product.SetParmEnumText(number, i, text);
                wire::FreeRecord(text);
            }
        }
        EXPECT_EQ(r->FormatValue(r->m_nValue), expectedText(p, *r))
            << number << " " << p.name << " flags " << std::hex << p.flags;
        EXPECT_LT(r->FormatValue(r->m_nMinimum).size(), kMaxValueText);
        EXPECT_LT(r->FormatValue(r->m_nMaximum).size(), kMaxValueText);
    }
    EXPECT_EQ(product.GetParmByDisplayIndex(n - 1)->m_nNumber, n);
}

}  // namespace

TEST(SimDevice, ThousandParametersOfTheNewerInterface) {
    auto node = thousandParameterNode();
    ASSERT_TRUE(node);
    CProductDevice product;
    product.m_nLinkKind = 0;  // the 32-bit layout
    for (wire::Link link : {wire::Link::Serial, wire::Link::Ethernet}) {
        SCOPED_TRACE(link == wire::Link::Serial ? "serial" : "Ethernet");
        checkDevice(*node, product, link);
        EXPECT_EQ(product.GetParmCount(), kParameters);
    }
}

TEST(SimDevice, OlderBusDriveThroughThe16BitLayout) {
    std::string error;
    auto node = sim::Node::LoadFile(sim::TamlinkDevicePath(), &error);
    ASSERT_TRUE(node) << error;
    CProductDevice product;
    product.m_nLinkKind = 2;
    checkDevice(*node, product, wire::Link::Serial);
}

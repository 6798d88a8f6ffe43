// The mapping of the services onto the request model: every service has a
// request of its own that decodes back to it, the standard objects are
// addressed as their definitions say, and answers reach the record in the
// layouts the program reads.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/Node.h"
#include "wire/Mapping.h"
#include "wire/Record.h"

using namespace kt;
using wire::Bytes;
using wire::Op;

namespace {

std::vector<Op> allOps() {
    std::vector<Op> ops;
    for (int i = 1; i < static_cast<int>(Op::Count); ++i)
        ops.push_back(static_cast<Op>(i));
    return ops;
}

// Extras of the right shape for every service.
wire::Args sampleArgs(Op op) {
    wire::Args a;
    a.a = 3;
    a.b = 2;
    a.c = 1;
    a.d = 9;
    switch (op) {
        case Op::NetWriteParmValue:
        case Op::NetWriteDiagnosticParmValue:
        case Op::NetWriteFileDataValue:
            a.bytes = {0x34, 0x12};
            break;
        case Op::NetWriteAdapterNodeName:
        case Op::WPLWriteInstanceName:
            a.bytes = Bytes(16, 'N');
            break;
        case Op::WPLWriteBlockData:
            a.bytes = Bytes(66, 7);
            break;
        case Op::NetWriteNetworkNodeAddress:
        case Op::NetWriteNetworkMaskAddress:
        case Op::NetWriteNetworkGatewayAddress:
        case Op::NetWriteControlProductReference:
            a.bytes = {1, 2, 3, 4};
            break;
        case Op::NetWriteControlProductCommand:
            a.bytes = Bytes(8, 1);
            break;
        case Op::NetWriteBootP:
            a.a = 1;
            break;
        default:
            break;
    }
    return a;
}

bool same(const wire::Request& x, const wire::Request& y) {
    return x.port == y.port && x.service == y.service && x.cls == y.cls &&
           x.instance == y.instance && x.attribute == y.attribute && x.data == y.data;
}

std::string describe(const wire::Request& r) {
    std::ostringstream s;
    s << "service 0x" << std::hex << int(r.service) << " class 0x" << r.cls << std::dec
      << " instance " << r.instance << " attribute " << r.attribute << " data " << r.data.size();
    return s.str();
}

}  // namespace

TEST(Mapping, EveryServiceHasARequestOfItsOwnThatDecodesBackToIt) {
    std::vector<std::pair<Op, wire::Request>> seen;
    for (Op op : allOps()) {
        if (op == Op::DF1SendCIPMsg)
            continue;  // carries a request of the caller's making
        const wire::Request r = wire::Encode(op, 0, sampleArgs(op));
        ASSERT_NE(r.cls, 0) << wire::OpName(op) << " has no request";
        for (const auto& [other, earlier] : seen)
            EXPECT_FALSE(same(r, earlier))
                << wire::OpName(op) << " and " << wire::OpName(other) << " share " << describe(r);
        seen.emplace_back(op, r);
        const auto d = wire::Decode(r);
        ASSERT_TRUE(d) << wire::OpName(op) << ": " << describe(r);
        EXPECT_EQ(d->op, op) << "decoded as " << wire::OpName(d->op);
        EXPECT_TRUE(same(wire::Encode(d->op, 0, d->args), r))
            << wire::OpName(op) << " loses extras in the round trip";
    }
}

TEST(Mapping, EveryServiceIsDescribedInTheProtocolNote) {
    std::ifstream in(std::string(KT_SIM_DATA_DIR) + "/../../../docs/wire.md");
    ASSERT_TRUE(in) << "docs/wire.md is missing";
    std::stringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    for (Op op : allOps())
        EXPECT_NE(doc.find(std::string("`") + wire::OpName(op) + "`"), std::string::npos)
            << wire::OpName(op) << " is not in docs/wire.md";
}

TEST(Mapping, RequestsAsDocumented) {
    struct Case {
        Op op;
        wire::Args args;
        std::uint8_t port;
        std::uint8_t service;
        std::uint16_t cls;
        std::uint32_t instance;
        std::uint16_t attribute;
        Bytes data;
    };
    auto args = [](std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0, std::uint32_t d = 0,
                   Bytes bytes = {}) {
        wire::Args x;
        x.a = a;
        x.b = b;
        x.c = c;
        x.d = d;
        x.bytes = std::move(bytes);
        return x;
    };
    const Case cases[] = {
        // Standard Identity object.
        {Op::NetReadProductVendorCode, {}, 0, 0x0E, 0x01, 1, 1, {}},
        {Op::NetReadProductRevision, {}, 0, 0x0E, 0x01, 1, 4, {}},
        {Op::NetReadASASerial, {}, 5, 0x0E, 0x01, 1, 6, {}},
        {Op::NetReadProductFamilyText, {}, 0, 0x0E, 0x01, 1, 7, {}},
        // Parameters: instance = parameter number.
        {Op::NetReadParmFull, args(7), 0, 0x01, 0x66, 7, 0, {}},
        {Op::NetReadParmValue, args(42), 1, 0x0E, 0x66, 42, 9, {}},
        {Op::NetWriteParmValue,
         args(42, 2, 0, 0, {0x10, 0x27}),
         0,
         0x10,
         0x66,
         42,
         9,
         {0x10, 0x27}},
        {Op::NetReadParmEnum, args(12, 3), 0, 0x4C, 0x66, 12, 0, {3, 0}},
        {Op::NetWriteFileDataValue, args(12, 2, 3, 9, {1, 0}), 0, 0x4E, 0x66, 12, 0, {3, 9, 1, 0}},
        // Files, groups, elements.
        {Op::NetReadGroupText, args(2, 3), 0, 0x0E, 0x69, 0x0203, 1, {}},
        {Op::NetReadFGEParmInstance, args(2, 3, 4), 0, 0x0E, 0x6A, 0x020304, 1, {}},
        // The two queues differ in the instance only.
        {Op::NetReadFaultQueueEntry, args(5), 0, 0x4B, 0x6B, 1, 0, {5, 0}},
        {Op::NetReadWarningQueueEntry, args(5), 0, 0x4B, 0x6B, 2, 0, {5, 0}},
        // TCP/IP Interface object: configuration method and address members.
        {Op::NetReadBootP, {}, 5, 0x0E, 0xF5, 1, 3, {}},
        {Op::NetWriteBootP, args(1), 5, 0x10, 0xF5, 1, 3, {1, 0, 0, 0}},
        {Op::NetReadNetworkGatewayAddress, {}, 5, 0x4B, 0xF5, 1, 5, {3}},
        {Op::NetWriteNetworkMaskAddress,
         args(0, 0, 0, 0, {0, 0, 255, 255}),
         5,
         0x4C,
         0xF5,
         1,
         5,
         {2, 0, 0, 255, 255}},
        // Data-table file 42, word 3.
        {Op::NetWritePCCCFile42, args(3, 5), 0, 0x10, 0x6D, 42, 3, {5, 0}},
        // Node and adapter services; the local converter is reached by port 100.
        {Op::Who, {}, 0, 0x4B, 0x64, 1, 0, {}},
        {Op::WPLRequestRemoteID, {}, 0, 0x01, 0x64, 1, 0, {}},
        {Op::ReadAdapterPortParmValue, args(6), 100, 0x0E, 0x74, 6, 9, {}},
        {Op::WriteAdapterParmValue, args(4, 7), 0, 0x10, 0x73, 4, 9, {7, 0}},
        {Op::NetReadAdapterIOStatusWord, args(0), 5, 0x0E, 0x75, 1, 1, {}},
        // Class-level counts.
        {Op::NetReadNumParms, {}, 0, 0x0E, 0x66, 0, 2, {}},
        {Op::WPLReadNumberOfInstances, {}, 0, 0x0E, 0x6E, 0, 2, {}},
        // The generic CIP message: class, service, instance, attribute from the caller.
        {Op::DF1SendCIPMsg, args(0x37, 0x4B, 2, 0, {1, 2}), 0, 0x4B, 0x37, 2, 0, {1, 2}},
    };
    for (const Case& c : cases) {
        const wire::Request r = wire::Encode(c.op, c.port, c.args);
        wire::Request want;
        want.port = c.port;
        want.service = c.service;
        want.cls = c.cls;
        want.instance = c.instance;
        want.attribute = c.attribute;
        want.data = c.data;
        EXPECT_TRUE(same(r, want))
            << wire::OpName(c.op) << ": got " << describe(r) << ", want " << describe(want);
    }
}

TEST(Mapping, DecodesTheSerialFormOfTheFile42WriteAndRejectsStrangers) {
    wire::Request typed;
    typed.service = wire::kTypedWriteService;
    typed.cls = 42;
    typed.instance = 3;
    typed.data = {0x05, 0x00};
    const auto d = wire::Decode(typed);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->op, Op::NetWritePCCCFile42);
    EXPECT_EQ(d->args.a, 3u);
    EXPECT_EQ(d->args.b, 5u);

    wire::Request stranger;
    stranger.service = 0x0E;
    stranger.cls = 0x66;
    stranger.instance = 1;
    stranger.attribute = 77;
    EXPECT_FALSE(wire::Decode(stranger));
    wire::Request shortData = wire::Encode(Op::NetReadFaultQueueEntry, 0, {});
    shortData.data.resize(1);
    EXPECT_FALSE(wire::Decode(shortData));
    EXPECT_TRUE(wire::IsKnownClass(0x66));
    EXPECT_FALSE(wire::IsKnownClass(0x99));
}

TEST(AnswerPayload, ConvertsWhereTheReplyDiffersFromTheRecord) {
    const wire::Request none;
    auto reply = [](Bytes data) {
        wire::Reply r;
        r.data = std::move(data);
        return r;
    };
    // The Identity object's product name is a short string.
    EXPECT_EQ(wire::AnswerPayload(Op::NetReadProductFamilyText, none, reply({3, 'K', 'T', '7'})),
              (Bytes{'K', 'T', '7', 0}));
    // A length byte larger than the data is cut to the data.
    EXPECT_EQ(wire::AnswerPayload(Op::NetReadProductFamilyText, none, reply({9, 'K'})),
              (Bytes{'K', 0}));
    // BOOTP: the configuration method word 1 is BOOTP; 0 static, 2 DHCP.
    EXPECT_EQ(wire::AnswerPayload(Op::NetReadBootP, none, reply({1, 0, 0, 0})), Bytes{1});
    EXPECT_EQ(wire::AnswerPayload(Op::NetReadBootP, none, reply({2, 0, 0, 0})), Bytes{0});
    // Texts always carry their terminator.
    EXPECT_EQ(wire::AnswerPayload(Op::NetReadFileText, none, reply({'A', 'B'})),
              (Bytes{'A', 'B', 0}));
    EXPECT_EQ(wire::AnswerPayload(Op::NetReadFileText, none, reply({'A', 0})), (Bytes{'A', 0}));
    // Values pass through.
    EXPECT_EQ(wire::AnswerPayload(Op::NetReadParmValue, none, reply({1, 2, 3, 4})),
              (Bytes{1, 2, 3, 4}));
}

TEST(AnswerPayload, QueueEntryTakesTheLayoutOfTheLibrary) {
    // The entry as the device sends it: code, two bytes, text[16], stamp, flags.
    Bytes wpl(wire::kQueueEntryWplSize, 0);
    wire::PutU16(wpl.data(), 0x0C);
    std::memcpy(wpl.data() + 4, "Overcurrent     ", 16);
    wire::PutU32(wpl.data() + 20, 0x11223344);
    wire::PutU32(wpl.data() + 24, 0x55667788);
    wire::PutU16(wpl.data() + 28, 3);
    wire::Reply r;
    r.data = wpl;
    const wire::Request none;

    // Ethernet: record +4 code, +8 text, +24/+28 stamp, +32 flags.
    EXPECT_EQ(wire::AnswerPayload(Op::NetReadFaultQueueEntry, none, r, wire::Link::Ethernet), wpl);

    // Serial: record +4 code, +8 text and terminator, +32/+36 stamp, +40 flags.
    const Bytes serial =
        wire::AnswerPayload(Op::NetReadWarningQueueEntry, none, r, wire::Link::Serial);
    Bytes rec(4 + serial.size());
    std::copy(serial.begin(), serial.end(), rec.begin() + 4);
    ASSERT_EQ(rec.size(), 42u);
    EXPECT_EQ(wire::GetU16(rec.data() + 4), 0x0C);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 8), 16), "Overcurrent     ");
    EXPECT_EQ(rec[24], 0);
    EXPECT_EQ(wire::GetU32(rec.data() + 32), 0x11223344u);
    EXPECT_EQ(wire::GetU32(rec.data() + 36), 0x55667788u);
    EXPECT_EQ(wire::GetU16(rec.data() + 40), 3);

    // An older-bus entry (text at +12, code at +30) is the same on both links.
    wire::Reply tam;
    tam.data = Bytes(wire::kQueueEntryTamlinkSize, 0);
    EXPECT_EQ(wire::AnswerPayload(Op::NetReadFaultQueueEntry, none, tam, wire::Link::Serial),
              tam.data);
}

TEST(AnswerPayload, CipMessageAnswerAsTheFlashUpdateReadsIt) {
    wire::Reply r;
    r.data = {0xAA, 0xBB, 0xCC};
    const Bytes p = wire::AnswerPayload(Op::DF1SendCIPMsg, wire::Request{}, r);
    Bytes rec(4);
    rec.insert(rec.end(), p.begin(), p.end());
    // Record +8 total length (data + 6), +16 general status, +17 additional
    // status size, data from +18.
    EXPECT_EQ(wire::GetU32(rec.data() + 8), 9u);
    EXPECT_EQ(rec[16], 0);
    EXPECT_EQ(rec[17], 0);
    ASSERT_EQ(rec.size(), 21u);
    EXPECT_EQ(rec[18], 0xAA);
    EXPECT_EQ(rec[20], 0xCC);
}

// Descriptor answers of the simulated node, byte for byte against records
// laid out from the two layout tables (offsets from the start of the record).
class DescriptorLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* json = R"({
          "node": {"station": 4},
          "devices": [
            {"port": 0, "parameters": [
              {"name": "Accel Time 1", "units": "Secs", "type": "s16", "decimals": 1,
               "min": -50, "max": 3600, "default": 100, "value": -20, "multiplier": 3,
               "divisor": 7, "base": 2, "offset": -5, "writable": true, "link": 2},
              {"name": "Source", "type": "s16", "min": -50, "max": 50, "value": -20}]},
            {"port": 2, "tamlink": true, "parameters": [
              {"name": "Accel Time 1", "units": "Secs", "type": "s16", "decimals": 1,
               "min": -50, "max": 3600, "default": 100, "value": -20, "multiplier": 3,
               "divisor": 7, "base": 2, "offset": -5, "writable": true}],
             "files": [{"name": "F", "groups": [{"name": "G", "elements": [1]}]}]}]})";
        std::string error;
        node = sim::Node::LoadJson(json, &error);
        ASSERT_TRUE(node) << error;
    }
    // The answer record (user value 0) of one service.
    Bytes record(Op op, std::uint8_t port, wire::Args args) {
        const wire::Request req = wire::Encode(op, port, args);
        const wire::Reply rep = node->Handle(req);
        EXPECT_EQ(rep.status, 0) << wire::OpName(op);
        Bytes rec(4, 0);
        const Bytes p = wire::AnswerPayload(op, req, rep);
        rec.insert(rec.end(), p.begin(), p.end());
        return rec;
    }
    static wire::Args parm(std::uint32_t n) {
        wire::Args a;
        a.a = n;
        return a;
    }
    static void put16(Bytes& b, std::size_t at, std::uint16_t v) { wire::PutU16(b.data() + at, v); }
    static void put32(Bytes& b, std::size_t at, std::uint32_t v) { wire::PutU32(b.data() + at, v); }
    static void putText(Bytes& b, std::size_t at, const char* s) {
        std::memcpy(b.data() + at, s, std::strlen(s));
    }
    std::unique_ptr<sim::Node> node;
};

TEST_F(DescriptorLayout, ThirtyTwoBitLayout) {
    Bytes want(4 + wire::kDescriptor32Size, 0);
    put32(want, 4, 0x110B);  // signed 16-bit, writable, one decimal
    put32(want, 8, 0xFFEC);  // -20 (the value of the link source)
    put32(want, 12, 0xFFCE);
    put32(want, 16, 3600);
    put32(want, 20, 100);
    putText(want, 28, "Secs");
    put16(want, 32, 3);
    put16(want, 34, 7);
    put16(want, 36, 2);
    put16(want, 38, 0xFFFB);
    put16(want, 40, 2);
    putText(want, 44, "Accel Time 1    ");
    EXPECT_EQ(record(Op::NetReadParmFull, 0, parm(1)), want);
    EXPECT_EQ(record(Op::NetReadParmDescriptor, 0, parm(1)), want);
}

TEST_F(DescriptorLayout, SixteenBitLayout) {
    Bytes want(4 + wire::kDescriptor16Size, 0);
    put16(want, 4, 2);
    put16(want, 6, 100);
    put16(want, 8, 0x110B);
    put16(want, 10, 7);
    put16(want, 12, 1);
    put16(want, 14, 0xFFEC);
    put16(want, 16, 3600);
    put16(want, 18, 0xFFCE);
    put16(want, 20, 3);
    put16(want, 22, 0xFFFB);
    putText(want, 24, "Accel Time 1    ");  // 40: terminator
    putText(want, 41, "Secs");              // 45: terminator
    EXPECT_EQ(record(Op::NetReadParmFull, 2, parm(1)), want);
    // The full element read carries the same layout, parameter number at 12.
    wire::Args fge;
    fge.a = fge.b = fge.c = 1;
    EXPECT_EQ(record(Op::NetReadFGEParmFull, 2, fge), want);
    // The element's parameter number alone: u16 at 4.
    const Bytes inst = record(Op::NetReadFGEParmInstance, 2, fge);
    ASSERT_GE(inst.size(), 6u);
    EXPECT_EQ(wire::GetU16(inst.data() + 4), 1);
}

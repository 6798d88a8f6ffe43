// The EtherNet/IP and CIP byte layouts: what the library puts on the wire,
// and how it takes replies apart, refusing every malformed one.
#include <gtest/gtest.h>

#include "quenlo/EnipCodec.h"

using namespace quenlo::enip;

namespace {

Bytes pathOf(std::uint16_t cls, std::uint32_t instance, std::uint16_t attribute) {
    Bytes p;
    PutLogicalPath(p, cls, instance, attribute);
    return p;
}

// A SendRRData reply body around a CIP reply.
Bytes rrReply(const Bytes& cip) {
    return RRData(cip);
}

}  // namespace

TEST(EnipCodec, LogicalPathsUseTheNarrowestSegments) {
    struct Case {
        std::uint16_t cls;
        std::uint32_t instance;
        std::uint16_t attribute;
        Bytes expected;
    };
    const Case cases[] = {
        {0x01, 1, 7, {0x20, 0x01, 0x24, 0x01, 0x30, 0x07}},
        {0x0F, 0, 0, {0x20, 0x0F, 0x24, 0x00}},  // class level, no attribute
        {0x93, 0x1234, 9, {0x20, 0x93, 0x25, 0x00, 0x34, 0x12, 0x30, 0x09}},
        {0x0300,
         0x12345678,
         0x0101,
         {0x21, 0x00, 0x00, 0x03, 0x26, 0x00, 0x78, 0x56, 0x34, 0x12, 0x31, 0x00, 0x01, 0x01}},
    };
    for (const Case& c : cases) {
        const Bytes p = pathOf(c.cls, c.instance, c.attribute);
        EXPECT_EQ(p, c.expected) << "class " << c.cls;
        EXPECT_EQ(p.size() % 2, 0u);
        LogicalPath back;
        ASSERT_TRUE(ParseLogicalPath(p.data(), p.size(), back));
        EXPECT_EQ(back.cls, c.cls);
        EXPECT_EQ(back.instance, c.instance);
        EXPECT_EQ(back.attribute.value_or(0), c.attribute);
    }
}

TEST(EnipCodec, MalformedPathsAreRefused) {
    const Bytes bad[] = {
        {0x20},                    // class segment without its value
        {0x21, 0x00, 0x01},        // 16-bit class cut short
        {0x24, 0x01, 0x20, 0x01},  // instance before class
        {0x20, 0x01, 0x20, 0x02},  // class twice
        {0x20, 0x01, 0x28, 0x01},  // member segment
        {0x22, 0x00, 1, 2, 3, 4},  // 32-bit class
        {0x91, 0x01, 'A', 0x00},   // symbolic segment
    };
    for (const Bytes& p : bad) {
        LogicalPath out;
        EXPECT_FALSE(ParseLogicalPath(p.data(), p.size(), out)) << "size " << p.size();
    }
}

TEST(EnipCodec, ProductRequestIsAPlainMessageRouterRequest) {
    kt::wire::Request r;
    r.service = 0x0E;
    r.cls = 0x01;
    r.instance = 1;
    r.attribute = 1;
    Bytes cip;
    ASSERT_TRUE(EncodeRequest(r, cip));
    EXPECT_EQ(cip, (Bytes{0x0E, 0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 0x01}));
}

TEST(EnipCodec, PeripheralRequestTravelsInUnconnectedSendWithAPortSegment) {
    kt::wire::Request r;
    r.port = 5;
    r.service = 0x10;
    r.cls = 0x0F;
    r.instance = 3;
    r.attribute = 1;
    r.data = {0xAA};  // odd embedded size: a pad byte follows it
    Bytes cip;
    ASSERT_TRUE(EncodeRequest(r, cip));
    CipRequestView outer;
    ASSERT_TRUE(ParseCipRequest(cip.data(), cip.size(), outer));
    EXPECT_EQ(outer.service, kSvcUnconnectedSend);
    EXPECT_EQ(Bytes(outer.path, outer.path + outer.pathSize), pathOf(0x06, 1, 0));
    UnconnectedSendView us;
    ASSERT_TRUE(ParseUnconnectedSend(outer.data, outer.dataSize, us));
    EXPECT_EQ(Bytes(us.embedded, us.embedded + us.embeddedSize),
              (Bytes{0x10, 0x03, 0x20, 0x0F, 0x24, 0x03, 0x30, 0x01, 0xAA}));
    std::vector<RouteHop> hops;
    ASSERT_TRUE(ParseRoutePath(us.route, us.routeSize, hops));
    ASSERT_EQ(hops.size(), 1u);
    EXPECT_EQ(hops[0].port, kRoutePort);
    EXPECT_EQ(hops[0].link, 5u);
}

TEST(EnipCodec, RoutePathForms) {
    std::vector<RouteHop> hops;
    // Extended port 0x1234 with link 7, then a 2-byte link address, padded.
    const Bytes path = {0x0F, 0x34, 0x12, 0x07, 0x12, 0x02, 0x01, 0x02};
    ASSERT_TRUE(ParseRoutePath(path.data(), path.size(), hops));
    ASSERT_EQ(hops.size(), 2u);
    EXPECT_EQ(hops[0].port, 0x1234);
    EXPECT_EQ(hops[0].link, 7u);
    EXPECT_EQ(hops[1].port, 2);
    EXPECT_EQ(hops[1].link, 0x0201u);
    const Bytes bad[] = {{0x00, 0x01}, {0x20, 0x01}, {0x01}, {0x11, 0x09, 1, 2}};
    for (const Bytes& b : bad)
        EXPECT_FALSE(ParseRoutePath(b.data(), b.size(), hops)) << int(b[0]);
}

TEST(EnipCodec, ReplyDecoding) {
    kt::wire::Request product;
    product.service = 0x0E;
    kt::wire::Request peripheral = product;
    peripheral.port = 2;

    struct Case {
        const char* name;
        const kt::wire::Request* request;
        Bytes body;
        bool ok;
        std::uint8_t status = 0;
        std::uint16_t ext = 0;
        Bytes data = {};
    };
    const Case cases[] = {
        {"success with data",
         &product,
         rrReply({0x8E, 0, 0, 0, 0x11, 0x22}),
         true,
         0,
         0,
         {0x11, 0x22}},
        {"general status and one extended word",
         &product,
         rrReply({0x8E, 0, 0x1F, 1, 0x06, 0x00}),
         true,
         0x1F,
         6,
         {}},
        {"router failure for a peripheral",
         &peripheral,
         rrReply({0xD2, 0, 0x01, 1, 0x12, 0x03, 0x01}),
         true,
         0x01,
         0x0312,
         {}},
        {"embedded reply through the router",
         &peripheral,
         rrReply({0x8E, 0, 0, 0, 0x05}),
         true,
         0,
         0,
         {0x05}},
        {"router reply without an error", &peripheral, rrReply({0xD2, 0, 0, 0}), false},
        {"router reply to a product request", &product, rrReply({0xD2, 0, 0x01, 0}), false},
        {"reply to another service", &product, rrReply({0x81, 0, 0, 0}), false},
        {"reply header cut short", &product, rrReply({0x8E, 0, 0}), false},
        {"extended status longer than the reply", &product, rrReply({0x8E, 0, 1, 2, 0, 0}), false},
        {"empty body", &product, {}, false},
        {"interface other than CIP", &product,
         [] {
             Bytes b = rrReply({0x8E, 0, 0, 0});
             b[0] = 1;
             return b;
         }(),
         false},
        {"one item only", &product, Bytes{0, 0, 0, 0, 0, 0, 1, 0, 0xB2, 0, 0, 0}, false},
        {"item longer than the frame", &product,
         [] {
             Bytes b = rrReply({0x8E, 0, 0, 0});
             b[14] = 9;
             return b;
         }(),
         false},
        {"bytes after the last item", &product,
         [] {
             Bytes b = rrReply({0x8E, 0, 0, 0});
             b.push_back(0);
             return b;
         }(),
         false},
        {"address item that is not null", &product,
         Bytes{0, 0, 0, 0, 0, 0, 2, 0, 0xA1, 0, 4, 0, 1, 2, 3, 4, 0xB2, 0, 4, 0, 0x8E, 0, 0, 0},
         false},
    };
    for (const Case& c : cases) {
        kt::wire::Reply reply;
        std::string why;
        const bool ok = DecodeReply(*c.request, c.body.data(), c.body.size(), reply, &why);
        EXPECT_EQ(ok, c.ok) << c.name << ": " << why;
        if (!ok || !c.ok)
            continue;
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.extStatus, c.ext) << c.name;
        EXPECT_EQ(reply.data, c.data) << c.name;
    }
}

TEST(EnipCodec, EncapsulationHeaderAndSessionData) {
    const Bytes f = Frame(kCmdSendRRData, 0x01020304, 0x1122334455667788ULL, {9, 8, 7}, 0x64);
    ASSERT_EQ(f.size(), kHeaderSize + 3);
    EXPECT_EQ(f[0], 0x6F);
    EXPECT_EQ(f[2], 3);
    Header h;
    ASSERT_TRUE(ParseHeader(f.data(), f.size(), h));
    EXPECT_EQ(h.command, kCmdSendRRData);
    EXPECT_EQ(h.length, 3);
    EXPECT_EQ(h.session, 0x01020304u);
    EXPECT_EQ(h.status, 0x64u);
    EXPECT_EQ(h.context, 0x1122334455667788ULL);
    EXPECT_FALSE(ParseHeader(f.data(), kHeaderSize - 1, h));

    std::uint16_t version = 0, options = 1;
    const Bytes rs = RegisterSessionData();
    ASSERT_TRUE(ParseRegisterSessionData(rs.data(), rs.size(), version, options));
    EXPECT_EQ(version, 1);
    EXPECT_EQ(options, 0);
    EXPECT_FALSE(ParseRegisterSessionData(rs.data(), 3, version, options));
}

TEST(EnipCodec, ListIdentityRoundTripAndTruncation) {
    Identity id;
    id.address = 0x7F000002;
    id.port = 44818;
    id.vendor = 0x1234;
    id.deviceType = 2;
    id.productCode = 0x0305;
    id.revMajor = 2;
    id.revMinor = 5;
    id.serial = 0xDEADBEEF;
    id.productName = "Drive";
    const Bytes data = ListIdentityData(id);
    // The socket address is in network order.
    EXPECT_EQ(Bytes(data.begin() + 8, data.begin() + 14), (Bytes{0, 2, 0xAF, 0x12, 127, 0}));
    Identity back;
    ASSERT_TRUE(ParseListIdentityData(data.data(), data.size(), back));
    EXPECT_EQ(back.address, id.address);
    EXPECT_EQ(back.port, id.port);
    EXPECT_EQ(back.vendor, id.vendor);
    EXPECT_EQ(back.serial, id.serial);
    EXPECT_EQ(back.productName, "Drive");
    for (std::size_t n = 0; n < data.size(); ++n)
        EXPECT_FALSE(ParseListIdentityData(data.data(), n, back)) << n;
}

TEST(EnipCodec, DottedAddresses) {
    EXPECT_EQ(Dotted(0x0A000102), "10.0.1.2");
    std::uint32_t a = 0;
    EXPECT_TRUE(ParseDotted("127.0.0.2", a));
    EXPECT_EQ(a, 0x7F000002u);
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.", "256.0.0.1", "1..2.3", "a.b.c.d", "1.2.3.4x", "0001.2.3.4"})
        EXPECT_FALSE(ParseDotted(bad, a)) << bad;
}

// Parameter files and groups: the element map, its bounds, and the requests
// and answers of the product and peripheral forms.
#include <gtest/gtest.h>

#include "ModelSupport.h"
#include "model/ParmFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "support/Receiver.h"

using namespace kt;

namespace {

constexpr int kCount = 20;

void setUpDevice(CDevice& d, CNodeItem& node, std::uint8_t linkKind) {
    node.m_nNodeNumber = 6;
    node.m_nLinkKind = linkKind;
    node.m_Address.m_nStation = 6;
    node.SetNodeRoute(AddressRecord(0, 0, 0));
    node.SetNetAddress(AddressRecord(6, 0, 0));
    d.m_pNode = &node;
    d.m_nNodeNumber = 6;
    d.m_nLinkKind = linkKind;
    d.m_Parms.CreateRecords(kCount, kRecordProduct);
}

// A 16-bit descriptor answer naming parameter `number` in its number field.
test::RecordPtr descriptor16(std::uint16_t number, const char* name) {
    std::vector<std::uint8_t> b(kDescriptor16AnswerSize, 0);
    wire::PutU16(b.data() + 4, 1);       // base
    wire::PutU16(b.data() + 8, 0x0103);  // writable unsigned 16-bit
    wire::PutU16(b.data() + 10, 1);      // divisor
    wire::PutU16(b.data() + 12, number);
    wire::PutU16(b.data() + 14, 321);  // value
    wire::PutU16(b.data() + 20, 1);    // multiplier
    std::copy(name, name + std::strlen(name), b.begin() + 24);
    return test::MakeAnswer(b);
}

test::RecordPtr descriptor32(const char* name) {
    std::vector<std::uint8_t> b(kDescriptor32AnswerSize, 0);
    wire::PutU32(b.data() + 4, 0x0104);
    wire::PutU32(b.data() + 8, 654321);
    wire::PutU16(b.data() + 32, 1);
    wire::PutU16(b.data() + 34, 1);
    wire::PutU16(b.data() + 36, 1);
    std::copy(name, name + std::strlen(name), b.begin() + 44);
    return test::MakeAnswer(b);
}

class GroupRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        m_live = wire::LiveRecordCount();
        link.Open();
    }
    void TearDown() override {
        link.Close();
        EXPECT_EQ(wire::LiveRecordCount(), m_live);
    }
    // Waits for the requests sent so far and their answers; returns them.
    std::vector<test::SentRequest> settle(std::size_t expected) {
        EXPECT_TRUE(link.WaitFor(expected));
        EXPECT_TRUE(receiver.WaitFor(expected));
        auto seen = link.Seen();
        EXPECT_EQ(seen.size(), expected);
        return seen;
    }
    test::RecordingLink link;
    test::Receiver receiver;

  private:
    long m_live = 0;
};

}  // namespace

TEST(ParmGroup, Construction) {
    const CParmFile file(0);
    EXPECT_EQ(file.GetKind(), kTreeParmFile);
    EXPECT_EQ(file.m_nFileNumber, 0);
    EXPECT_EQ(file.m_bOfProduct, 0u);
    const CParmGroup group;
    EXPECT_EQ(group.GetKind(), kTreeParmGroup);
    EXPECT_EQ(group.m_bOfProduct, 1u);
    EXPECT_EQ(group.GetElementCount(), 0);
    EXPECT_EQ(group.GetDevice(), nullptr);
    CParmGroup sized;
    sized.SetElementCount(1000);
    EXPECT_EQ(sized.GetElementCount(), 255);  // at most 255 elements
}

TEST(ParmGroup, BoundsOfTheLastParameterAndBeyond) {
    CNodeItem node;
    CProductDevice d;
    setUpDevice(d, node, 0);
    CProductParmGroup g(&d);
    g.SetElementCount(3);
    EXPECT_TRUE(g.SetElementParmNumber(0, kCount));  // the last parameter
    EXPECT_FALSE(g.SetElementParmNumber(1, 0));
    EXPECT_FALSE(g.SetElementParmNumber(1, kCount + 1));
    EXPECT_FALSE(g.SetElementParmNumber(3, 1));  // beyond the map
    EXPECT_FALSE(g.SetElementParmNumber(-1, 1));
    g.m_ElementMap[2] = kCount + 1;  // as a device might list it

    const auto text = test::TextAnswer("Reverse");
    const auto link = test::U16Answer(12);
    const auto full = descriptor32("Last Parameter");
    CParmRecord* last = d.GetParm(kCount - 1);
    EXPECT_EQ(g.SetElementValueText(0, text.get()), last);
    EXPECT_EQ(last->GetEnumText(0), "Reverse");
    EXPECT_EQ(g.SetElementLink(0, link.get()), last);
    EXPECT_EQ(last->m_nLinkSource, 12);
    EXPECT_EQ(g.SetElementParmFull(0, full.get()), last);
    EXPECT_EQ(last->m_strName, "Last Parameter");
    EXPECT_EQ(g.GetElementParm(0), last);
    for (int element : {1, 2, 3, -1}) {
        EXPECT_EQ(g.SetElementValueText(element, text.get()), nullptr) << element;
        EXPECT_EQ(g.SetElementLink(element, link.get()), nullptr) << element;
        EXPECT_EQ(g.GetElementParm(element), nullptr) << element;
    }
    EXPECT_EQ(g.SetElementParmFull(2, full.get()), nullptr);
    EXPECT_EQ(g.SetElementParmFull(3, full.get()), nullptr);
    // Forwarded lookups.
    EXPECT_EQ(g.GetParm(kCount - 1), last);
    EXPECT_EQ(g.GetParmArray(), &d.m_Parms);
    EXPECT_EQ(g.SetParmFull(kCount + 1, full.get()), nullptr);
    EXPECT_TRUE(g.IsProductGroup());
}

TEST(ParmGroup, WithoutADeviceNothingHappens) {
    CProductParmGroup g(nullptr);
    g.SetElementCount(2);
    const auto full = descriptor32("x");
    EXPECT_FALSE(g.SetElementParmNumber(0, 1));
    EXPECT_EQ(g.SetElementParmFull(0, full.get()), nullptr);
    EXPECT_EQ(g.GetParmArray(), nullptr);
    EXPECT_EQ(g.GetLinkKind(), 0);
    EXPECT_FALSE(g.SupportsLinks());
    g.RequestElementFull(1, 0, 33, 0);  // sends nothing (no library is even open)
}

TEST(ParmGroup, PeripheralGroupAlwaysReads32BitDescriptors) {
    CNodeItem node;
    CPeripheralDevice d;
    setUpDevice(d, node, 0);
    d.m_nLinkKind = 6;  // a peripheral of another link kind: the group still reads 32 bits
    node.m_nLinkKind = 1;
    CPeripheralParmGroup g(&d);
    g.SetElementCount(1);
    ASSERT_TRUE(g.SetElementParmNumber(0, 4));
    const auto full = descriptor32("Comm Format");
    CParmRecord* r = g.SetElementParmFull(0, full.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_strName, "Comm Format");
    EXPECT_EQ(r->m_nValue, 654321);
    EXPECT_FALSE(g.IsProductGroup());
    EXPECT_EQ(g.GetLinkKind(), 1);  // the owning node's link kind
    d.SetSupportsLinks(true);
    EXPECT_FALSE(g.SupportsLinks());
}

TEST(ParmGroup, InstanceAnswerTeachesTheNumberWithoutFillingARecord) {
    CNodeItem node;
    CPeripheralDevice d;
    setUpDevice(d, node, 0);
    CPeripheralParmGroup g(&d);
    g.SetElementCount(2);
    // The element-instance answer carries the number as the u16 after the user value.
    const auto instance = test::U16Answer(9);
    EXPECT_EQ(g.SetElementParmFull(1, instance.get()), nullptr);
    EXPECT_EQ(g.GetElementParmNumber(1), 9);
    EXPECT_EQ(d.GetParm(8)->m_bLoaded, 0u);
    const auto tooHigh = test::U16Answer(kCount + 1);
    EXPECT_EQ(g.SetElementParmFull(0, tooHigh.get()), nullptr);
    EXPECT_EQ(g.GetElementParmNumber(0), 0);
}

TEST_F(GroupRequests, TamlinkProductGroupLearnsNumbersFromTheFullElementRead) {
    CNodeItem node;
    CProductDevice d;
    setUpDevice(d, node, 2);
    CProductParmGroup g(&d);
    g.m_nFileNumber = 3;
    g.m_nGroupNumber = 2;
    g.SetElementCount(4);
    const HWND w = receiver.GetSafeHwnd();

    g.RequestElementFull(w, 5, 33, 3);
    auto seen = settle(1);
    EXPECT_EQ(seen[0].op, wire::Op::NetReadFGEParmFull);
    EXPECT_EQ(seen[0].args.a, 3u);  // file
    EXPECT_EQ(seen[0].args.b, 2u);  // group
    EXPECT_EQ(seen[0].args.c, 4u);  // element + 1
    EXPECT_EQ(seen[0].target.linkKind, 2);
    EXPECT_EQ(receiver.received[0].tag, 33);  // the caller's tag

    const auto answer = descriptor16(kCount, "Last Of Group");
    CParmRecord* r = g.SetElementParmFull(3, answer.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(g.GetElementParmNumber(3), kCount);
    EXPECT_EQ(r, d.GetParm(kCount - 1));
    EXPECT_EQ(r->m_strName, "Last Of Group");
    EXPECT_EQ(r->m_nValue, 321);

    g.RequestElementFull(w, 5, 33, 3);  // now by number
    seen = settle(2);
    EXPECT_EQ(seen[1].op, wire::Op::NetReadParmFull);
    EXPECT_EQ(seen[1].args.a, static_cast<std::uint32_t>(kCount));

    // A number field of 0 or above the count is refused.
    EXPECT_EQ(g.SetElementParmFull(0, descriptor16(0, "x").get()), nullptr);
    EXPECT_EQ(g.SetElementParmFull(0, descriptor16(kCount + 1, "x").get()), nullptr);
    EXPECT_EQ(g.GetElementParmNumber(0), 0);
}

TEST_F(GroupRequests, NewerInterfaceGroupsAskForTheElementInstanceWithTag64) {
    CNodeItem node;
    CPeripheralDevice periph;
    setUpDevice(periph, node, 1);
    periph.SetPort(2);
    periph.m_nLinkKind = 0;  // the requests carry the node's link kind, 1
    periph.m_nFamily = 0x10;
    CPeripheralParmGroup pg(&periph);
    pg.m_nFileNumber = 1;
    pg.m_nGroupNumber = 5;
    pg.SetElementCount(2);
    CNodeItem otherNode;
    CProductDevice product;
    setUpDevice(product, otherNode, 0);
    CProductParmGroup qg(&product);
    qg.SetElementCount(2);
    const HWND w = receiver.GetSafeHwnd();

    pg.RequestElementFull(w, 0, 33, 1);
    qg.RequestElementFull(w, 0, 33, 0);
    auto seen = settle(2);
    EXPECT_EQ(seen[0].op, wire::Op::NetReadFGEParmInstance);
    EXPECT_EQ(seen[0].args.c, 2u);
    EXPECT_EQ(seen[0].target.linkKind, 1);
    EXPECT_EQ(seen[0].target.port, 2);
    EXPECT_EQ(seen[1].op, wire::Op::NetReadFGEParmInstance);
    EXPECT_EQ(receiver.received[0].tag, kElementInstanceTag);
    EXPECT_EQ(receiver.received[1].tag, kElementInstanceTag);

    ASSERT_TRUE(pg.SetElementParmNumber(1, 7));
    pg.RequestElementFull(w, 0, 33, 1);
    pg.RequestElementEnumText(w, 0, 35, 1, 4);
    seen = settle(4);
    EXPECT_EQ(seen[2].op, wire::Op::NetReadParmFull);
    EXPECT_EQ(seen[2].args.a, 7u);
    EXPECT_EQ(seen[2].target.linkKind, 1);
    EXPECT_EQ(seen[3].op, wire::Op::NetReadParmEnum);
    EXPECT_EQ(seen[3].args.a, 7u);
    EXPECT_EQ(seen[3].args.b, 4u);
    EXPECT_EQ(receiver.received[2].tag, 33);
    EXPECT_EQ(receiver.received[3].tag, 35);

    // Unknown elements and elements outside the map send nothing.
    pg.RequestElementEnumText(w, 0, 35, 0, 1);
    pg.RequestElementFull(w, 0, 33, 2);
    pg.ReadElementLinkDirect(w, 0, 47, 0);
    pg.ReadParmFullDirect(w, 0, 47, 0);
    pg.ReadParmLinkDirect(w, 0, 47, kCount + 1);
    pg.WriteParmValueDirect(w, 0, 47, kCount + 1, 1);
    platform::PumpMessages();
    EXPECT_EQ(link.Count(), 4u);
}

TEST_F(GroupRequests, DirectSerialCallsAreAddressedByNodeNumber) {
    CNodeItem node;
    CProductDevice d;
    setUpDevice(d, node, 2);
    node.m_Address.m_nStation = 99;
    CProductParmGroup g(&d);
    g.m_nNodeNumber = 6;
    g.SetElementCount(1);
    ASSERT_TRUE(g.SetElementParmNumber(0, 3));
    const HWND w = receiver.GetSafeHwnd();
    g.ReadElementLinkDirect(w, 0, 40, 0);
    g.ReadParmFullDirect(w, 0, 41, 4);
    g.WriteParmLinkDirect(w, 0, 42, 5, 6);
    g.WriteParmValueDirect(w, 0, 43, 5, 0x1234);
    const auto seen = settle(4);
    const wire::Op ops[] = {wire::Op::NetReadParmLink, wire::Op::NetReadParmFull,
                            wire::Op::NetWriteParmLink, wire::Op::NetWriteParmValue};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].op, ops[i]);
        EXPECT_EQ(seen[i].target.station, 6);
        EXPECT_EQ(AddressRecord::FromBytes(seen[i].target.commAddress), AddressRecord(6, 0, 0));
    }
    EXPECT_EQ(seen[0].args.a, 3u);
    EXPECT_EQ(seen[2].args.b, 6u);
    EXPECT_EQ(seen[3].request.data, (wire::Bytes{0x34, 0x12}));  // the record's 16-bit size
}

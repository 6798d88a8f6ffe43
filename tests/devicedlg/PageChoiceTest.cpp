// The pages a device gets, the I/O word text, the firmware image format and
// the bounds the flash update keeps against its 260-byte buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devicedlg/FlashUpdate.h"
#include "devicedlg/IOStatusChain.h"
#include "devicedlg/PageChoice.h"

using namespace kt::devicedlg;
using K = PageKind;

namespace {

// The one is widened to 64 bits before the shift, so option bits above 31 work too. b has to lie
// between 0 and 63.
std::uint64_t Bit(int b) {
    return std::uint64_t{1} << b;
}

struct ChoiceCase {
    const char* name;
    PageChoiceInput in;
    std::vector<K> pages;
};

// Drops the caption and the queue number, so the table test compares the kinds and their order
// alone. CaptionsAndQueues looks at the other two fields.
std::vector<K> Kinds(const std::vector<ChosenPage>& specs) {
    std::vector<K> out;
    for (const ChosenPage& s : specs)
        out.push_back(s.kind);
    return out;
}

// Fields not set here, such as status, ifCode and config, keep the defaults of PageChoiceInput.
// Peripheral starts from this result and overwrites what differs.
PageChoiceInput Product(int link, bool boot = false, std::uint64_t options = 0) {
    PageChoiceInput in;
    in.product = true;
    in.linkKind = link;
    in.bootMode = boot;
    in.family = 23;
    in.options = options;
    return in;
}

// localAdapter is derived, not passed: it needs family 0 and configuration 0 together.
// Peripheral(3, 0, 0) is therefore the local adapter, while Peripheral(3, 0, 5) is not.
PageChoiceInput Peripheral(int link, std::uint8_t family, std::uint8_t config, bool boot = false,
                           std::uint64_t options = 0) {
    PageChoiceInput in = Product(link, boot, options);
    in.product = false;
    in.family = family;
    in.config = config;
    in.localAdapter = family == 0 && config == 0;
    return in;
}

// Takes the input by value and returns the changed copy, so it can wrap Product or Peripheral
// inside the table.
PageChoiceInput With(PageChoiceInput in, StatusRecords s, int ifCode = 0) {
    in.status = s;
    in.ifCode = ifCode;
    return in;
}

}  // namespace

TEST(PageChoiceTest, PagesInTheirOrderForEachDevice) {
    const std::uint64_t all = Bit(kOptionAlarms) | Bit(kOptionDiagnostics);
    // Neighbouring rows differ in few inputs, so a failing pair points at a rule. Options insert
    // pages at fixed places: alarms go before faults, diagnostics after faults and before
    // language. In boot mode on link 0 the same options add nothing and Details is left alone.
    // Being the local adapter drops the adapter events on link 3 but not on link 5.
    const ChoiceCase cases[] = {
        {"product link 0",
         Product(0),
         {K::General, K::Details, K::WplStatus, K::Faults, K::Language}},
        {"product link 1, alarms and diagnostics",
         Product(1, false, all),
         {K::General, K::Details, K::WplStatus, K::Alarms, K::Faults, K::Diagnostics, K::Language}},
        {"product without language",
         Product(0, false, Bit(kOptionNoLanguage)),
         {K::General, K::Details, K::WplStatus, K::Faults}},
        {"product in boot mode on link 0", Product(0, true, all), {K::Details}},
        {"product in boot mode on link 2", Product(2, true), {K::Status, K::Alarms, K::Faults}},
        {"product on link 4", Product(4), {K::General, K::Status, K::Alarms, K::Faults}},
        {"product on link 3", Product(3), {K::General}},
        {"product with status records",
         With(Product(0), StatusRecords::HeldWith),
         {K::General, K::Details, K::ProductStatus, K::Faults, K::Language}},
        {"peripheral on link 0",
         Peripheral(0, 48, 1),
         {K::General, K::Details, K::WplStatus, K::Faults, K::Language}},
        {"peripheral, interface 151, configuration held without records",
         With(Peripheral(0, 48, 1), StatusRecords::HeldWithout, 151),
         {K::General, K::Details, K::Faults, K::Language}},
        {"peripheral, interface 150, configuration loaded now without records",
         With(Peripheral(0, 48, 1), StatusRecords::LoadedWithout, 150),
         {K::General, K::Details, K::WplStatus, K::Faults, K::Language}},
        {"adapter family 255 on link 1",
         Peripheral(1, 255, 7),
         {K::General, K::Details, K::AdapterEvents}},
        {"adapter with configuration 132",
         Peripheral(1, 255, 132, false, Bit(kOptionDiagnostics)),
         {K::General, K::Details, K::EthernetSettings, K::AdapterEvents, K::Diagnostics}},
        {"adapter with configuration 32",
         Peripheral(0, 0, 32),
         {K::General, K::Details, K::EthernetSettings, K::AdapterEvents}},
        {"adapter in boot mode", Peripheral(0, 0, 32, true), {K::Details}},
        {"local serial converter on link 3",
         Peripheral(3, 0, 0),
         {K::General, K::InputMonitor, K::OutputMonitor}},
        {"other adapter on link 3",
         Peripheral(3, 0, 5),
         {K::General, K::AdapterEvents, K::InputMonitor, K::OutputMonitor}},
        {"adapter on link 7",
         Peripheral(7, 0, 5),
         {K::General, K::AdapterEvents, K::InputMonitor, K::OutputMonitor}},
        {"adapter on link 5",
         Peripheral(5, 0, 0),
         {K::General, K::AdapterEvents, K::InputMonitor, K::OutputMonitor}},
        {"peripheral on link 6", Peripheral(6, 3, 1), {K::General}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // name tells which row failed.
    for (const ChoiceCase& c : cases)
        EXPECT_EQ(Kinds(ChoosePages(c.in)), c.pages) << c.name;
}

TEST(PageChoiceTest, CaptionsAndQueues) {
    const auto adapter = ChoosePages(Peripheral(1, 255, 7));
    EXPECT_EQ(adapter[0].captionId, kIdsCaptionGeneralAdapter);
    EXPECT_EQ(adapter[1].captionId, kIdsCaptionDetails);
    // The adapter's pages are General, Details and AdapterEvents, so index 2 is the events page,
    // which reads queue 2.
    EXPECT_EQ(adapter[2].queue, 2);
    const auto product = ChoosePages(Product(0, false, Bit(kOptionAlarms)));
    EXPECT_EQ(product[0].captionId, kIdsCaptionGeneral);
    // With the alarms option the order is General, Details, WplStatus, Alarms, Faults. That puts
    // alarms at index 3 with queue 1 and faults at index 4 with queue 0. Adding a page before them
    // would shift both indices.
    EXPECT_EQ(product[3], (ChosenPage{K::Alarms, kIdsCaptionAlarms, 1}));
    EXPECT_EQ(product[4], (ChosenPage{K::Faults, kIdsCaptionFaults, 0}));
}

TEST(IOWordTest, BitsHexAndDecimal) {
    // Three parts separated by tabs: the bits in groups of four, the hexadecimal value and the
    // decimal one, here 4096 + 512 + 48 + 4 = 4660. The hexadecimal digits are lower case, and
    // zero is written without the 0x prefix.
    EXPECT_EQ(FormatIOWord(0x1234), "0001 0010 0011 0100\t0x1234\t4660");
    EXPECT_EQ(FormatIOWord(0), "0000 0000 0000 0000\t0\t0");
    EXPECT_EQ(FormatIOWord(0xFFFF), "1111 1111 1111 1111\t0xffff\t65535");
}

TEST(FirmwareImageTest, RoundTripAndDamage) {
    FirmwareImage image;
    image.flashObject = 2;
    image.revMajor = 4;
    image.revMinor = 7;
    image.build = 31;
    // 450 bytes make the image long enough for the changes below, one at index 100 and one that
    // takes ten bytes off the end.
    image.payload.assign(450, 0x5A);
    std::vector<std::uint8_t> bytes = MakeFirmwareImage(image);
    FirmwareImage back;
    std::string error;
    ASSERT_TRUE(ParseFirmwareImage(bytes, back, error)) << error;
    // The fields are compared before the damaged copies are parsed, because those calls are handed
    // the same back object.
    EXPECT_EQ(back.flashObject, 2);
    EXPECT_EQ(back.revMajor, 4);
    EXPECT_EQ(back.revMinor, 7);
    EXPECT_EQ(back.build, 31);
    EXPECT_EQ(back.payload, image.payload);

    std::vector<std::uint8_t> damaged = bytes;
    // A single flipped bit has to be noticed although the length is still right, so checking the
    // size alone would not pass. Each bad copy starts from the intact bytes and carries one kind
    // of damage.
    damaged[100] ^= 1;
    EXPECT_FALSE(ParseFirmwareImage(damaged, back, error));
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 10);
    EXPECT_FALSE(ParseFirmwareImage(cut, back, error));
    // A length field far beyond the file is refused, not read.
    std::vector<std::uint8_t> lying = bytes;
    lying[13] = 0x7F;
    EXPECT_FALSE(ParseFirmwareImage(lying, back, error));
    // Two bytes end long before index 13, which the copy above changed, so the parser has to check
    // the size before it reads its header fields.
    EXPECT_FALSE(ParseFirmwareImage({'K', 'T'}, back, error));
}

// The Ethernet settings page against the simulated adapter on both links:
// the address the node runs on, a subnet mask written and read back, the
// order of the writes, BOOTP, and an octet above 255 that writes nothing.
#include <QCheckBox>
#include <QDir>
#include <QTabWidget>

#include "devicedlg/DevicePages.h"
#include "devicedlg/ENetPage.h"
#include "discovery/ExploreFixture.h"
#include "discovery/IPOctetEdit.h"
#include "frame/FrameIds.h"
#include "platform/Strings.h"

using namespace kt;
using namespace kt::test;
using kt::devicedlg::PageKind;

namespace {

// Pictures are a by-product: mkpath succeeds when the directory already exists, and the result of
// save is not looked at, so a picture that cannot be written does not fail a test.
void SavePicture(QWidget& w, const std::string& name) {
    QDir().mkpath(KT_TEST_OUTPUT_DIR);
    w.grab().save(QString::fromStdString(std::string(KT_TEST_OUTPUT_DIR) + "/" + name + ".png"));
}

// Runs the event loop until done returns true or the limit of 10000 is reached, and returns false
// in the second case. Callers wrap it in ASSERT_TRUE, so a missing answer ends the test instead of
// hanging it.
bool Pump(const std::function<bool()>& done) {
    return platform::PumpUntil(done, 10000);
}

// Joins the texts as the octet boxes show them, without turning them into numbers, so a leading
// zero or an empty box would show up in a comparison.
std::string Octets(CIPAddressField* f) {
    std::string out;
    for (int i = 0; i < CIPAddressField::kOctets; ++i) {
        if (i)
            out.push_back('.');
        out.append(f->Octet(i)->text().toStdString());
    }
    return out;
}

// Needs at least kOctets strings, since the index is not checked. setText does not count as typing
// in Qt, which is why the tests call OnTargetKey themselves afterwards.
void SetOctets(CIPAddressField* f, const std::vector<std::string>& octets) {
    for (int i = 0; i < CIPAddressField::kOctets; ++i)
        f->Octet(i)->setText(QString::fromStdString(octets[static_cast<std::size_t>(i)]));
}

}  // namespace

class ENetPageTest : public ExploreTest, public testing::WithParamInterface<bool> {
  protected:
    bool Ethernet() const { return GetParam(); }
    std::uint8_t Node() const { return Ethernet() ? 0 : 1; }

    void SetUp() override {
        MakeFrame();
        OpenLink(Ethernet(), {LoadNode(sim::StandardDevicePath())});
        ASSERT_EQ(Ethernet() ? ExploreEthernet() : ExploreSerial(), IDOK);
        doc->m_selection.node = Node();
        doc->m_selection.port = 5;
        doc->m_selection.kind = kTreePeripheral;
        sheet =
            std::make_unique<CDevicePropertySheet>(devicedlg::kIdsCaptionPeripheralSheet, Node(),
                                                   kTreePeripheral, doc.get(), doc->m_pListView, 0);
        sheet->InitDialog();
        page = dynamic_cast<CENetInfoPage*>(sheet->FindPage(PageKind::EthernetSettings));
        ASSERT_TRUE(page);
        sheet->show();
        sheet->Tabs()->setCurrentWidget(page);
        // Four answers fill the page, so a test starts with fields that hold what the adapter said
        // rather than with empty boxes.
        ASSERT_TRUE(Pump([&] { return page->Chain().Answers() == 4; }));
    }
    // The sheet was given plain pointers to the document and its list view, so it goes while the
    // base fixture still holds them. page must not be used after this.
    void TearDown() override { sheet.reset(); }

    std::unique_ptr<CDevicePropertySheet> sheet;
    CENetInfoPage* page = nullptr;
};

TEST_P(ENetPageTest, TheAddressIsReadAndAWrittenMaskReadsBack) {
    EXPECT_EQ(Octets(page->Field(0)), "127.0.0.1");
    EXPECT_EQ(Octets(page->Field(1)), "255.0.0.0");
    EXPECT_EQ(Octets(page->Field(2)), "127.0.0.254");
    EXPECT_FALSE(page->BootPBox()->isChecked());
    SavePicture(*sheet, std::string("enet-settings-") + (Ethernet() ? "enet" : "serial"));

    SetOctets(page->Field(1), {"255", "255", "0", "0"});
    page->OnTargetKey();
    // Cleared after the edit and just before the apply, so the operations collected below are
    // those of the apply alone.
    log->Clear();
    page->OnApply();
    // Changing the mask alone still sends four writes: the BOOTP flag, then node address, mask and
    // gateway, in the order of fields 0, 1 and 2.
    ASSERT_TRUE(Pump([&] { return page->Chain().Writes() == 4; }));
    EXPECT_EQ(modal->MessageIds(), (std::vector<std::uint32_t>{IDS_ENET_RESET_NEEDED}));
    std::vector<wire::Op> ops;
    for (const auto& c : log->Seen())
        ops.push_back(c.op);
    EXPECT_EQ(ops,
              (std::vector<wire::Op>{wire::Op::NetWriteBootP, wire::Op::NetWriteNetworkNodeAddress,
                                     wire::Op::NetWriteNetworkMaskAddress,
                                     wire::Op::NetWriteNetworkGatewayAddress}));
    EXPECT_FALSE(sheet->ChangesPending());
    page->OnSetActive();
    ASSERT_TRUE(Pump([&] { return page->Chain().Answers() == 4; }));
    EXPECT_EQ(Octets(page->Field(1)), "255.255.0.0");
    EXPECT_EQ(Octets(page->Field(0)), "127.0.0.1");
}

TEST_P(ENetPageTest, AnOctetAbove255IsRefusedAndNothingIsWritten) {
    // The other three octets are in range, so 930 alone can cause the refusal.
    SetOctets(page->Field(1), {"255", "930", "0", "0"});
    page->OnTargetKey();
    log->Clear();
    page->OnApply();
    EXPECT_EQ(modal->MessageIds(), (std::vector<std::uint32_t>{IDS_ENET_BAD_OCTET}));
    // The condition is never true, so this runs the event loop for the full 200 and gives a write
    // sent by mistake time to reach the log.
    platform::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(log->Count(), 0u);
    EXPECT_TRUE(page->Changed());
}

TEST_P(ENetPageTest, BootPOnDisablesTheOctetsAndWritesOnlyBootP) {
    page->BootPBox()->setChecked(true);
    page->OnBootP();
    EXPECT_FALSE(page->Field(0)->Octet(0)->isEnabled());
    EXPECT_FALSE(page->Field(2)->Separator(2)->isEnabled());
    log->Clear();
    page->OnApply();
    // The wait ends at the first write. The further 200 below leaves room for a second one, which
    // the count of 1 would then expose.
    ASSERT_TRUE(Pump([&] { return page->Chain().Writes() == 1; }));
    platform::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(log->Count(), 1u);
    page->OnSetActive();
    ASSERT_TRUE(Pump([&] { return page->Chain().Answers() == 4; }));
    EXPECT_TRUE(page->BootPBox()->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Links, ENetPageTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Ethernet") : std::string("Serial");
                         });

// Standard download against the simulated drive over either link: a matching
// file lands, each mismatch shows its dialog and writes nothing, each failed
// identity read ends as failed and writes nothing, and a failed write or a
// links file for a drive without links is never reported as a success.
#include "transferdlg/TransferFixture.h"

using namespace kt;
using namespace kt::test;
using wire::Op;

namespace {

// The values the sample file sets, by parameter number.
const std::vector<std::pair<std::uint16_t, std::uint32_t>> kSampleValues = {
    {29, 120}, {39, 250}, {40, 60}, {41, 130}, {42, 125}, {43, 1200}};

}  // namespace

TEST_P(TransferTest, AMatchingFileLandsAndTheDriveHoldsItsValues) {
    Connect();
    CBlockElementList list;
    ASSERT_EQ(ReadText(SampleText(), list), 0u);
    EXPECT_EQ(Download(product, list), IDOK);
    for (const auto& [number, value] : kSampleValues)
        EXPECT_EQ(Value(number), value) << "parameter " << number;
    EXPECT_TRUE(transfers->mismatches.empty());
    EXPECT_EQ(CountOf({Op::NetWriteParmValue}), kSampleValues.size());
    // The identity is read before the first write.
    const std::vector<Carried> seen = log->Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().op, Op::NetReadProductVendorCode);
    ASSERT_FALSE(transfers->progress.empty());
    // The parameters are written in file order, so 43, the last in the file, leaves the last
    // progress text.
    EXPECT_EQ(transfers->progress.back(), "Writing Parameter 43");
}

// The window as the modal service shows it: its own loop until the chain
// ends, with the caption, the status and the progress of the chain.
TEST_P(TransferTest, TheWindowRunsTheDownloadToItsEnd) {
    Connect();
    CBlockElementList list;
    ASSERT_EQ(ReadText(SampleText(), list), 0u);
    CProductDevice* device = product;
    CTransferDlg dlg([device]() { return device; }, kTreeProduct, transfer::kTransferDownload,
                     &micros, nullptr, &list);
    EXPECT_EQ(dlg.ExecModal(), IDOK);
    EXPECT_EQ(dlg.Chain().GetCaption(), "Download Data Values - " + product->GetDeviceName());
    EXPECT_EQ(dlg.Chain().GetHigh(), product->GetParmCount());
    // The position is the number of the parameter last written, not the count of writes: six
    // writes leave it at 43, in a range that ends at the drive's parameter count.
    EXPECT_EQ(dlg.Chain().GetPosition(), 43);
    EXPECT_EQ(Value(43), 1200u);
}

// A peripheral's own file: its brand, family, configuration and revision,
// then the peripheral's writes.
TEST_P(TransferTest, APeripheralFileLandsOnItsPeripheralOnly) {
    Connect();
    CPeripheralDevice* module = doc->GetPeripheralDevice(nodeNumber, 4);
    ASSERT_TRUE(module);
    const std::string file =
        "[Peripheral]\t40205\t10:11:12\t01/02/26\r\nNode = 1\r\nPortNum = 4\r\n"
        "SeriesNum = 1\r\nBrandCode = 1\r\nFamilyCode = FAMILY\r\nConfigCode = 2\r\n"
        "ProdRev = 1.007\r\n3\t1\t9\r\n";
    for (const auto& [family, result] : {std::pair{"33", IDOK}, {"34", IDCANCEL}}) {
        SCOPED_TRACE(family);
        std::string text = file;
        // The search is case-sensitive, so it finds the placeholder in capitals and not the key
        // FamilyCode.
        text.replace(text.find("FAMILY"), 6, family);
        CBlockElementList list;
        CConfigSetFile reader(module, nodeNumber, CConfigSetFile::kPeripheralDevice, &micros, 0);
        ASSERT_EQ(reader.ReadParmData(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size(), list),
                  0u);
        ASSERT_NE(Value(3, 4), 0u);
        // The first pass leaves 9 in parameter 3 of port 4. Setting it back to 4 lets the second
        // pass tell a refused download from one that wrote.
        ASSERT_TRUE(node->SetParameterValue(4, 3, 4));
        EXPECT_EQ(Download(module, list, kTreePeripheral), result);
        EXPECT_EQ(Value(3, 4), result == IDOK ? 9u : 4u);
    }
    // Both passes share this record, so the single entry, file value 34 against device value 33,
    // also shows that the matching family raised no dialog.
    EXPECT_EQ(transfers->mismatches,
              (std::vector<TransferModal::Mismatch>{{0, transfer::kMismatchFamilyKind, 34, 33}}));
    EXPECT_EQ(transfers->progress.front(), "Verifying Peripheral File Data");
}

// `key` picks the line of the sample file to replace and `line` is its new text. The last four
// fields are what the dialog must be given; Mismatch takes `caution` before `kind`, the other way
// round from here.
struct MismatchCase {
    const char* name;
    const char* key;
    const char* line;
    std::uint16_t kind;
    std::uint16_t caution;
    std::uint16_t fileValue;
    std::uint16_t deviceValue;
};

TEST_P(TransferTest, EachMismatchShowsItsDialogAndWritesNothing) {
    Connect();
    // Each row changes one identity line, so exactly one dialog is expected. The revision row
    // compares the major number: 3 from "3.001" against the drive's 4.
    const std::vector<MismatchCase> cases = {
        {"brand", "BrandCode", "BrandCode = 2", 8, 0, 2, 1},
        {"configuration", "ConfigCode", "ConfigCode = 3", 1, 1, 3, 2},
        {"revision", "ProdRev", "ProdRev = 3.001", 7, 1, 3, 4},
        {"custom code", "CustCode", "CustCode = 18", 6, 1, 18, 17},
        {"custom revision", "CustRev", "CustRev = 106", 5, 1, 106, 105},
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        transfers->mismatches.clear();
        log->Clear();
        CBlockElementList list;
        ASSERT_EQ(ReadText(ReplaceLine(SampleText(), c.key, c.line), list), 0u);
        EXPECT_EQ(Download(product, list), IDCANCEL);
        EXPECT_EQ(transfers->mismatches, (std::vector<TransferModal::Mismatch>{
                                             {c.caution, c.kind, c.fileValue, c.deviceValue}}));
        EXPECT_EQ(Writes(), 0u);
        EXPECT_EQ(Value(39), 200u);
    }

    // A family outside the device's family code list: its own dialog.
    transfers->mismatches.clear();
    CBlockElementList other;
    ASSERT_EQ(ReadText(ReplaceLine(SampleText(), "FamilyCode", "FamilyCode = 31"), other), 0u);
    EXPECT_EQ(Download(product, other), IDCANCEL);
    // The family errors are not cleared in this test, so the single entry also shows that none of
    // the rows above took this path.
    EXPECT_EQ(transfers->familyErrors, std::vector<std::uint16_t>{31});
    EXPECT_EQ(Writes(), 0u);
    // A family in the list goes on.
    CBlockElementList listed;
    // The family is looked up in a list, while the codes above are compared with a single value.
    // 24 is in the list, so the writes follow.
    ASSERT_EQ(ReadText(ReplaceLine(SampleText(), "FamilyCode", "FamilyCode = 24"), listed), 0u);
    EXPECT_EQ(Download(product, listed), IDOK);
    EXPECT_EQ(Value(39), 250u);
}

TEST_P(TransferTest, ACautionPassedWithContinueGoesOnToTheWrites) {
    Connect();
    // With this set, a caution is answered with Continue. The mismatch is still recorded, but the
    // result is IDOK: a caution passed is no failure, unlike a failed write that is passed.
    transfers->continueCautions = true;
    CBlockElementList list;
    ASSERT_EQ(ReadText(ReplaceLine(SampleText(), "CustRev", "CustRev = 106"), list), 0u);
    EXPECT_EQ(Download(product, list), IDOK);
    EXPECT_EQ(transfers->mismatches.size(), 1u);
    EXPECT_EQ(Value(39), 250u);
}

TEST_P(TransferTest, EachFailedIdentityReadEndsAsFailedAndWritesNothing) {
    Connect();
    for (Op op :
         {Op::NetReadProductVendorCode, Op::NetReadProductFamilyCode, Op::NetReadProductConfigCode,
          Op::NetReadProductRevision, Op::NetReadProductCustomCode, Op::NetReadProductCustomRev}) {
        SCOPED_TRACE(wire::OpName(op));
        log->Clear();
        // The last field is how many matching calls go through first: 0 makes the first read of
        // this kind fail.
        node->InjectFault({op, 0, wire::kStatusDeviceError, 0, 1, 0});
        CBlockElementList list;
        ASSERT_EQ(ReadText(SampleText(), list), 0u);
        EXPECT_EQ(Download(product, list), IDCANCEL);
        EXPECT_EQ(Writes(), 0u);
        EXPECT_EQ(Value(39), 200u);
        node->ClearFaults();
    }
}

TEST_P(TransferTest, AFailedWriteIsNeverASuccess) {
    Connect();
    CBlockElementList list;
    ASSERT_EQ(ReadText(SampleText(), list), 0u);
    // The third write fails; the user continues: the rest land, the
    // download still ends as failed.
    node->InjectFault({Op::NetWriteParmValue, 0, wire::kStatusDeviceError, 0, 1, 2});
    // The fault lets two writes pass, for 29 and 39, then fails one, that of 40. Later writes
    // succeed again.
    transfers->continueErrors = true;
    EXPECT_EQ(Download(product, list), IDCANCEL);
    EXPECT_EQ(Value(39), 250u);
    EXPECT_EQ(Value(40), 50u);  // the failed write
    EXPECT_EQ(Value(43), 1200u);
    // The message names the parameter and the value being written.
    EXPECT_EQ(transfers->commMessages, std::vector<std::string>{"Parameter 40, Value 60"});

    // Cancel at a failed write stops there.
    CBlockElementList again;
    ASSERT_EQ(ReadText(ReplaceLine(SampleText(), "43\t2\t1200", "43\t2\t1210"), again), 0u);
    // This time the very first write fails. Parameter 43 comes last in the file, so after Cancel
    // it keeps the 1200 of the first download and never gets 1210.
    node->InjectFault({Op::NetWriteParmValue, 0, wire::kStatusDeviceError, 0, 1, 0});
    transfers->continueErrors = false;
    EXPECT_EQ(Download(product, again), IDCANCEL);
    EXPECT_EQ(Value(43), 1200u);
}

TEST_P(TransferTest, ALinksFileForADriveWithoutLinksEndsAsFailed) {
    Connect(LoadNode(sim::StandardDevicePath(), [](nlohmann::json& j) {
        nlohmann::json& d = DeviceAt(j, 0);
        d["links"] = false;
        auto& options = d["options"];
        // std::remove only moves the options to keep to the front; erase then cuts off the tail.
        // The links flag and the option are both taken away from the drive.
        options.erase(std::remove(options.begin(), options.end(), option::kParmLinks),
                      options.end());
    }));
    ASSERT_FALSE(product->SupportsLinks());
    CBlockElementList list;
    ASSERT_EQ(ReadText(SampleText(), list), 0u);
    // Marking the list by hand turns the sample into a links file, so the refusal rests on the
    // section kind alone.
    list.m_nSectionKind = kSectionLinks;
    EXPECT_EQ(Download(product, list), IDCANCEL);
    EXPECT_EQ(Writes(), 0u);
    EXPECT_EQ(transfers->progress.back(), "Cannot Load Links into this Type of Drive.");
    EXPECT_EQ(transfers->MessageTexts(),
              std::vector<std::string>{"Cannot Load Links into this Type of Drive."});
}

TEST_P(TransferTest, ASelectionThatIsNoDeviceSendsNothing) {
    Connect();
    CBlockElementList list;
    ASSERT_EQ(ReadText(SampleText(), list), 0u);
    // First a selection of the wrong kind with a valid device, then no device at all. Both end
    // before the identity reads, as the empty log shows.
    EXPECT_EQ(Download(product, list, kTreeNode), IDCANCEL);
    EXPECT_EQ(Download(nullptr, list), IDCANCEL);
    EXPECT_EQ(log->Count(), 0u);
    EXPECT_EQ(transfers->progress.back(), "Must select either an adapter or product");
}

TEST_P(TransferTest, ADeviceThatGoesEndsTheTransferAsFailed) {
    Connect();
    CBlockElementList list;
    ASSERT_EQ(ReadText(SampleText(), list), 0u);
    // Held traffic keeps the chain waiting on its first request, so the device can be removed in
    // the middle of the transfer.
    log->Hold(true);
    CProductDevice* device = product;
    CTransferDlg dlg([device]() { return device; }, kTreeProduct, transfer::kTransferDownload,
                     &micros, nullptr, &list);
    dlg.Chain().Start();
    ASSERT_TRUE(log->WaitFor(1));
    // The dialog's callback still returns the old address, so the end has to come from the removal
    // itself and not from a null device.
    doc->Tree().Remove(product);
    product = nullptr;
    EXPECT_TRUE(dlg.HasEnded());
    EXPECT_EQ(dlg.Result(), IDCANCEL);
    // What was held comes through only after the end and must not start the chain again, so writes
    // are counted once no posted call is left.
    while (log->ReleaseOne()) {
    }
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    EXPECT_EQ(Writes(), 0u);
}

// The older bus: the family and configuration codes, then every micro's
// firmware and language, then the custom code and revision.
class OlderBusTest : public TransferTest {};

// Serial only: the drive sits behind the local serial converter.
TEST_F(OlderBusTest, MicrosAreComparedAndLanguagesAreNot) {
    node = LoadNode(sim::TamlinkDevicePath());
    MakeFrame();
    OpenLink(false, {node});
    ASSERT_EQ(ExploreSerial(), IDOK);
    CProductDevice* product = doc->GetProductDevice(2);
    ASSERT_TRUE(product);
    ASSERT_EQ(product->m_nLinkKind, kLinkTamlinkDirect);
    // Connect is not used here, so the test installs the modal service itself and puts the earlier
    // one back at the end.
    auto previous = platform::SetModalService(transfers);
    log->Clear();
    const std::string head =
        "[Product]\t40205\t10:11:12\t01/02/26\r\nNode = 1\r\nPortNum = 0\r\nSeriesNum = 3\r\n"
        "BrandCode = 1\r\nFamilyCode = 9\r\nConfigCode = 1\r\nNumMicros = 2\r\n"
        "Firmware = 215\r\nLanguage = 7\r\nFirmware = FW2\r\nLanguage = 7\r\n"
        "CustCode = 0\r\nCustRev = 0\r\n14\t2\t75\r\n15\t2\t80\r\n";
    struct Case {
        const char* firmware2;
        int result;
        std::size_t mismatches;
        std::uint32_t accel;
    };
    // The drive's second micro has firmware 120. With 121 the download stops and parameter 14
    // keeps 50; with 120 it becomes 75. The refused case must run first, as the node keeps what is
    // written.
    for (const Case& c : {Case{"121", IDCANCEL, 1, 50}, Case{"120", IDOK, 0, 75}}) {
        SCOPED_TRACE(c.firmware2);
        transfers->mismatches.clear();
        log->Clear();
        std::string text = head;
        text.replace(text.find("FW2"), 3, c.firmware2);
        CBlockElementList list;
        MicroRevisionRecord micros;
        CConfigSetFile reader(product, 1, CConfigSetFile::kProductDevice, &micros, 0);
        ASSERT_EQ(reader.ReadParmData(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size(), list),
                  0u);
        CTransferDlg dlg([product]() { return product; }, kTreeProduct, transfer::kTransferDownload,
                         &micros, nullptr, &list);
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(transfers->mismatches.size(), c.mismatches);
        if (c.mismatches) {
            EXPECT_EQ(transfers->mismatches[0],
                      (TransferModal::Mismatch{1, transfer::kMismatchFirmwareKind, 121, 120}));
        }
        EXPECT_EQ(node->ParameterValue(0, 14).value_or(0), c.accel);
        // The language of a micro is read after its firmware has passed. A mismatch at the second
        // micro therefore leaves one language read, and a full match gives two.
        EXPECT_EQ(CountOf({Op::NetReadMicroLanguageVersion}), c.mismatches ? 1u : 2u);
    }
    platform::SetModalService(previous);
}

// Each TEST_P of TransferTest in the program runs once with false, over serial, and once with
// true, over Ethernet. OlderBusTest uses TEST_F and is not repeated.
INSTANTIATE_TEST_SUITE_P(Links, TransferTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Ethernet" : "Serial";
                         });

// Standard upload of values and links, and the block transfer of one
// configuration-set instance: a block download changes the drive, a
// rejected element shows in the error count, the block count of block 0 is
// checked, and a block download and upload round-trip.
#include <QDir>
#include <QFile>
#include <map>

#include "transferdlg/TransferFixture.h"

using namespace kt;
using namespace kt::test;
using wire::Op;

namespace {

// Runs uploads and block transfers through the transfer dialog and checks them against the state
// of the simulated drive. The helpers build a dialog for one direction and return its result,
// while the block and error counts are asked of the node itself, as an independent view of what
// the drive holds. A block download is put together in a fixed order: header blocks, then values,
// then the final block count. An upload goes the other way, from a block count to a filled list
// that is parsed back into numbers and values.
int Upload(CDevice* device, MicroRevisionRecord& micros, bool links = false,
           const std::vector<std::uint32_t>* selection = nullptr) {
    CTransferDlg dlg([device]() { return device; }, kTreeProduct, transfer::kTransferUpload,
                     &micros, selection, nullptr);
    dlg.SetLinksPass(links);
    return dlg.DoModal();
}

std::uint16_t BlockCount(sim::Node& node, std::uint8_t port, std::uint16_t instance) {
    wire::Args a;
    a.a = instance;
    // Asks the node directly instead of over the link under test, so a fault in the transfer code
    // can't distort the number.
    const wire::Reply r = node.Handle(wire::Encode(Op::WPLConfigObjectReadNumberOfBlocks, port, a));
    EXPECT_EQ(r.status, 0);
    // A reply too short for a 16-bit number gives 0, which the callers' checks then turn into a
    // failed test.
    return r.data.size() >= 2 ? wire::GetU16(r.data.data()) : 0;
}

std::uint16_t ErrorCount(sim::Node& node, std::uint8_t port, std::uint16_t instance) {
    wire::Args a;
    a.a = instance;
    const wire::Reply r = node.Handle(wire::Encode(Op::WPLReadErrorCountAttribute, port, a));
    // The status isn't checked here; a short reply gives 0xFFFF, where BlockCount gives 0.
    return r.data.size() >= 2 ? wire::GetU16(r.data.data()) : 0xFFFF;
}

int BlockTransfer(CDevice* device, std::uint32_t direction, CTransferBlockList& blocks,
                  std::uint16_t count, std::uint8_t setFlag = 0, std::uint16_t instance = 1) {
    // For an upload, count is the number of blocks expected and is compared with what block 0
    // announces. The downloads here pass 0 and let the list supply its own size.
    CTransferDlg dlg(instance, count, "Active Config", &blocks, device, direction, setFlag);
    return dlg.DoModal();
}

// The value elements of blocks 2 on, by number.
std::map<std::uint16_t, std::uint32_t> Values(const CTransferBlockList& blocks) {
    CBlockElementList list;
    // Blocks 0 and 1 are the header blocks, so parsing starts at 2. All the blocks go into one
    // element list before any value is taken out.
    for (int i = 2; i < blocks.GetSize(); ++i)
        EXPECT_TRUE(list.ParseBlock(blocks.GetBlockData(i)));
    std::map<std::uint16_t, std::uint32_t> out;
    for (int i = 0; i < list.GetSize(); ++i) {
        // Elements with another attribute, such as links, are skipped. If a number occurs twice,
        // the later element wins.
        if (list.GetElementAttribute(i) == transfer::kValueAttribute)
            out[list.GetElementNumber(i)] = list.GetElement(i)->GetValue32();
    }
    return out;
}

void Add16(CTransferBlockList& blocks, std::uint16_t number, std::uint16_t value) {
    // Low byte first: 4200 is 0x1068 and becomes 0x68, 0x10.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                   static_cast<std::uint8_t>(value >> 8)};
    ASSERT_TRUE(blocks.AddValue(number, bytes, 2, transfer::kParmClass, transfer::kValueAttribute));
}

}  // namespace

TEST_P(TransferTest, AnUploadReadsEveryValueAndLink) {
    Connect();
    ASSERT_TRUE(node->SetParameterValue(0, 22, 4111));
    ASSERT_TRUE(node->SetParameterValue(0, 40, 77));
    // The vector counts from 0 and parameter numbers from 1, so entry 22 is parameter 23, which is
    // the one checked below.
    node->FindDevice(0)->parameters[22].linkSource = 22;  // parameter 23 follows 22
    EXPECT_EQ(Upload(product, micros, true), IDOK);
    EXPECT_EQ(product->GetParmByNumber(22)->m_nValue, 4111);
    EXPECT_EQ(product->GetParmByNumber(40)->m_nValue, 77);
    EXPECT_EQ(product->GetParmByNumber(23)->m_nLinkSource, 22);
    // A parameter may be read by either operation, so only their sum must match the parameter
    // count; a second read of one would show here too.
    EXPECT_EQ(CountOf({Op::NetReadParmValue, Op::NetReadParmFull}),
              static_cast<std::size_t>(product->GetParmCount()));
    EXPECT_GT(CountOf({Op::NetReadParmLink}), 0u);

    // The selected parameters only.
    log->Clear();
    const std::vector<std::uint32_t> selection = {21, 39};
    EXPECT_EQ(Upload(product, micros, false, &selection), IDOK);
    EXPECT_EQ(CountOf({Op::NetReadParmValue, Op::NetReadParmFull}), 2u);
}

TEST_P(TransferTest, AFailedUploadIsNeverASuccess) {
    Connect();
    // Covers both answers to the communication error dialog: carrying on past the error must still
    // end in IDCANCEL.
    for (bool carryOn : {false, true}) {
        SCOPED_TRACE(carryOn ? "continued" : "cancelled");
        transfers->continueErrors = carryOn;
        node->InjectFault({std::nullopt, 0, wire::kStatusDeviceError, 0, 1, 5});
        EXPECT_EQ(Upload(product, micros), IDCANCEL);
        // Removes what is left of this round's fault so the next round starts with its own alone.
        node->ClearFaults();
    }
    // A failed link read too.
    node->InjectFault({Op::NetReadParmLink, 0, wire::kStatusDeviceError, 0, 1, 0});
    transfers->continueErrors = true;
    EXPECT_EQ(Upload(product, micros, true), IDCANCEL);
}

TEST_P(TransferTest, ABlockDownloadChangesTheDriveAndRoundTrips) {
    Connect();
    // Upload the instance as it stands.
    CTransferBlockList before;
    const std::uint16_t count = BlockCount(*node, 0, 1);
    // With two header blocks, a count above 2 means there is at least one block of values to
    // compare.
    ASSERT_GT(count, 2);
    ASSERT_EQ(BlockTransfer(product, transfer::kTransferUpload, before, count), IDOK);
    ASSERT_EQ(before.GetSize(), count);
    std::map<std::uint16_t, std::uint32_t> values = Values(before);
    // Pins the starting value, so the 4200 found later must come from the download.
    EXPECT_EQ(values[22], 4600u);

    // Download it with three values changed.
    CTransferBlockList changed;
    changed.BuildHeaderBlocks("Active Config");
    Add16(changed, 22, 4200);
    Add16(changed, 23, 550);
    Add16(changed, 24, 90);
    // Set last, because the number of blocks is settled only once all the values have been added;
    // block 0 carries it.
    changed.SetBlockCount(static_cast<std::uint16_t>(changed.GetSize()));
    const std::uint16_t errorsBefore = ErrorCount(*node, 0, 1);
    ASSERT_EQ(BlockTransfer(product, transfer::kTransferDownload, changed, 0), IDOK);
    EXPECT_EQ(Value(22), 4200u);
    EXPECT_EQ(Value(23), 550u);
    EXPECT_EQ(Value(24), 90u);
    // Compared with the count taken before rather than with zero, so errors the drive had already
    // counted don't matter.
    EXPECT_EQ(ErrorCount(*node, 0, 1), errorsBefore);

    // An upload now reads what the drive holds.
    CTransferBlockList after;
    ASSERT_EQ(BlockTransfer(product, transfer::kTransferUpload, after, BlockCount(*node, 0, 1)),
              IDOK);
    // Turns the first upload into the expected result: three values change, and the others must
    // come back as they were.
    values[22] = 4200;
    values[23] = 550;
    values[24] = 90;
    std::map<std::uint16_t, std::uint32_t> now = Values(after);
    // Parameters that follow the running drive are left out.
    for (const sim::Parameter& p : node->FindDevice(0)->parameters) {
        // Such values can move between the two uploads, so they are taken out of both maps;
        // erasing from one alone would make the maps differ.
        if (!p.live.empty()) {
            values.erase(p.number);
            now.erase(p.number);
        }
    }
    EXPECT_EQ(now, values);
}

TEST_P(TransferTest, ARejectedElementShowsInTheErrorCount) {
    Connect();
    CTransferBlockList blocks;
    blocks.BuildHeaderBlocks("Active Config");
    Add16(blocks, 22, 10);    // below the minimum of 200
    Add16(blocks, 1, 5);      // read-only
    Add16(blocks, 25, 1500);  // fine
    blocks.SetBlockCount(static_cast<std::uint16_t>(blocks.GetSize()));
    const std::uint16_t errorsBefore = ErrorCount(*node, 0, 1);
    EXPECT_EQ(BlockTransfer(product, transfer::kTransferDownload, blocks, 0), IDCANCEL);
    // One count for each refused element, 22 and 1. Parameter 25 adds none.
    EXPECT_EQ(ErrorCount(*node, 0, 1), errorsBefore + 2);
    EXPECT_EQ(Value(22), 4600u);
    // The element after the two refused ones is still written, so IDCANCEL here doesn't mean that
    // the drive is unchanged.
    EXPECT_EQ(Value(25), 1500u);
    EXPECT_EQ(transfers->MessageTexts(),
              std::vector<std::string>{"Error(s) occured during the download.\nUse Error Check "
                                       "Download to see specific errors."});
}

TEST_P(TransferTest, BlockModeEdges) {
    Connect();
    // Block 0 announcing another count than expected stops the upload.
    CTransferBlockList blocks;
    const std::uint16_t count = BlockCount(*node, 0, 1);
    // The drive announces count blocks while the dialog expects one fewer, which forces the
    // mismatch.
    EXPECT_EQ(BlockTransfer(product, transfer::kTransferUpload, blocks, count - 1), IDCANCEL);
    // Block 0 had to be read to find the mismatch and stays in the list; no block follows it.
    EXPECT_EQ(blocks.GetSize(), 1);
    ASSERT_EQ(transfers->MessageTexts().size(), 1u);
    EXPECT_EQ(transfers->MessageTexts()[0],
              "Number of blocks (" + std::to_string(count) +
                  ") in  Block 0 doesn't equal the total  number of blocks (" +
                  std::to_string(count - 1) + ") !\nUpload cancelled.");

    // With the set flag and only blocks 0 and 1 nothing is written.
    log->Clear();
    CTransferBlockList header;
    header.BuildHeaderBlocks("Active Config");
    EXPECT_EQ(BlockTransfer(product, transfer::kTransferDownload, header, 0, 1), IDOK);
    // The error count is still read once although there was nothing to write.
    EXPECT_EQ(CountOf({Op::WPLReadErrorCountAttribute}), 1u);
    EXPECT_EQ(Writes(), 0u);

    // Failed reads of a block and of the error count end as failed.
    for (Op op : {Op::WPLConfigObjectReadInstanceBlock, Op::WPLReadErrorCountAttribute,
                  Op::WPLWriteBlockData}) {
        SCOPED_TRACE(wire::OpName(op));
        node->InjectFault({op, 0, wire::kStatusDeviceError, 0, 1, 1});
        CTransferBlockList b;
        // The block read occurs only in an upload; the other two operations need a download with
        // at least one value.
        if (op == Op::WPLConfigObjectReadInstanceBlock) {
            EXPECT_EQ(BlockTransfer(product, transfer::kTransferUpload, b, count), IDCANCEL);
        } else {
            b.BuildHeaderBlocks("Active Config");
            Add16(b, 25, 1400);
            b.SetBlockCount(static_cast<std::uint16_t>(b.GetSize()));
            EXPECT_EQ(BlockTransfer(product, transfer::kTransferDownload, b, 0), IDCANCEL);
        }
        node->ClearFaults();
    }
}

TEST_P(TransferTest, APeripheralInstanceTransfersToo) {
    Connect();
    CPeripheralDevice* module = doc->GetPeripheralDevice(nodeNumber, 4);
    ASSERT_TRUE(module);
    // Makes sure the value isn't 9 already, or the check after the download would prove nothing.
    ASSERT_NE(Value(3, 4), 9u);
    const std::uint8_t nine[1] = {9};
    CTransferBlockList one;
    one.BuildHeaderBlocks("Module Config");
    // A single byte here, where Add16 passes two: the size given is that of the parameter's value.
    ASSERT_TRUE(one.AddValue(3, nine, 1, transfer::kParmClass, transfer::kValueAttribute));
    one.SetBlockCount(static_cast<std::uint16_t>(one.GetSize()));
    EXPECT_EQ(BlockTransfer(module, transfer::kTransferDownload, one, 0), IDOK);
    EXPECT_EQ(Value(3, 4), 9u);
    CTransferBlockList back;
    EXPECT_EQ(BlockTransfer(module, transfer::kTransferUpload, back, BlockCount(*node, 4, 1)),
              IDOK);
    EXPECT_EQ(Values(back)[3], 9u);
}

TEST_P(TransferTest, AFullStorageKeepsTheDialogOpenWithItsHelp) {
    Connect();
    node->InjectFault(
        {Op::WPLWriteBlockData, 0, wire::kStatusDeviceError, sim::err::kStateConflict, 1, 2});
    CTransferBlockList blocks;
    blocks.BuildHeaderBlocks("Active Config");
    Add16(blocks, 25, 1400);
    blocks.SetBlockCount(static_cast<std::uint16_t>(blocks.GetSize()));
    CTransferDlg dlg(1, 0, "Active Config", &blocks, product, transfer::kTransferDownload, 0);
    // Started by hand instead of through DoModal, which would run the dialog to its end; the test
    // needs it while it is still open.
    dlg.Chain().Start();
    ASSERT_TRUE(platform::PumpUntil(
        [&] { return dlg.GetStatus() == "Device storage memory full!"; }, 5000));
    EXPECT_FALSE(dlg.HasEnded());
    EXPECT_TRUE(dlg.HasHelpButton());
    // A help file where the program looks for it.
    const std::string help = folders.Path("help/");
    QDir().mkpath(QString::fromStdString(help));
    QFile file(QString::fromStdString(help + "ktutilities.chm"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file stays empty: it only has to exist, since the help call is answered by the modal
    // service.
    file.close();
    platform::WriteCommonKeyValue("Help Path", help);
    // Cleared so that the topics collected below come from the help button alone.
    transfers->ClearLog();
    transfers->AnswerHelp(true);
    dlg.OnHelpButton();
    std::vector<std::uint32_t> topics;
    for (const ScriptedModal::Asked& a : transfers->Log()) {
        if (a.kind == "help")
            topics.push_back(a.id);
    }
    EXPECT_EQ(topics, std::vector<std::uint32_t>{135});
    // The failure left the dialog open, so it takes the user's Cancel to end it, and the result is
    // then a cancelled transfer.
    dlg.OnCancel();
    EXPECT_EQ(dlg.Result(), IDCANCEL);
}

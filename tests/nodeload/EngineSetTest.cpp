// The node-load engine with a drive that takes blocks, over either link: its
// configuration set (and its links) goes into set files the set-file reader
// takes; Download puts back a changed value and link through the blocks,
// counts what the drive did not take, and a set file that is damaged in any
// way (or a drive that no longer takes blocks) refuses the node before
// anything reaches it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "nodeload/EngineFixture.h"
#include "support/RecordingTransport.h"
#include "transfer/ConfigSetFile.h"
#include "wire/Crc16.h"
#include "wire/Status.h"

using namespace kt;
using namespace kt::transfer;

namespace {

constexpr std::uint16_t kLinkSink = 44;  // a product parameter that takes a link

// The parameter picks the link: true is Ethernet, false is serial. Both links get recording
// transports over the same simulated node and one shared log, so a test reads what was carried the
// same way for either.
class EngineSet : public test::EngineFixture<testing::TestWithParam<bool>> {
  public:
    EngineSet() {
        std::vector<std::shared_ptr<sim::Node>> nodes{node};
        // The factories capture a copy of the shared pointer and not the fixture, so the
        // transports they make keep the log alive by themselves.
        auto l = log;
        vexlink::SetTransportFactory([l, nodes](const std::string&, std::uint32_t) {
            return std::make_unique<test::RecordingTransport>(l, nodes);
        });
        CQuenlo::SetTransportFactory(
            [l, nodes] { return std::make_unique<test::RecordingTransport>(l, nodes); });
        item.m_Address.m_nStation = node->Identity().station;
        runMs = 120000;
        // Open comes last because it initialises the dispatcher and starts the chain, which need
        // the factories and the node's station in place.
        Open(GetParam());
    }
    std::string File(const std::string& leaf) const { return engine.NodeFolder() + "/" + leaf; }
    // Counts the carried requests that would change the device: blocks, file data values,
    // parameter values and links. Reads are left out, since a refused download may still read.
    std::size_t Writes() const {
        std::size_t n = 0;
        for (const test::Carried& c : log->Seen())
            n += c.op == wire::Op::WPLWriteBlockData || c.op == wire::Op::NetWriteFileDataValue ||
                         c.op == wire::Op::NetWriteParmValue || c.op == wire::Op::NetWriteParmLink
                     ? 1
                     : 0;
        return n;
    }
    std::string Lines() const {
        std::string all;
        for (const std::string& l : summary.lines)
            all += l + "\n";
        return all;
    }

    std::shared_ptr<test::WireLog> log = std::make_shared<test::WireLog>();
};

// A file that cannot be opened gives an empty array, the same as an empty file, so a caller that
// needs the contents has to check for that.
QByteArray ReadAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The old content is dropped, so a shortened set keeps no tail of the longer one. A failed ASSERT
// leaves only this helper; the calling test goes on.
void WriteAll(const std::string& path, const QByteArray& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The CRC over everything before it, made right again.
void Reseal(QByteArray& bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // The last two bytes hold the CRC and are left out of it, so the array needs at least two
    // bytes. The pointer is not used after this line, because writing through bytes[] may detach
    // the array and move its data.
    const std::uint16_t crc = wire::Crc16(p, static_cast<std::size_t>(bytes.size() - 2), 0);
    // The low byte is stored first: a CRC of 0x1234 ends the file as 0x34, 0x12.
    bytes[bytes.size() - 2] = static_cast<char>(crc & 0xFF);
    bytes[bytes.size() - 1] = static_cast<char>(crc >> 8);
}

TEST_P(EngineSet, UploadKeepsTheSetInAFileTheSetReaderTakes) {
    // Parameters are numbered from 1 and the vector from 0, so number 44 is at index 43. The link
    // is set before the upload so that the links file has one to keep.
    node->FindDevice(0)->parameters[kLinkSink - 1].linkSource = 3;
    ASSERT_TRUE(Run(true));
    EXPECT_EQ(summary.errors, 0) << Lines();

    CConfigInstanceList list;
    CConfigSetFile reader;
    ASSERT_EQ(reader.ReadSetFile(File("port0.csf"), list, -1), 0u);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.GetPort(0), 0);
    EXPECT_EQ(list.GetInstanceNumber(0), 1) << "the drive's own set";
    const CTransferBlockList& blocks = *list.GetBlockList(0);
    const sim::Device& drive = *node->FindDevice(0);
    EXPECT_EQ(blocks.m_nBrand, drive.vendor);
    EXPECT_EQ(blocks.m_nFamily, drive.family);
    EXPECT_EQ(blocks.m_nConfig, drive.config);
    EXPECT_EQ(blocks.m_nInstanceType, 0u);
    CBlockElementList values;
    ASSERT_TRUE(list.DecodeInstance(values, 0));
    std::uint32_t accel = 0;
    // The value decoded from the file is compared with the one the drive holds, which the upload
    // must not have changed.
    ASSERT_TRUE(values.TakeElement(3, 9, 71, accel));
    EXPECT_EQ(accel, P(0, 71).value);

    CConfigInstanceList links;
    ASSERT_EQ(reader.ReadSetFile(File("port0-links.csf"), links, -1), 0u);
    CBlockElementList linkElements;
    ASSERT_TRUE(links.DecodeInstance(linkElements, 0));
    std::uint32_t source = 0;
    ASSERT_TRUE(linkElements.TakeElement(3, 11, kLinkSink, source));
    // The linked parameter is in the low 16 bits of the element, so the rest is masked off before
    // the compare.
    EXPECT_EQ(source & 0xFFFF, 3u);

    // The module takes no blocks: it keeps the engine's own file.
    const QDir folder(QString::fromStdString(engine.NodeFolder()));
    EXPECT_FALSE(folder.exists("port0.ktn"));
    EXPECT_TRUE(folder.exists("port4.ktn"));
    EXPECT_FALSE(folder.exists("port4.csf"));
}

TEST_P(EngineSet, DownloadPutsTheSetBackThroughItsBlocks) {
    node->FindDevice(0)->parameters[kLinkSink - 1].linkSource = 3;
    ASSERT_TRUE(Run(true));
    // The values are remembered after the upload, when files and drive agree. The changes that
    // follow touch both kinds of file: two values and a link of port 0, kept in its set, and a
    // value of the module on port 4, kept in the engine's own file.
    const std::uint32_t accel = P(0, 71).value, amps = P(0, 24).value, module = P(4, 9).value;
    P(0, 71).value = 250;
    P(0, 24).value = 99;
    P(0, kLinkSink).linkSource = 0;
    P(4, 9).value = 15000;
    // Dropping the upload's requests makes the counts below those of the download alone.
    log->Clear();
    ASSERT_TRUE(Run(false));
    EXPECT_EQ(summary.lines.back(), "No errors occurred.") << Lines();
    EXPECT_EQ(P(0, 71).value, accel);
    EXPECT_EQ(P(0, 24).value, amps);
    EXPECT_EQ(P(0, kLinkSink).linkSource, 3);
    EXPECT_EQ(P(4, 9).value, module);
    std::size_t blockWrites = 0, productValueWrites = 0;
    for (const test::Carried& c : log->Seen()) {
        blockWrites += c.op == wire::Op::WPLWriteBlockData ? 1 : 0;
        productValueWrites +=
            c.op == wire::Op::NetWriteFileDataValue && c.target.port == 0 && c.args.d == 9 ? 1 : 0;
    }
    EXPECT_GT(blockWrites, 0u);
    EXPECT_EQ(productValueWrites, 0u) << "the product's values travel in its blocks";
    // Each request's record has to be released once the run has ended; one left over would mean an
    // answer that was never settled.
    EXPECT_EQ(chain->PendingRecords(), 0u);
}

TEST_P(EngineSet, ValuesTheDriveDidNotTakeAreCounted) {
    ASSERT_TRUE(Run(true));
    P(0, 71).value = 250;
    // The parameters are locked after the upload, so the set file holds both. Parameter 24 still
    // has its uploaded value and counts all the same: what counts is that the device did not take
    // the value, which makes 2 with parameter 71.
    P(0, 71).flags &= ~sim::flag::kWritable;
    P(0, 24).flags &= ~sim::flag::kWritable;
    ASSERT_TRUE(Run(false));
    EXPECT_EQ(summary.errors, 2) << Lines();
    EXPECT_NE(Lines().find("Port 0: 2 values of the set not taken by the device"),
              std::string::npos)
        << Lines();
    EXPECT_EQ(summary.lines.back(), "2 errors occurred.");
}

TEST_P(EngineSet, ALinkThatWasNotReadIsLeftAlone) {
    // The read of the sink's link fails: the links before it are read.
    int sinksBefore = 0;
    // Counts the link reads that come before the sink's own; parameters that cannot take a link
    // are not read for one. The fault lets that many reads pass, so with 5 sinks before it the
    // sixth read fails, that of parameter 44.
    for (const sim::Parameter& p : node->FindDevice(0)->parameters)
        sinksBefore += p.number < kLinkSink && !(p.flags & sim::flag::kNotLinkSink) ? 1 : 0;
    node->InjectFault({wire::Op::NetReadParmLink, 0, wire::kStatusDeviceError, 7, 1, sinksBefore});
    ASSERT_TRUE(Run(true));
    EXPECT_NE(Lines().find("link of parameter 44 not read"), std::string::npos) << Lines();
    // The link is made after the upload, so the file knows nothing of it. Download has to tell
    // "not read" from "read, and no link", because the second would clear it.
    P(0, kLinkSink).linkSource = 3;
    ASSERT_TRUE(Run(false));
    EXPECT_EQ(P(0, kLinkSink).linkSource, 3) << "not cleared as if it had no link";
    EXPECT_EQ(summary.errors, 0) << Lines();
}

TEST_P(EngineSet, ADeviceWhoseIdentityIsNotReadIsLeftAloneAndTheOthersLand) {
    ASSERT_TRUE(Run(true));
    const std::uint32_t accel = P(0, 71).value;
    P(0, 71).value = 250;
    P(4, 9).value = 15000;
    // Injected after the upload so that it meets the identity check of the download. The device
    // cannot be matched to its file then, and it alone is skipped with one error; the node as a
    // whole is not refused.
    node->InjectFault({wire::Op::NetReadProductVendorCode, 4, wire::kStatusDeviceError, 7, 1, 0});
    ASSERT_TRUE(Run(false));
    EXPECT_EQ(P(0, 71).value, accel);
    EXPECT_EQ(P(4, 9).value, 15000u) << "the module may not be the one of its file";
    EXPECT_NE(Lines().find("Port 4: not written"), std::string::npos) << Lines();
    EXPECT_EQ(summary.lines.back(), "1 errors occurred.");
}

TEST_P(EngineSet, EachUploadLeavesOneKindOfFilePerDevice) {
    node->FindDevice(0)->parameters[kLinkSink - 1].linkSource = 3;
    // Blocks, then none, then blocks again: the files follow the device.
    for (const std::uint32_t fast : {3u, 0u, 3u}) {
        SCOPED_TRACE(fast);
        node->FindDevice(0)->fastDownload = fast;
        ASSERT_TRUE(Run(true));
        const QDir folder(QString::fromStdString(engine.NodeFolder()));
        EXPECT_EQ(summary.errors, 0) << Lines();
        // The file of the other kind has to go. A set left behind for a drive that takes no blocks
        // would make the next download refuse the node, as the last refusal below shows.
        EXPECT_EQ(folder.exists("port0.csf"), fast != 0);
        EXPECT_EQ(folder.exists("port0-links.csf"), fast != 0);
        EXPECT_EQ(folder.exists("port0.ktn"), fast == 0);
        // Changed after the upload, so the check below holds only if the download wrote the value
        // back from whichever kind of file is there.
        P(0, 71).value = 250;
        ASSERT_TRUE(Run(false));
        EXPECT_EQ(summary.errors, 0) << Lines();
        EXPECT_NE(P(0, 71).value, 250u);
    }
}

// Each spoils the uploaded files or the drive; none lets anything through.
const struct Refusal {
    const char* name;
    std::function<void(EngineSet&)> spoil;
} kRefusals[] = {
    {"one byte of the set changed",
     [](EngineSet& t) {
         QByteArray b = ReadAll(t.File("port0.csf"));
         // The CRC is not made right again here, so it is the CRC that gives this change away.
         b[100] = static_cast<char>(b[100] ^ 0x01);
         WriteAll(t.File("port0.csf"), b);
     }},
    {"the set cut short",
     [](EngineSet& t) {
         QByteArray b = ReadAll(t.File("port0.csf"));
         // Resealing after the cut makes the CRC fit the shorter file, so the reader has to notice
         // the missing bytes by the length.
         b.chop(70);
         Reseal(b);
         WriteAll(t.File("port0.csf"), b);
     }},
    {"a block that claims bytes past its end",
     [](EngineSet& t) {
         // The first record of block 2 claims 200 data bytes.
         QByteArray b = ReadAll(t.File("port0.csf"));
         // Skips two blocks of 66 bytes after the first 14 + 26 bytes: 40 + 132 = 172, so the
         // length byte changed below is at 178. Its 200 is more than a whole block holds, and the
         // CRC is made to fit again.
         const int block2 = 14 + 26 + 2 * 66;
         b[block2 + 6] = static_cast<char>(200);
         Reseal(b);
         WriteAll(t.File("port0.csf"), b);
     }},
    {"the links file damaged",
     [](EngineSet& t) {
         QByteArray b = ReadAll(t.File("port0-links.csf"));
         b[20] = static_cast<char>(b[20] ^ 0x40);
         WriteAll(t.File("port0-links.csf"), b);
     }},
    {"a set under another port's name",
     [](EngineSet& t) { WriteAll(t.File("port1.csf"), ReadAll(t.File("port0.csf"))); }},
    {"the drive no longer takes blocks",
     [](EngineSet& t) { t.node->FindDevice(0)->fastDownload = 0; }},
};

TEST_P(EngineSet, ADamagedSetRefusesTheNodeBeforeAnyWrite) {
    node->FindDevice(0)->parameters[kLinkSink - 1].linkSource = 3;
    ASSERT_TRUE(Run(true));
    // Kept as good copies: each case starts from them, so that damage done by one case cannot be
    // the reason the next is refused.
    const QByteArray set = ReadAll(File("port0.csf")), links = ReadAll(File("port0-links.csf"));
    ASSERT_FALSE(set.isEmpty());
    ASSERT_FALSE(links.isEmpty());
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.name);
        WriteAll(File("port0.csf"), set);
        WriteAll(File("port0-links.csf"), links);
        // Left by the case that copies the set to another port. It would make every later case
        // refuse for the wrong reason.
        QFile::remove(QString::fromStdString(File("port1.csf")));
        node->FindDevice(0)->fastDownload = 3;
        r.spoil(*this);
        // Both devices now differ from their files, so even a partial download would show. The
        // module's own file is sound in these cases, yet it must not be written either.
        P(0, 71).value = 250;
        P(4, 9).value = 15000;
        log->Clear();
        // A refused download still ends with a summary, so the run itself succeeds and the refusal
        // is read from the summary.
        ASSERT_TRUE(Run(false));
        EXPECT_TRUE(summary.refused) << Lines();
        EXPECT_EQ(Writes(), 0u) << Lines();
        EXPECT_EQ(P(0, 71).value, 250u);
        EXPECT_EQ(P(4, 9).value, 15000u);
        EXPECT_EQ(summary.lines.back(), std::to_string(summary.errors) + " errors occurred.");
    }
}

// Runs each test once per link; the names end in Serial or Ethernet, so a failure tells which link
// it was.
INSTANTIATE_TEST_SUITE_P(Links, EngineSet, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "Ethernet" : "Serial";
                         });

}  // namespace

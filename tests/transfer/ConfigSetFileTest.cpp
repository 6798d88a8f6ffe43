// Configuration-set files: the CRC, the bytes the writer produces, reading
// them back, and the refusal of every damaged file before any count in it is
// trusted. Writes go through a temporary file, so a failed one leaves the
// old file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "model/ProductDevice.h"
#include "support/ScriptedModal.h"
#include "transfer/ConfigSetFile.h"
#include "wire/Crc16.h"

using namespace kt::transfer;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Records the file dialogs it is asked for, and answers as scripted.
class RecordingModal : public kt::test::ScriptedModal {
  public:
    std::string FileDialog(const kt::platform::FileDialogRequest& request) override {
        requests.push_back(request);
        return ScriptedModal::FileDialog(request);
    }
    std::vector<kt::platform::FileDialogRequest> requests;
};

struct ModalFixture : ::testing::Test {
    std::shared_ptr<RecordingModal> modal = std::make_shared<RecordingModal>();
    std::shared_ptr<kt::platform::ModalService> previous;
    QTemporaryDir dir;
    void SetUp() override {
        previous = kt::platform::SetModalService(modal);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { kt::platform::SetModalService(previous); }
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
};

Bytes readBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    return Bytes(data.begin(), data.end());
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void setCrc(Bytes& file) {
    const std::uint16_t crc = kt::wire::Crc16(file.data(), file.size() - 2);
    file[file.size() - 2] = static_cast<std::uint8_t>(crc);
    file[file.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
}

// A product with values of sizes 2, 2, 4 and 1, one of them not stored, and
// links on two of them.
std::unique_ptr<CProductDevice> makeDevice() {
    auto device = std::make_unique<CProductDevice>();
    device->m_nBrand = 1;
    device->m_nFamily = 7;
    device->m_nConfig = 2;
    device->m_nSeries = 3;
    device->SetFirmwareRev(3, 4);
    device->m_nCustomCode = 0x12345;
    device->SetCustomRev(0x10007);
    device->m_Parms.CreateRecords(5, kRecordProduct);
    const struct {
        std::uint32_t flags;
        std::int64_t value;
        std::uint16_t link;
    } parms[] = {
        {kTypeInt16 | parmflag::kSigned | parmflag::kWritable, -2, 0},
        {kTypeBinary16 | parmflag::kWritable | parmflag::kNotLinkSink, 0x1234, 0},
        {kTypeInt32 | parmflag::kWritable, 100000, 1},
        {kTypeInt16 | parmflag::kWritable | parmflag::kNotNvsRecall | parmflag::kNotLinkSink, 9, 0},
        {kTypeInt8 | parmflag::kWritable | parmflag::kNotLinkSink, 0x7F, 0},
    };
    for (int i = 0; i < 5; ++i) {
        CParmRecord* p = device->GetParm(i);
        p->m_nFlags = parms[i].flags;
        p->m_nValue = parms[i].value;
        p->m_nLinkSource = parms[i].link;
    }
    return device;
}

// A file of one instance of `blocks` blocks, its CRC right.
Bytes handMadeFile(std::uint16_t version, std::uint16_t count, std::uint16_t blocks,
                   std::uint8_t connection = 0) {
    Bytes b;
    put16(b, version);
    put16(b, count);
    put16(b, 0);
    b.push_back(connection);
    b.resize(b.size() + 7, 0);
    for (int i = 0; i < count; ++i) {
        put16(b, 0);
        put16(b, static_cast<std::uint16_t>(i + 1));
        put16(b, 2);
        b.resize(b.size() + 20, 0);
        for (std::uint16_t n = 0; n < blocks; ++n) {
            Bytes block(kBlockSize, 0);
            block[0] = static_cast<std::uint8_t>(n);
            if (n == 0)
                block[2] = static_cast<std::uint8_t>(blocks);
            b.insert(b.end(), block.begin(), block.end());
        }
    }
    b.resize(b.size() + 2, 0);
    setCrc(b);
    return b;
}

// Reads from a buffer of exactly the file's size, so that any read past its
// end is caught.
std::uint32_t readData(const Bytes& file, CConfigInstanceList& list, int tamlink = 1) {
    auto exact = std::make_unique<std::uint8_t[]>(file.size() + 1);
    std::copy(file.begin(), file.end(), exact.get());
    CConfigSetFile reader;
    return reader.ReadSetData(file.empty() ? nullptr : exact.get(), file.size(), "set.csf", list,
                              tamlink);
}

}  // namespace

TEST(ConfigSetFile, Crc16) {
    CConfigSetFile file;
    file.UpdateCrc("123456789", 9);
    EXPECT_EQ(file.GetCrc(), 0xBB3D);
    CConfigSetFile bytes;
    for (const char c : std::string("abc"))
        bytes.UpdateCrc(static_cast<std::uint8_t>(c));
    EXPECT_EQ(bytes.GetCrc(), 0x9738);
    CConfigSetFile word;
    word.UpdateCrc16(0x3231);  // low byte first: "12"
    EXPECT_EQ(word.GetCrc(), kt::wire::Crc16(reinterpret_cast<const std::uint8_t*>("12"), 2));
}

TEST(ConfigSetFile, FileNames) {
    EXPECT_EQ(CConfigSetFile::GetFileTitle("C:\\sets\\Pump 1.csf"), "Pump 1");
    EXPECT_EQ(CConfigSetFile::GetFileTitle("/tmp/a.b/set"), "set");
    EXPECT_EQ(CConfigSetFile::GetFileName("/tmp/a.b/set.csf"), "set.csf");
    EXPECT_EQ(CConfigSetFile::DefaultSetFileName("Drive: A/B"), "Drive AB.csf");
    EXPECT_EQ(CConfigSetFile::DefaultSetFileName("<>|:\"/\\"), "ConfigSet.csf");
    EXPECT_EQ(CConfigSetFile::DefaultSetFileName("Pump   "), "Pump.csf");
    EXPECT_EQ(CConfigSetFile::DefaultSetFileName("   "), "ConfigSet.csf");
}

TEST_F(ModalFixture, OneInstanceOfThreeBlocksByteForByte) {
    auto device = makeDevice();
    MicroRevisionRecord micros;
    CConfigSetFile file(device.get(), 1, CConfigSetFile::kProductDevice, &micros, 0);
    CTransferBlockList blocks;
    ASSERT_TRUE(file.BuildInstance(CConfigSetFile::kBuildAll, blocks, "Pump"));
    ASSERT_EQ(blocks.GetSize(), 3);
    // Values 1, 2, 3 and 5: a record, two runs, and a record after the gap.
    const Bytes block2 = {2, 0,    3,    1, 0, 9, 2, 0xFE, 0xFF, 2, 0x34, 0x12,
                          4, 0xA0, 0x86, 1, 0, 0, 3, 5,    0,    9, 1,    0x7F};
    EXPECT_EQ(Bytes(blocks.GetBlockData(2), blocks.GetBlockData(2) + block2.size()), block2);

    modal->AnswerFile(Path("pump.csf"));
    ASSERT_TRUE(file.WriteSetFile(device.get(), &blocks, "Pump: main", 1, 0, 2));
    ASSERT_EQ(modal->requests.size(), 1u);
    EXPECT_TRUE(modal->requests[0].save);
    EXPECT_EQ(modal->requests[0].fileName, "Pump main.csf");
    EXPECT_EQ(modal->requests[0].defaultExt, "csf");
    EXPECT_EQ(modal->requests[0].filter, "Config Storage files (*.csf)|*.csf||");

    Bytes expected = {4,    0,    1,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // header
                      0,    0,    1,    0,    2, 0, 1, 0, 7, 0, 2, 0, 3, 0,  // port ... firmware
                      0x45, 0x23, 0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), blocks.GetBlockData(i), blocks.GetBlockData(i) + 66);
    expected.resize(expected.size() + 2);
    setCrc(expected);
    const Bytes written = readBytes(Path("pump.csf"));
    EXPECT_EQ(written.size(), 240u);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(blocks.GetHeaderBlockCount(), 3);
    EXPECT_TRUE(modal->Messages().empty());
}

TEST_F(ModalFixture, WrittenFileReadsBack) {
    struct Case {
        int which;
        std::uint16_t contentKind;
        std::uint16_t type;
        std::uint8_t linkKind;
    };
    const Case cases[] = {
        {CConfigSetFile::kBuildAll, 0, 2, kLinkWplLocal},
        {CConfigSetFile::kBuildLinks, 3, 2, kLinkWplRemote},
        {CConfigSetFile::kBuildSelected, 2, 1, kLinkTamlinkDirect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        auto device = makeDevice();
        device->m_nLinkKind = c.linkKind;
        MicroRevisionRecord micros;
        micros.count = 1;
        micros.micros[0].firmware = 1207;
        CConfigSetFile writer(device.get(), 1, CConfigSetFile::kProductDevice, &micros,
                              c.contentKind);
        writer.GetParmList().Add(device->GetParm(2));
        writer.GetParmList().Add(device->GetParm(0));
        CTransferBlockList blocks;
        ASSERT_TRUE(writer.BuildInstance(c.which, blocks, "Pump"));
        const std::string path = Path("A very long set file name.csf");
        modal->AnswerFile(path);
        ASSERT_TRUE(writer.WriteSetFile(device.get(), &blocks, "Pump", 6, 1, c.type));

        CConfigInstanceList list;
        CConfigSetFile reader;
        ASSERT_EQ(reader.ReadSetFile(path, list, 1), 0u);
        EXPECT_EQ(reader.GetFileState(), CConfigSetFile::kClosed);
        EXPECT_EQ(reader.GetCrc(), 0);
        ASSERT_EQ(list.GetSize(), 1);
        EXPECT_EQ(list.m_nFileVersion, 4u);
        EXPECT_EQ(list.m_strFileTitle, "A very long set file name.csf");
        EXPECT_EQ(list.GetInstanceNumber(0), 6);
        EXPECT_EQ(list.GetInstanceType(0), c.type);
        EXPECT_EQ(list.GetCustomCode(0), c.type == 1 ? 0 : 0x2345);
        ASSERT_EQ(list.GetBlockList(0)->GetSize(), blocks.GetSize());
        for (int i = 0; i < blocks.GetSize(); ++i)
            EXPECT_EQ(Bytes(list.GetBlockList(0)->GetBlockData(i),
                            list.GetBlockList(0)->GetBlockData(i) + 66),
                      Bytes(blocks.GetBlockData(i), blocks.GetBlockData(i) + 66));
        std::string name;
        list.GetName(0, name);
        // Sets of a chosen content are named after the file.
        EXPECT_EQ(name, c.contentKind ? "A very long set " : std::string(16, ' '));
        const bool wpl = IsWplLinkKind(c.linkKind);
        EXPECT_EQ(list.GetFirmwareMajor(0), wpl ? 3 : 12);
        EXPECT_EQ(list.GetFirmwareMinor(0), wpl ? 4 : 7);

        CBlockElementList elements;
        ASSERT_TRUE(list.DecodeInstance(elements, 0));
        std::vector<std::pair<std::uint16_t, std::uint32_t>> got;
        for (int i = 0; i < elements.GetSize(); ++i)
            got.emplace_back(elements.GetElementNumber(i), elements.GetElement(i)->GetValue32());
        using V = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
        if (c.which == CConfigSetFile::kBuildAll)
            EXPECT_EQ(got, (V{{1, 0xFFFE}, {2, 0x1234}, {3, 100000}, {5, 0x7F}}));
        else if (c.which == CConfigSetFile::kBuildLinks)
            EXPECT_EQ(got, (V{{1, 0}, {3, 1}}));
        else
            EXPECT_EQ(got, (V{{3, 100000}, {1, 0xFFFE}}));
    }
}

TEST(ConfigSetFile, AnySetTheProgramBuildsReadsBack) {
    std::mt19937 random(20261219);
    const std::uint32_t types[] = {kTypeBinary8, kTypeBinary16, kTypeInt8,   kTypeInt16,
                                   kTypeInt32,   kTypeAscii,    kTypeReal32, kTypeRevision};
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        CProductDevice device;
        device.m_nBrand = static_cast<std::uint8_t>(random());
        device.m_nFamily = static_cast<std::uint8_t>(random());
        device.m_nConfig = static_cast<std::uint8_t>(random());
        device.m_nLinkKind = static_cast<std::uint8_t>(random() % 8);
        device.m_nCustomCode = random();
        const int count = static_cast<int>(random() % 500);
        device.m_Parms.CreateRecords(count, kRecordProduct);
        for (int i = 0; i < count; ++i) {
            CParmRecord* p = device.GetParm(i);
            p->m_nFlags =
                types[random() % 8] | (random() & (parmflag::kWritable | parmflag::kNotNvsRecall |
                                                   parmflag::kNotLinkSink));
            p->m_nValue = static_cast<std::int64_t>(random()) << 16 ^ random();
            p->m_nLinkSource = static_cast<std::uint16_t>(random());
        }
        const int which = static_cast<int>(random() % 3);
        CConfigSetFile writer(&device, 1, CConfigSetFile::kProductDevice, nullptr,
                              static_cast<std::uint16_t>(random() % 4));
        std::vector<int> chosen;
        for (int i = 0; i < count; ++i)
            if (random() % 3 == 0)
                chosen.push_back(i);
        std::shuffle(chosen.begin(), chosen.end(), random);
        for (int i : chosen)
            writer.GetParmList().Add(device.GetParm(i));

        // What the instance must carry: number, size and value.
        std::vector<std::tuple<std::uint16_t, std::uint8_t, std::uint32_t>> expected;
        const auto expect = [&](const CParmRecord* p) {
            if (which == CConfigSetFile::kBuildLinks) {
                if (!(p->m_nFlags & parmflag::kNotLinkSink))
                    expected.emplace_back(p->m_nNumber, 3, p->m_nLinkSource);
                return;
            }
            const std::uint32_t size = p->GetDataSize();
            if ((p->m_nFlags & parmflag::kWritable) && !(p->m_nFlags & parmflag::kNotNvsRecall) &&
                size) {
                const std::uint64_t mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
                expected.emplace_back(p->m_nNumber, size,
                                      static_cast<std::uint32_t>(p->m_nValue & mask));
            }
        };
        if (which == CConfigSetFile::kBuildSelected) {
            for (int i : chosen)
                expect(device.GetParm(i));
        } else {
            for (int i = 0; i < count; ++i)
                expect(device.GetParm(i));
        }

        CTransferBlockList blocks;
        const bool built = writer.BuildInstance(which, blocks, "");
        if ((which == CConfigSetFile::kBuildSelected ? chosen.size() : std::size_t(count)) == 0) {
            EXPECT_FALSE(built);
            continue;
        }
        ASSERT_TRUE(built);
        const auto type = static_cast<std::uint16_t>(1 + random() % 2);
        const Bytes file = writer.BuildSetFileData(device, blocks, 3, 0, type);
        ASSERT_EQ(file.size(), 14 + 26 + 66 * static_cast<std::size_t>(blocks.GetSize()) + 2);

        CConfigInstanceList list;
        ASSERT_EQ(readData(file, list), 0u);
        CBlockElementList elements;
        ASSERT_TRUE(list.DecodeInstance(elements, 0));
        std::vector<std::tuple<std::uint16_t, std::uint8_t, std::uint32_t>> got;
        for (int i = 0; i < elements.GetSize(); ++i)
            got.emplace_back(elements.GetElementNumber(i), elements.GetElementSize(i),
                             elements.GetElement(i)->GetValue32());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(elements.m_nBrand, device.m_nBrand);
        EXPECT_EQ(elements.m_nFamily, device.m_nFamily);
        EXPECT_EQ(elements.m_nCustomCode, type == 1 ? 0u : device.m_nCustomCode & 0xFFFF);
    }
}

TEST_F(ModalFixture, NothingIsWrittenWithoutAFileOrADevice) {
    auto device = makeDevice();
    CConfigSetFile file(device.get(), 1, CConfigSetFile::kProductDevice, nullptr, 0);
    CTransferBlockList blocks;
    ASSERT_TRUE(file.BuildInstance(CConfigSetFile::kBuildAll, blocks, ""));
    EXPECT_FALSE(file.WriteSetFile(device.get(), &blocks, "Pump", 1, 0, 2));  // cancelled
    EXPECT_FALSE(file.WriteSetFile(nullptr, &blocks, "Pump", 1, 0, 2));
    EXPECT_FALSE(file.WriteSetFile(device.get(), nullptr, "Pump", 1, 0, 2));
    EXPECT_EQ(modal->requests.size(), 1u);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    CConfigSetFile noDevice;
    EXPECT_FALSE(noDevice.BuildInstance(CConfigSetFile::kBuildAll, blocks, ""));
    EXPECT_FALSE(file.BuildInstance(CConfigSetFile::kBuildSelected, blocks, ""));  // none chosen
    file.GetParmList().Add(nullptr);
    EXPECT_FALSE(file.BuildInstance(CConfigSetFile::kBuildSelected, blocks, ""));
}

TEST_F(ModalFixture, FailedWriteLeavesTheOldFileWhole) {
    const std::string path = Path("kept.csf");
    const Bytes old(300, 0x6F);
    writeBytes(path, old);
    auto device = makeDevice();
    CConfigSetFile file(device.get(), 1, CConfigSetFile::kProductDevice, nullptr, 0);
    CTransferBlockList blocks;
    ASSERT_TRUE(file.BuildInstance(CConfigSetFile::kBuildAll, blocks, ""));
    modal->AnswerFile(path);

    // The file system refuses every byte past the 100th.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 100;
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = file.WriteSetFile(device.get(), &blocks, "Pump", 1, 0, 2);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.csf"});
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].text.rfind("Could not open file.\nFile Error: ", 0), 0u);
    EXPECT_EQ(file.GetFileState(), CConfigSetFile::kClosed);

    // A folder that cannot hold the file.
    modal->AnswerFile(Path("missing/set.csf"));
    EXPECT_FALSE(file.WriteSetFile(device.get(), &blocks, "Pump", 1, 0, 2));
    EXPECT_EQ(modal->Messages().size(), 2u);
}

TEST(ConfigSetFile, DamagedFilesAreRefused) {
    // Every single byte changed, the CRC's included.
    const Bytes good = handMadeFile(4, 1, 3);
    ASSERT_EQ(good.size(), 240u);
    {
        CConfigInstanceList list;
        ASSERT_EQ(readData(good, list), 0u);
    }
    for (std::size_t i = 0; i < good.size(); ++i) {
        Bytes bad = good;
        bad[i] ^= 0x5A;
        CConfigInstanceList list;
        ASSERT_EQ(readData(bad, list), kCrcNotValid) << "byte " << i;
    }
    // Every truncation, and bytes added at the end.
    for (std::size_t n = 0; n < good.size(); ++n) {
        CConfigInstanceList list;
        EXPECT_NE(readData(Bytes(good.begin(), good.begin() + static_cast<long>(n)), list), 0u)
            << n << " bytes";
    }

    struct Case {
        const char* what;
        Bytes file;
        std::uint32_t result;
    };
    Bytes longer = good;
    longer.insert(longer.end() - 2, {1, 2, 3});
    setCrc(longer);
    Bytes moreInstances = good;
    moreInstances[2] = 2;
    setCrc(moreInstances);
    Bytes manyInstances = good;
    manyInstances[2] = 0xFF;
    manyInstances[3] = 0xFF;
    setCrc(manyInstances);
    Bytes manyBlocks = good;
    manyBlocks[14 + 26 + 2] = 0xFF;
    manyBlocks[14 + 26 + 3] = 0xFF;
    setCrc(manyBlocks);
    Bytes zeroBlocks = good;
    zeroBlocks[14 + 26 + 2] = 0;
    setCrc(zeroBlocks);
    Bytes fewerBlocks = good;
    fewerBlocks[14 + 26 + 2] = 2;
    setCrc(fewerBlocks);
    const Case cases[] = {
        {"version 3", handMadeFile(3, 1, 3), kVersionNotSupported},
        {"version 0", handMadeFile(0, 1, 3), kVersionNotSupported},
        {"block 0 announcing 0 blocks", zeroBlocks, kFileCorrupted},
        {"an instance without its blocks", handMadeFile(4, 1, 0), kFileCorrupted},
        {"only a header", handMadeFile(4, 0, 0), 0},
        {"shorter than a header", Bytes{4, 0, 0, 0}, kFileCorrupted},
        {"empty", Bytes{}, kFileCorrupted},
        {"bytes after the last block", longer, kFileCorrupted},
        {"one instance more than there is", moreInstances, kFileCorrupted},
        {"65535 instances", manyInstances, kFileCorrupted},
        {"65535 blocks", manyBlocks, kFileCorrupted},
        {"fewer blocks than there are", fewerBlocks, kFileCorrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CConfigInstanceList list;
        EXPECT_EQ(readData(c.file, list), c.result);
    }
}

TEST(ConfigSetFile, ReadsNewerVersionsAndSeveralInstances) {
    Bytes file = handMadeFile(5, 3, 2);
    CConfigInstanceList list;
    ASSERT_EQ(readData(file, list), 0u);
    EXPECT_EQ(list.m_nFileVersion, 5u);
    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_EQ(list.GetInstanceNumber(2), 3);
    EXPECT_EQ(list.GetBlockCount(2), 2);
    EXPECT_EQ(list.m_strFileTitle, "set.csf");
}

TEST(ConfigSetFile, NoteForASetSavedOverTheSerialPeripheralBus) {
    const Bytes file = handMadeFile(4, 1, 2, 1);
    for (int tamlink : {1, 0, -1}) {
        SCOPED_TRACE(tamlink);
        kt::test::ScopedModal modal;
        CConfigInstanceList list;
        ASSERT_EQ(readData(file, list, tamlink), 0u);
        const auto messages = modal->Messages();
        ASSERT_EQ(messages.size(), tamlink == 0 ? 1u : 0u);
        if (!messages.empty()) {
            EXPECT_EQ(messages[0].id, 61279u);
        }
    }
    // A damaged file shows only its refusal.
    Bytes damaged = file;
    damaged[20] ^= 1;
    kt::test::ScopedModal modal;
    CConfigInstanceList list;
    EXPECT_EQ(readData(damaged, list, 0), kCrcNotValid);
    EXPECT_TRUE(modal->Messages().empty());
}

TEST_F(ModalFixture, ReadSetFileFromDisk) {
    CConfigSetFile reader;
    CConfigInstanceList list;
    EXPECT_EQ(reader.ReadSetFile("", list, 1), kApplicationError);
    EXPECT_EQ(reader.ReadSetFile(Path("none.csf"), list, 1), kOpenFailed);
    EXPECT_EQ(reader.ReadSetFile(dir.path().toStdString(), list, 1), kOpenFailed);
    writeBytes(Path("set.csf"), handMadeFile(4, 1, 2));
    EXPECT_EQ(reader.ReadSetFile(Path("set.csf"), list, 1), 0u);
    EXPECT_EQ(list.GetSize(), 1);
}

TEST_F(ModalFixture, OpenConfigFileByExtension) {
    CConfigSetFile file;
    CConfigInstanceList list;
    EXPECT_EQ(file.OpenConfigFile(list, 1), kDownloadCancelled);
    ASSERT_EQ(modal->requests.size(), 1u);
    EXPECT_FALSE(modal->requests[0].save);
    EXPECT_EQ(modal->requests[0].filter,
              "Config Storage files (*.csf)|*.csf|KTU Parameter Data Files (*.ktp)|*.ktp|KTU "
              "Links Files(*.ktl)|*.ktl|All Files (*.*)|*.*||");

    writeBytes(Path("set.CSF"), handMadeFile(4, 2, 2));
    const std::string values =
        "[Product]\t40205\r\nNode = 1\r\nPortNum = 2\r\nSeriesNum = 3\r\nBrandCode = 1\r\n"
        "FamilyCode = 7\r\nConfigCode = 2\r\nProdRev = 2.005\r\nCustCode = 0\r\nCustRev = 0\r\n"
        "10\t2\t5\r\n";
    writeBytes(Path("values.Ktp"), Bytes(values.begin(), values.end()));
    std::string links = values;
    links.replace(1, 7, "Links");
    links.replace(links.size() - 8, 8, "10\t4\r\n");
    writeBytes(Path("links.ktl"), Bytes(links.begin(), links.end()));
    writeBytes(Path("notes.txt"), Bytes{'x'});

    modal->AnswerFile(Path("set.CSF"));
    EXPECT_EQ(file.OpenConfigFile(list, 1), 0u);
    EXPECT_EQ(list.GetSize(), 2);
    modal->AnswerFile(Path("values.Ktp"));
    EXPECT_EQ(file.OpenConfigFile(list, 1), 0u);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.GetPort(0), 2);
    CBlockElementList elements;
    ASSERT_TRUE(list.DecodeInstance(elements, 0));
    EXPECT_EQ(elements.GetElementAttribute(0), kValueAttribute);
    modal->AnswerFile(Path("links.ktl"));
    EXPECT_EQ(file.OpenConfigFile(list, 1), 0u);
    CBlockElementList linkElements;
    ASSERT_TRUE(list.DecodeInstance(linkElements, 0));
    EXPECT_EQ(linkElements.GetElementAttribute(0), kLinkAttribute);
    modal->AnswerFile(Path("notes.txt"));
    EXPECT_EQ(file.OpenConfigFile(list, 1), kNotValidFileType);
}

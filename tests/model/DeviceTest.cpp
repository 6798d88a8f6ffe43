// Devices: lookups and display order, value storage by link kind, requests
// with the device's addressing, file names from the identity, and the
// control configuration.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>

#include "ModelSupport.h"
#include "comm/CommDispatcher.h"
#include "model/ModelServices.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "support/Receiver.h"
#include "support/ScriptedModal.h"

using namespace kt;
using test::MakePayloadAnswer;
using test::U16Answer;
using test::U32Answer;

namespace {

// A control folder and a help folder the common-path service answers with.
class Folders {
  public:
    Folders() {
        EXPECT_TRUE(m_dir.isValid());
        model::SetCommonPathProvider([this](std::string& path, std::uint16_t selector) {
            if (!m_available) {
                path.clear();
                return false;
            }
            path = (selector == model::kPathHelpFolder ? HelpFolder() : ControlFolder());
            return true;
        });
        model::SetUserLanguageProvider([this] { return m_language; });
        std::filesystem::create_directories(ControlFolder());
    }
    ~Folders() {
        model::SetCommonPathProvider({});
        model::SetUserLanguageProvider({});
    }
    std::string ControlFolder() const { return m_dir.path().toStdString() + "/control/"; }
    std::string HelpFolder() const { return m_dir.path().toStdString() + "/help/"; }
    void Install(const std::string& fixture, const std::string& name) const {
        std::filesystem::copy_file(test::ModelDataPath(fixture), ControlFolder() + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::uint16_t m_language = 0x0409;
    bool m_available = true;

  private:
    QTemporaryDir m_dir;
};

void makeWpl(CDevice& d, CNodeItem& node) {
    node.m_nNodeNumber = 4;
    node.m_Address.m_nStation = 7;
    node.SetNodeRoute(AddressRecord(2, 1, 0));
    node.SetNetAddress(AddressRecord(0x7F000001, 4, 0));
    node.SetLocalAddress(AddressRecord(4, 0, 0));
    d.m_pNode = &node;
    d.m_nNodeNumber = 4;
    d.m_nLinkKind = 0;
    d.m_Parms.CreateRecords(10, kRecordProduct);
    d.InitDisplayOrder(10);
}

}  // namespace

TEST(Device, LookupsAndDisplayOrder) {
    CDevice d;
    d.m_Parms.CreateRecords(5, kRecordProduct);
    for (std::uint32_t i : {4u, 0u, 2u})
        d.AddDisplayOrderEntry(i);
    d.AddDisplayOrderEntry(99);  // an entry outside the array
    EXPECT_EQ(d.GetParm(4)->m_nNumber, 5);
    EXPECT_EQ(d.GetParm(5), nullptr);
    EXPECT_EQ(d.GetParm(-1), nullptr);
    EXPECT_EQ(d.GetParmByDisplayIndex(0)->m_nNumber, 5);
    EXPECT_EQ(d.GetParmByDisplayIndex(2)->m_nNumber, 3);
    EXPECT_EQ(d.GetParmByDisplayIndex(3), nullptr);  // entry index outside the array
    EXPECT_EQ(d.GetParmByDisplayIndex(4), nullptr);  // no entry
    EXPECT_EQ(d.GetParmByDisplayIndex(-1), nullptr);
    EXPECT_EQ(d.GetArrayIndex(1), 0);
    EXPECT_EQ(d.GetArrayIndex(4), 4);  // missing entry: the position itself
    EXPECT_EQ(d.FindDisplayIndex(3), 2);
    EXPECT_EQ(d.FindDisplayIndex(2), -1);
    d.InitDisplayOrder(2);  // appends
    EXPECT_EQ(d.GetDisplayOrder()->GetSize(), 6);
    EXPECT_EQ(d.FindDisplayIndex(2), 5);
}

TEST(Device, StoresValuesByLinkKind) {
    CDevice d;
    d.m_Parms.CreateRecords(3, kRecordProduct);
    d.GetParm(2)->m_nFlags = 0x04;  // unsigned 32-bit
    const auto answer = U32Answer(0x12345678);
    d.m_nLinkKind = 2;
    ASSERT_NE(d.StoreParmValue(3, answer.get()), nullptr);
    EXPECT_EQ(d.GetParm(2)->m_nValue, 0x5678);  // the older bus carries 16 bits
    d.m_nLinkKind = 1;
    d.StoreParmValue(3, answer.get());
    EXPECT_EQ(d.GetParm(2)->m_nValue, 0x12345678);
    EXPECT_EQ(d.StoreParmValue(0, answer.get()), nullptr);
    EXPECT_EQ(d.StoreParmValue(4, answer.get()), nullptr);

    d.GetParm(2)->m_nValue = 0x10002;  // the text goes to index = low 16 bits
    const auto text = test::TextAnswer("Forward");
    ASSERT_NE(d.StoreValueText(3, text.get()), nullptr);
    EXPECT_EQ(d.GetParm(2)->GetEnumText(2), "Forward");
    ASSERT_NE(d.SetParmEnumText(1, 7, text.get()), nullptr);
    EXPECT_EQ(d.GetParm(0)->GetEnumText(7), "Forward");
    EXPECT_EQ(d.StoreValueText(4, text.get()), nullptr);
    EXPECT_EQ(d.SetParmEnumText(0, 1, text.get()), nullptr);
}

TEST(Device, IdentityAndPlaceholder) {
    CDevice d;
    EXPECT_EQ(d.m_nBrand, 1);
    d.SetFirmwareRev(2, 5);
    EXPECT_EQ(d.FormatFirmwareRev(), "2.005");
    d.SetOptions(0x00020020, 0x00000100);
    EXPECT_EQ(d.GetOptions(), 0x0000010000020020ull);
    EXPECT_TRUE(d.HasOption(option::kParmFiles));
    EXPECT_TRUE(d.HasOption(option::kFastUpload));
    EXPECT_TRUE(d.HasOption(option::kParmLinks));
    EXPECT_FALSE(d.HasOption(option::kBootMode));
    d.SetPort(3);
    EXPECT_EQ(AddressRecord::FromBytes(d.GetRoute()), AddressRecord(3, 0, 0));
    d.SetRoute(nullptr);
    EXPECT_EQ(AddressRecord::FromBytes(d.GetRoute()), AddressRecord(3, 0, 0));
    // A placeholder without a node.
    EXPECT_EQ(d.GetCommAddress(), nullptr);
    EXPECT_EQ(d.GetStation(), 0);
    EXPECT_EQ(d.GetNodeRoute(), nullptr);
    EXPECT_EQ(d.GetNodeRouteByte(), 0);
    d.SetStation(9);
    d.SetNodeRoute(AddressRecord(1, 1, 1));
    EXPECT_EQ(d.GetStation(), 0);
    // The base device answers nothing of its own.
    EXPECT_EQ(d.SetParmFull(1, nullptr), nullptr);
    EXPECT_FALSE(d.IsProduct());
    EXPECT_FALSE(d.SupportsLinks());
}

TEST(Device, HelpFileNames) {
    Folders folders;
    struct Case {
        std::uint16_t language;
        std::uint8_t brand, family, config;
        std::uint32_t custom;
        const char* name;
    };
    const Case cases[] = {
        {0x0409, 1, 0x10, 5, 0x1A, "0409011000001a.chm"},  // family not 0: configuration 00
        {0x0409, 1, 0x00, 5, 0x1A, "0409010005001a.chm"},  // family 0: the configuration
        {0x0C0A, 2, 0xAB, 0, 0, "080a02ab000000.chm"},     // Spanish of any region
        {0x0807, 1, 1, 0, 0xBEEF, "0407010100beef.chm"},   // German (Swiss): 0x0400 + 7
    };
    for (const Case& c : cases) {
        folders.m_language = c.language;
        CDevice d;
        d.m_nBrand = c.brand;
        d.m_nFamily = c.family;
        d.m_nConfig = c.config;
        d.m_nCustomCode = c.custom;
        std::string name;
        ASSERT_TRUE(d.GetHelpFileName(name));
        EXPECT_EQ(name, folders.HelpFolder() + c.name);
    }
    folders.m_available = false;
    CDevice d;
    std::string name = "x";
    EXPECT_FALSE(d.GetHelpFileName(name));
    EXPECT_EQ(name, "");
}

TEST(Device, ControlFileNamesAndTheLanguageFallback) {
    Folders folders;
    test::ScopedModal modal;
    CDevice tamlink;
    tamlink.m_nLinkKind = 2;
    tamlink.m_nFirmwareNumber = 215;
    tamlink.m_nFamily = 0x20;
    tamlink.m_nSeries = 3;
    std::string name;
    EXPECT_FALSE(tamlink.GetControlConfigFileName(name, model::kPathControlFolder));
    EXPECT_EQ(name, folders.ControlFolder() + "0001200302.bin");
    folders.Install("cc_good.bin", "0001200302.bin");
    EXPECT_TRUE(tamlink.GetControlConfigFileName(name, model::kPathControlFolder));

    CDevice wpl;
    wpl.m_nLinkKind = 0;
    wpl.m_nFirmwareMajor = 3;
    wpl.m_nFirmwareNumber = 999;  // not used for the newer interface
    wpl.m_nFamily = 0x20;
    wpl.m_nSeries = 3;
    wpl.m_nLanguage = 7;
    folders.Install("cc_good.bin", "0001200303.bin");
    EXPECT_TRUE(wpl.GetControlConfigFileName(name, model::kPathControlFolder));
    EXPECT_EQ(name, folders.ControlFolder() + "0001200303.bin");  // the language-0 file
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].text,
              "Cannot find control configuration file " + folders.ControlFolder() +
                  "0701200303.bin. \nThe default file will be used, if available.");
    modal->ClearLog();
    EXPECT_TRUE(wpl.GetControlConfigFileName(name, model::kPathControlFolderQuiet));
    EXPECT_TRUE(modal->Messages().empty());  // quiet
    folders.m_available = false;
    EXPECT_FALSE(wpl.GetControlConfigFileName(name, model::kPathControlFolder));
    EXPECT_EQ(name, "");
}

TEST(Device, LoadControlConfigKeepsOnlyAGoodLoad) {
    Folders folders;
    test::ScopedModal modal;
    CDevice d;  // language 0, brand 1, family 0, series 0, revision 0
    const std::string file = "0001000000.bin";
    EXPECT_FALSE(d.LoadControlConfig());  // no file: nothing shown
    EXPECT_TRUE(modal->Messages().empty());

    folders.Install("cc_good.bin", file);
    ASSERT_TRUE(d.LoadControlConfig());
    CControlConfig* first = d.GetControlConfig();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_nButtonCount, 3);

    struct Case {
        const char* fixture;
        const char* message;
    };
    const Case cases[] = {
        {"cc_bad_crc.bin",
         "The CRC in the Control Configuration file is not valid.  Please install a new file "
         "for this product."},
        {"cc_version2.bin",
         "This Control Configuration file version does not match the version the application "
         "expects."},
        {"cc_language0.bin",
         "The language format in this Control Configuration file does not match what is "
         "expected in this application."},
        {"cc_11_buttons.bin", "Unknown error in the Control Configuration file."},
    };
    for (const Case& c : cases) {
        modal->ClearLog();
        folders.Install(c.fixture, file);
        EXPECT_FALSE(d.LoadControlConfig()) << c.fixture;
        EXPECT_EQ(d.GetControlConfig(), nullptr) << c.fixture;  // never kept
        ASSERT_EQ(modal->Messages().size(), 1u) << c.fixture;
        EXPECT_EQ(modal->Messages()[0].text, c.message);
        EXPECT_EQ(modal->Messages()[0].flags & MB_ICONMASK, MB_ICONSTOP);
    }
    folders.Install("cc_slider_only.bin", file);
    ASSERT_TRUE(d.LoadControlConfig());
    EXPECT_EQ(d.GetControlConfig()->m_nButtonCount, 0);  // the new file, not an old object
}

TEST(Device, ControlFileThatCannotBeOpened) {
    Folders folders;
    test::ScopedModal modal;
    // A socket exists in the folder under the file's name but cannot be opened as a file.
    const std::string path = folders.ControlFolder() + "0001000000.bin";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    CDevice d;
    EXPECT_FALSE(d.LoadControlConfig());
    ::close(fd);
    EXPECT_EQ(d.GetControlConfig(), nullptr);
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].text.rfind("Could not open file.\nFile Error: ", 0), 0u);
}

// --- requests ----------------------------------------------------------

class DeviceRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        m_live = wire::LiveRecordCount();
        link.Open();
    }
    void TearDown() override {
        link.Close();
        EXPECT_EQ(wire::LiveRecordCount(), m_live) << "a record was not given back";
    }
    test::SentRequest only() {
        EXPECT_TRUE(link.WaitFor(1));
        platform::PumpUntil([&] { return receiver.received.size() >= link.Count(); }, 2000);
        auto seen = link.Seen();
        EXPECT_EQ(seen.size(), 1u);
        link.Clear();
        receiver.received.clear();
        return seen.empty() ? test::SentRequest{} : seen[0];
    }
    static void expectAddressing(const test::SentRequest& s, const CDevice& d) {
        EXPECT_EQ(s.target.station, d.GetStation());
        EXPECT_EQ(AddressRecord::FromBytes(s.target.deviceRoute),
                  AddressRecord::FromBytes(d.GetRoute()));
        EXPECT_EQ(AddressRecord::FromBytes(s.target.nodeRoute),
                  AddressRecord::FromBytes(d.GetNodeRoute()));
        EXPECT_EQ(AddressRecord::FromBytes(s.target.commAddress),
                  AddressRecord::FromBytes(d.GetCommAddress()));
        EXPECT_EQ(s.target.linkKind, d.m_nLinkKind);
    }
    test::RecordingLink link;
    test::Receiver receiver;

  private:
    long m_live = 0;
};

TEST_F(DeviceRequests, ProductServicesCarryTheDeviceAddressing) {
    CNodeItem node;
    CProductDevice p;
    makeWpl(p, node);
    const HWND w = receiver.GetSafeHwnd();
    struct Case {
        std::function<void()> send;
        wire::Op op;
        std::uint32_t a, b;
    };
    const std::uint8_t value[4] = {0x34, 0x12, 0, 0};
    const Case cases[] = {
        {[&] { p.RequestParmFull(w, 1, 30, 9); }, wire::Op::NetReadParmFull, 9, 0},
        {[&] { p.RequestParmValue(w, 1, 30, 8); }, wire::Op::NetReadParmValue, 8, 0},
        {[&] { p.RequestParmLink(w, 1, 30, 7); }, wire::Op::NetReadParmLink, 7, 0},
        {[&] { p.RequestParmEnumText(w, 1, 30, 6, 3); }, wire::Op::NetReadParmEnum, 6, 3},
        {[&] { p.WriteParmLink(w, 1, 30, 5, 2); }, wire::Op::NetWriteParmLink, 5, 2},
        {[&] { p.ClearAllLinks(w, 1, 30); }, wire::Op::NetClearAllLinks, 0, 0},
        {[&] { p.WriteParmValue(w, 1, 76, 4, 2, value); }, wire::Op::NetWriteParmValue, 4, 0},
    };
    for (const Case& c : cases) {
        c.send();
        const test::SentRequest s = only();
        EXPECT_EQ(s.op, c.op) << wire::OpName(c.op);
        EXPECT_EQ(s.args.a, c.a) << wire::OpName(c.op);
        if (c.op != wire::Op::NetWriteParmValue) {
            EXPECT_EQ(s.args.b, c.b) << wire::OpName(c.op);
        }
        expectAddressing(s, p);
        // Over the serial library a node of link kind 0 is reached by its local address.
        EXPECT_EQ(AddressRecord::FromBytes(s.target.commAddress), AddressRecord(4, 0, 0));
    }
}

TEST_F(DeviceRequests, PeripheralSortsUseTheirOwnServices) {
    CNodeItem node;
    CPeripheralDevice conv, adapter, other;
    for (CPeripheralDevice* d : {&conv, &adapter, &other}) {
        makeWpl(*d, node);
        d->m_nLinkKind = 2;
        d->SetPort(1);
    }
    adapter.m_nConfig = 5;
    other.m_nFamily = 0x10;
    EXPECT_TRUE(conv.IsLocalAdapter());
    EXPECT_FALSE(conv.HasAdapterParms());
    EXPECT_FALSE(adapter.IsLocalAdapter());
    EXPECT_TRUE(adapter.HasAdapterParms());
    EXPECT_FALSE(other.IsLocalAdapter());
    EXPECT_FALSE(other.HasAdapterParms());

    const HWND w = receiver.GetSafeHwnd();
    const std::uint8_t value[4] = {0x78, 0x56, 0x34, 0x12};
    struct Case {
        std::function<void()> send;
        wire::Op op;
        std::uint32_t a, b;
        bool byNodeNumber;
    };
    const Case cases[] = {
        {[&] { conv.RequestParmFull(w, 1, 9, 3); }, wire::Op::ReadAdapterPortParmValue, 3, 0, true},
        {[&] { conv.RequestParmValue(w, 1, 9, 3); }, wire::Op::ReadAdapterPortParmValue, 3, 0,
         true},
        {[&] { conv.WriteParmValue(w, 1, 9, 3, 4, value); }, wire::Op::WriteAdapterPortParmValue, 3,
         0x5678, true},
        {[&] { adapter.RequestParmFull(w, 1, 9, 2); }, wire::Op::ReadAdapterParmFull, 2, 0, true},
        {[&] { adapter.RequestParmValue(w, 1, 9, 2); }, wire::Op::ReadAdapterParmValue, 2, 0, true},
        {[&] { adapter.WriteParmValue(w, 1, 9, 2, 1, value); }, wire::Op::WriteAdapterParmValue, 2,
         0x78, true},
        {[&] { adapter.RequestParmEnumText(w, 1, 9, 2, 1); }, wire::Op::NetReadParmEnum, 2, 1,
         false},
        {[&] { other.RequestParmFull(w, 1, 9, 5); }, wire::Op::NetReadParmFull, 5, 0, false},
        {[&] { other.RequestParmValue(w, 1, 9, 5); }, wire::Op::NetReadParmValue, 5, 0, false},
        {[&] { other.RequestParmEnumText(w, 1, 9, 5, 6); }, wire::Op::NetReadParmEnum, 5, 6, false},
        {[&] { other.WriteParmValue(w, 1, 9, 5, 4, value); }, wire::Op::NetWriteParmValue, 5, 0,
         false},
    };
    for (const Case& c : cases) {
        c.send();
        const test::SentRequest s = only();
        EXPECT_EQ(s.op, c.op) << wire::OpName(c.op);
        EXPECT_EQ(s.args.a, c.a) << wire::OpName(c.op);
        if (c.op != wire::Op::NetWriteParmValue) {
            EXPECT_EQ(s.args.b, c.b) << wire::OpName(c.op);
        }
        if (c.byNodeNumber) {
            EXPECT_EQ(s.target.station, 4) << wire::OpName(c.op);  // the node number
        } else {
            expectAddressing(s, other);
        }
        if (c.op == wire::Op::NetWriteParmValue) {
            EXPECT_EQ(s.request.data, (wire::Bytes{0x78, 0x56, 0x34, 0x12}));
        }
    }
}

TEST_F(DeviceRequests, LocalConverterTextRequestFailsBeforeItReturns) {
    CPeripheralDevice conv;
    conv.m_Parms.CreateRecords(7, kRecordLocalConverter);
    int requester = 0;
    const auto user = reinterpret_cast<wire::UserValue>(&requester);
    bool returned = false;
    receiver.onReceive = [&](const test::Received&) { EXPECT_FALSE(returned); };
    conv.RequestParmEnumText(receiver.GetSafeHwnd(), user, 26, 3, 1);
    returned = true;
    ASSERT_EQ(receiver.received.size(), 1u);
    const test::Received& r = receiver.received[0];
    EXPECT_EQ(r.message, WM_COMM_FAILURE);
    EXPECT_EQ(r.tag, 26);
    EXPECT_EQ(r.user, user);  // the full pointer, not 32 bits of it
    EXPECT_EQ(r.bytes[4], 0);
    EXPECT_EQ(r.bytes[5], 0);
    EXPECT_EQ(r.bytes[6], 3);
    EXPECT_EQ(wire::GetU32(r.bytes.data()), static_cast<std::uint32_t>(user));
    EXPECT_EQ(link.Count(), 0u);  // nothing went to the library
    // A window that is gone gets nothing, and the buffer is not lost.
    conv.RequestParmEnumText(kNullHwnd, 0, 26, 3, 1);
}

// --- the local serial converter's table ----------------------------------

TEST(LocalConverter, FillsRecordsFromItsTable) {
    CPeripheralDevice conv;
    conv.m_Parms.CreateRecords(8, kRecordLocalConverter);
    const auto answer = U16Answer(215);
    CParmRecord* r = conv.SetParmFull(6, answer.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_strName, "Firmware Version");
    EXPECT_EQ(r->m_nValue, 215);
    EXPECT_EQ(r->FormatValue(r->m_nValue), "2.15");
    EXPECT_FALSE(r->IsWritable());
    r = conv.SetParmFull(7, answer.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_nDefault, 31);
    EXPECT_EQ(r->m_nMaximum, 64);
    EXPECT_TRUE(r->IsWritable());
    r = conv.SetParmFull(3, answer.get());
    EXPECT_EQ(r->m_strUnits, "mS  ");
    EXPECT_EQ(r->m_strName, "Message TIMEOUT ");
    EXPECT_EQ(conv.SetParmFull(0, answer.get()), nullptr);
    EXPECT_EQ(conv.SetParmFull(8, answer.get()), nullptr);  // a record without a table row
    EXPECT_EQ(conv.SetParmFull(9, answer.get()), nullptr);

    // The editor pages refresh such records from a value answer.
    CParmRecord standalone;
    standalone.m_nNumber = 4;
    ASSERT_TRUE(standalone.LoadAdapterParm(U16Answer(5).get()));
    EXPECT_EQ(standalone.m_strName, "Applicat TIMEOUT");
    EXPECT_EQ(standalone.m_strUnits, "Secs");
    EXPECT_EQ(standalone.m_nValue, 5);
    standalone.m_nNumber = 8;
    EXPECT_FALSE(standalone.LoadAdapterParm(U16Answer(5).get()));
}

TEST(Device, SetParmFullByLinkKind) {
    const auto d32 = test::MakeAnswer(test::ReadFixture("descriptor32.bin"));
    const auto d16 = test::MakeAnswer(test::ReadFixture("descriptor16.bin"));
    for (int kind = 0; kind <= 8; ++kind) {
        CProductDevice p;
        CPeripheralDevice q;
        q.m_nFamily = 0x10;
        for (CDevice* d : {static_cast<CDevice*>(&p), static_cast<CDevice*>(&q)}) {
            d->m_nLinkKind = static_cast<std::uint8_t>(kind);
            d->m_Parms.CreateRecords(2, kRecordProduct);
            const bool wpl = kind <= 1;
            CParmRecord* r = d->SetParmFull(2, wpl ? d32.get() : d16.get());
            ASSERT_NE(r, nullptr);
            if (kind <= 7)
                EXPECT_EQ(r->m_strName, wpl ? "Accel Time 1    " : "Motor NP Volts X") << kind;
            else
                EXPECT_EQ(r->m_strName, "----------------") << kind;  // unchanged
            EXPECT_EQ(d->SetParmFull(3, d32.get()), nullptr);
        }
    }
}

// The standard drive served over EtherNet/IP on loopback and reached through
// the dispatcher, as the program reaches it: identity, descriptors,
// enumeration texts, writes read back and the node's own refusals arrive as
// the object model gives them; and kt-devicesim runs such a node for a
// program that reads its address file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>

#include "EnipSupport.h"
#include "comm/CommDispatcher.h"
#include "platform/Window.h"
#include "quenlo/EnipPing.h"
#include "sim/Node.h"
#include "support/Receiver.h"
#include "wire/Mapping.h"

using namespace kt;
using quenlo::enip::Dotted;

namespace {

// Passed as the second and third route of the dispatcher calls in this file. The port under test
// travels in the first byte of the first route, which call() builds.
const std::uint8_t kNoRoute[6] = {};

// Reads of a received record's bytes (bounded by the copy).
std::uint32_t u32At(const test::Received& r, std::size_t off) {
    // A record too short for the read gives all ones instead of reading past the end, so a cut
    // answer shows up as a wrong value in the caller's check. With 8 bytes, off 4 reads bytes 4 to
    // 7, while off 5 gives 0xFFFFFFFF.
    return off + 4 <= r.bytes.size() ? wire::GetU32(r.bytes.data() + off) : 0xFFFFFFFF;
}
std::uint16_t u16At(const test::Received& r, std::size_t off) {
    // The same bound for two bytes; a real value of 0xFFFF looks the same as a record that is too
    // short.
    return off + 2 <= r.bytes.size() ? wire::GetU16(r.bytes.data() + off) : 0xFFFF;
}
// A zero-terminated text at off, at most max characters, trailing blanks removed.
std::string textAt(const test::Received& r, std::size_t off, std::size_t max = 256) {
    std::string t;
    for (std::size_t i = off; i < r.bytes.size() && t.size() < max && r.bytes[i]; ++i)
        t.push_back(static_cast<char>(r.bytes[i]));
    // For an empty or all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // result is empty. For "AB  " it gives 1, and two characters are kept.
    return t.substr(0, t.find_last_not_of(' ') + 1);
}
// Applied to the model's own texts, so that both sides of a comparison have lost their trailing
// blanks. Leading blanks stay.
std::string trimmed(const std::string& s) {
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Serves the standard drive from the same sim::Node that the tests hold. A test can therefore send
// a request through the dispatcher and ask the node directly what the answer or the stored value
// should be.
class EnipNode : public ::testing::Test {
  protected:
    void SetUp() override {
        // Taken before any request is made. TearDown compares against this count and not against
        // zero, so records alive before the test are not blamed on it.
        m_live = wire::LiveRecordCount();
        std::string why;
        node = sim::Node::LoadFile(sim::StandardDevicePath(), &why);
        // The skip leaves node null and the rest of the fixture not set up. GoogleTest still calls
        // TearDown after a skipped SetUp, which is why TearDown tests node first.
        if (!node)
            GTEST_SKIP() << "the standard drive does not load: " << why;
        sim::enip::ServerOptions o;
        o.address = "127.0.0.2";
        // Port 0 lets the system pick a free port. The real number is known once Start has
        // succeeded, so the settings below must be filled in after it.
        o.port = 0;
        server = sim::enip::ServerThread::ForNode(node, o);
        ASSERT_TRUE(server->Start(&why)) << why;
        test::UseEnetSettings(server->Get().Port());
        // The settings and the connection kind are in place before Init opens the dispatcher, and
        // the node's address follows through Connect once Init has returned 1.
        g_CommDispatcher.m_nConnectionKind = 1;
        ASSERT_EQ(g_CommDispatcher.Init(nullptr, 0), 1);
        g_CommDispatcher.Disconnect();
        g_CommDispatcher.Connect(0, 0, server->Get().Address(), 0);
    }
    void TearDown() override {
        if (!node)
            return;
        g_CommDispatcher.Close();
        // The dispatcher is a global that other tests in the program use too, so the kind set in
        // SetUp is taken back here.
        g_CommDispatcher.m_nConnectionKind = 0;
        // Messages still queued after Close may carry records. They are pumped out, for up to two
        // seconds, before the count is compared, so that a record on its way is not reported as
        // lost.
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
        EXPECT_EQ(wire::LiveRecordCount(), m_live) << "a record was not given back";
    }

    // Sends one request with `send(window, route)` and returns what came back.
    template <typename Send>
    test::Received call(std::uint8_t port, Send send) {
        // The receiver gets a function that hands records back through the dispatcher; without it
        // the count in TearDown would not return to its starting value.
        test::Receiver r([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
        const std::uint8_t route[6] = {port, 0, 0, 0, 0, 0};
        send(r.GetSafeHwnd(), route);
        // ASSERT_TRUE cannot be used in a function that returns a value. After a time-out the
        // failure is noted and an empty Received is returned, so the caller's check of the message
        // has to stop the test.
        EXPECT_TRUE(r.WaitFor(1));
        return r.received.empty() ? test::Received{} : r.received[0];
    }

    // The first parameter of the product for which `pick` holds.
    std::pair<std::uint16_t, sim::Parameter> parameter(
        const std::function<bool(const sim::Parameter&)>& pick) {
        const sim::Device* product = node->FindDevice(0);
        // Parameters are numbered from 1 on the wire but stored from index 0, so a match at index
        // 4 is returned as number 5. A missing product ends the loop at once and is reported like
        // a missing parameter.
        for (std::size_t i = 0; product && i < product->parameters.size(); ++i)
            if (pick(product->parameters[i]))
                return {static_cast<std::uint16_t>(i + 1), product->parameters[i]};
        ADD_FAILURE() << "no such parameter in the standard drive";
        // The failure above does not stop the caller, which goes on with number 0 unless it checks
        // for it, as WriteThenReadBack does.
        return {0, {}};
    }

    std::shared_ptr<sim::Node> node;
    // Declared after node, so it is destroyed first, while the fixture still holds the node it
    // serves.
    std::unique_ptr<sim::enip::ServerThread> server;

  private:
    long m_live = 0;
};

}  // namespace

TEST_F(EnipNode, AnswersAreTheObjectModelsByteForByte) {
    // Every answer equals what the object model gives for the same request,
    // as the Ethernet library delivers it. (The product's standard objects
    // answer as an adapter's do: see StandardObjectsAnswerAlikeWhateverTheRequest.)
    struct Case {
        const char* name;
        wire::Op op;
        std::uint8_t port;
        wire::Args args;
        // Must make the same request as op, port and args describe. Those three drive the direct
        // call to the node, this one drives the dispatcher, and a row where they differ compares
        // two unrelated answers.
        std::function<void(HWND, const std::uint8_t*)> send;
    };
    auto a = [](std::uint32_t x, std::uint32_t y = 0) {
        wire::Args args;
        args.a = x;
        args.b = y;
        return args;
    };
    // At least two texts are needed because the enumeration case asks for text 1, the second one.
    // The number is copied into that case's lambda by an init capture, since a structured binding
    // cannot be captured by name before C++20.
    const auto [enumParm, enumP] = parameter(
        [](const sim::Parameter& p) { return (p.flags & sim::flag::kEnum) && p.texts.size() > 1; });
    const Case cases[] = {
        {"vendor",
         wire::Op::NetReadProductVendorCode,
         0,
         {},
         [](HWND w, const std::uint8_t* r) {
             // The port is not named in these calls: it comes in through r, whose first byte
             // call() sets from the case's port. The last 1 is the tag.
             g_CommDispatcher.ReadProductVendorCode(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1);
         }},
        {"revision",
         wire::Op::NetReadProductRevision,
         0,
         {},
         [](HWND w, const std::uint8_t* r) {
             g_CommDispatcher.ReadProductRevision(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1);
         }},
        {"options",
         wire::Op::NetReadProductOptions,
         0,
         {},
         [](HWND w, const std::uint8_t* r) {
             g_CommDispatcher.ReadProductOptions(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1);
         }},
        {"number of parameters",
         wire::Op::NetReadNumParms,
         0,
         {},
         [](HWND w, const std::uint8_t* r) {
             g_CommDispatcher.ReadNumParms(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1);
         }},
        {"descriptor, 32-bit layout", wire::Op::NetReadParmFull, 0, a(1),
         [](HWND w, const std::uint8_t* r) {
             g_CommDispatcher.ReadParmFull(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1, 1);
         }},
        {"enumeration text", wire::Op::NetReadParmEnum, 0, a(enumParm, 1),
         [p = enumParm](HWND w, const std::uint8_t* r) {
             g_CommDispatcher.ReadParmEnum(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1, p, 1);
         }},
        {"file text", wire::Op::NetReadFileText, 0, a(1),
         [](HWND w, const std::uint8_t* r) {
             g_CommDispatcher.ReadFileText(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1, 1);
         }},
        {"peripheral's family text",
         wire::Op::NetReadProductFamilyText,
         5,
         {},
         [](HWND w, const std::uint8_t* r) {
             g_CommDispatcher.ReadProductFamilyText(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1);
         }},
        {"peripheral's descriptor", wire::Op::NetReadParmFull, 5, a(2),
         [](HWND w, const std::uint8_t* r) {
             g_CommDispatcher.ReadParmFull(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1, 2);
         }},
        {"network address",
         wire::Op::NetReadNetworkNodeAddress,
         0,
         {},
         [](HWND w, const std::uint8_t* r) {
             g_CommDispatcher.ReadNetworkNodeAddress(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wire::Request request = wire::Encode(c.op, c.port, c.args);
        // The reference answer comes from the node itself, with no socket or dispatcher between,
        // so a difference further down points at the transport or the delivery.
        const wire::Reply reply = node->Handle(request);
        const test::Received got = call(c.port, c.send);
        // When the model refuses the request, the dispatcher must deliver a failure. There is no
        // payload to compare then, so the case ends here.
        if (reply.status != 0) {
            EXPECT_EQ(got.message, WM_COMM_FAILURE);
            continue;
        }
        ASSERT_EQ(got.message, WM_COMM_ANSWER);
        const wire::Bytes expected =
            wire::AnswerPayload(c.op, request, reply, wire::Link::Ethernet);
        // The payload starts after the first 4 bytes of the record, and the record may be longer
        // than the payload. A 2-byte payload needs at least 6 bytes, of which 4 and 5 are
        // compared; the assertion keeps the iterators below in range.
        ASSERT_GE(got.bytes.size(), 4 + expected.size());
        EXPECT_EQ(wire::Bytes(got.bytes.begin() + 4, got.bytes.begin() + 4 + expected.size()),
                  expected);
    }
}

// Builds a raw request without data. The port is left as a new wire::Request has it, so these
// requests address the node and its product, not a peripheral.
wire::Request cipRequest(std::uint8_t service, std::uint16_t cls, std::uint32_t instance,
                         std::uint16_t attribute) {
    wire::Request r;
    r.service = service;
    r.cls = cls;
    r.instance = instance;
    r.attribute = attribute;
    return r;
}

// The standard Identity, TCP/IP Interface and Ethernet Link objects give one
// answer whatever the form of the request, as an adapter's objects do.
TEST_F(EnipNode, StandardObjectsAnswerAlikeWhateverTheRequest) {
    // The bare transport gives back the status and data of the reply as they came, where the
    // dispatcher would turn a refusal into a failure record.
    test::TransportRunner run(server->Get().Port());
    const std::uint32_t a = server->Get().Address();
    auto get = [&](const wire::Request& r) {
        auto o = run.Run(a, r);
        EXPECT_TRUE(o && o->fault == wire::Fault::None);
        // Without an outcome the caller gets status 0xFF and no data, so its own status or size
        // checks fail and nothing is dereferenced.
        return o ? o->reply : wire::Reply{0xFF, 0, {}};
    };
    // The product name read singly is the end of read-all, not blank-padded.
    const wire::Reply all = get(cipRequest(0x01, 0x01, 1, 0));
    const wire::Reply name = get(cipRequest(0x0E, 0x01, 1, 7));
    ASSERT_EQ(name.status, 0);
    ASSERT_FALSE(name.data.empty());
    // Must hold before the next line steps back from the end of read-all by the length of the
    // name.
    ASSERT_GE(all.data.size(), name.data.size());
    EXPECT_TRUE(std::equal(name.data.begin(), name.data.end(), all.data.end() - name.data.size()));
    // The first byte counts the characters after it: a name of 10 characters is 11 bytes long and
    // starts with 10.
    EXPECT_EQ(name.data[0], name.data.size() - 1) << "a short string";
    EXPECT_NE(name.data.back(), ' ');
    // The configuration method read singly is the word at 8 of read-all.
    const wire::Reply config = get(cipRequest(0x01, 0xF5, 1, 0));
    const wire::Reply method = get(cipRequest(0x0E, 0xF5, 1, 3));
    ASSERT_EQ(method.status, 0);
    // Read-all must reach past byte 11, because bytes 8 to 11 are taken from it for the
    // comparison.
    ASSERT_GE(config.data.size(), 12u);
    EXPECT_EQ(method.data, wire::Bytes(config.data.begin() + 8, config.data.begin() + 12));
    // The Ethernet Link object: speed, flags and physical address.
    const std::size_t sizes[] = {4, 4, 6};
    // Attribute numbers start at 1 and the sizes at index 0, so attribute 3 is checked against
    // sizes[2], which is 6. The loop's limit has to follow the length of that array.
    for (std::uint16_t attr = 1; attr <= 3; ++attr) {
        const wire::Reply r = get(cipRequest(0x0E, 0xF6, 1, attr));
        EXPECT_EQ(r.status, 0) << "Ethernet Link attribute " << attr;
        EXPECT_EQ(r.data.size(), sizes[attr - 1]) << "Ethernet Link attribute " << attr;
    }
}

// A missing class, instance or attribute and a service an object does not
// have are answered with the general statuses CIP defines for them.
TEST_F(EnipNode, MissingObjectsAttributesAndServicesAreCipStatuses) {
    struct Case {
        const char* name;
        wire::Request request;
        std::uint8_t status;
    };
    // Each row has one thing wrong and the rest valid. The attribute row, for example, relies on
    // parameter 1 existing; otherwise the answer would be 0x16 for the instance and not 0x14.
    const Case cases[] = {
        {"unknown class", cipRequest(0x0E, 0x99, 1, 1), 0x05},
        {"unknown parameter", cipRequest(0x0E, 0x66, 60000, 9), 0x16},
        {"unknown attribute of a parameter", cipRequest(0x0E, 0x66, 1, 77), 0x14},
        {"service a parameter does not have", cipRequest(0x33, 0x66, 1, 0), 0x08},
        {"unknown Identity instance", cipRequest(0x0E, 0x01, 2, 1), 0x16},
        {"unknown Ethernet Link attribute", cipRequest(0x0E, 0xF6, 1, 99), 0x14},
        {"service the Ethernet Link does not have", cipRequest(0x4D, 0xF6, 1, 0), 0x08},
    };
    test::TransportRunner run(server->Get().Port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = run.Run(server->Get().Address(), c.request);
        // A refusal is still a complete reply, so the transport reports no fault and the reason
        // stands in the reply's status.
        ASSERT_TRUE(o && o->fault == wire::Fault::None);
        EXPECT_EQ(o->reply.status, c.status);
        EXPECT_EQ(o->reply.extStatus, 0);
    }
}

TEST_F(EnipNode, IdentityDescriptorAndEnumerationText) {
    const sim::Device* product = node->FindDevice(0);
    ASSERT_TRUE(product);
    auto vendor = call(0, [](HWND w, const std::uint8_t* r) {
        g_CommDispatcher.ReadProductVendorCode(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1);
    });
    ASSERT_EQ(vendor.message, WM_COMM_ANSWER);
    EXPECT_EQ(u16At(vendor, 4), product->vendor);
    auto family = call(0, [](HWND w, const std::uint8_t* r) {
        g_CommDispatcher.ReadProductFamilyText(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1);
    });
    ASSERT_EQ(family.message, WM_COMM_ANSWER);
    EXPECT_EQ(textAt(family, 4), trimmed(product->familyText));

    // The 32-bit descriptor: flags, value, minimum, maximum, default, ...,
    // name at payload offset 40.
    const auto [number, p] =
        parameter([](const sim::Parameter& q) { return q.maximum > q.minimum && !q.name.empty(); });
    auto full = call(0, [n = number](HWND w, const std::uint8_t* r) {
        g_CommDispatcher.ReadParmFull(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1, n);
    });
    ASSERT_EQ(full.message, WM_COMM_ANSWER);
    EXPECT_EQ(u32At(full, 4), p.flags);
    // The current value is asked of the node, because the parameter's description carries the
    // limits and the default but the value can change by writes.
    EXPECT_EQ(u32At(full, 8), node->ParameterValue(0, number).value_or(~0u));
    EXPECT_EQ(u32At(full, 12), p.minimum);
    EXPECT_EQ(u32At(full, 16), p.maximum);
    EXPECT_EQ(u32At(full, 20), p.defaultValue);
    // Record offset 44 is the 4 leading bytes plus payload offset 40. The limit of 16 keeps the
    // read out of what follows when no zero ends the name.
    EXPECT_EQ(textAt(full, 44, 16), trimmed(p.name));

    const auto [enumParm, e] = parameter(
        [](const sim::Parameter& q) { return (q.flags & sim::flag::kEnum) && q.texts.size() > 1; });
    auto text = call(0, [n = enumParm](HWND w, const std::uint8_t* r) {
        g_CommDispatcher.ReadParmEnum(w, 0, 1, r, kNoRoute, kNoRoute, 0, 1, n, 1);
    });
    ASSERT_EQ(text.message, WM_COMM_ANSWER);
    EXPECT_EQ(textAt(text, 4), trimmed(e.texts[1]));
}

TEST_F(EnipNode, WriteThenReadBack) {
    // The conditions make both writes below possible. A maximum above minimum + 1 puts minimum + 1
    // strictly inside the range, and a maximum below 0x8000 lets maximum + 1 still fit in two
    // bytes: 0x7FFF gives 0x8000.
    const auto [number, p] = parameter([](const sim::Parameter& q) {
        return (q.flags & sim::flag::kWritable) && !(q.flags & sim::flag::kEnum) &&
               sim::DataSizeOf(q.flags) == 2 && q.maximum > q.minimum + 1 && q.maximum < 0x8000;
    });
    // Number 0 means that no parameter matched; nothing may be written then.
    ASSERT_NE(number, 0);
    const std::uint16_t value = static_cast<std::uint16_t>(p.minimum + 1);
    // Low byte first, as CIP sends integers: 0x0102 goes out as 02 01.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                   static_cast<std::uint8_t>(value >> 8)};
    auto write = call(0, [&, n = number](HWND w, const std::uint8_t* r) {
        g_CommDispatcher.WriteParmValue(w, 0, 1, r, kNoRoute, kNoRoute, 0, 76, n, 2, bytes);
    });
    ASSERT_EQ(write.message, WM_COMM_ANSWER);
    EXPECT_EQ(write.tag, 76);
    auto read = call(0, [n = number](HWND w, const std::uint8_t* r) {
        g_CommDispatcher.ReadParmValue(w, 0, 1, r, kNoRoute, kNoRoute, 0, 2, n);
    });
    ASSERT_EQ(read.message, WM_COMM_ANSWER);
    // Two bytes were written but four are read back. The value is below 0x8000, so widening it
    // gives the same number whether it is taken as signed or not.
    EXPECT_EQ(u32At(read, 4), value) << "32-bit value for link kind 0";
    // Asked of the node directly, which shows that the write reached the model and was not merely
    // answered.
    EXPECT_EQ(node->ParameterValue(0, number), value);

    // Out of range: the device's own error, as the object error of the record.
    const std::uint32_t tooBig = p.maximum + 1;
    const std::uint8_t big[2] = {static_cast<std::uint8_t>(tooBig),
                                 static_cast<std::uint8_t>(tooBig >> 8)};
    auto refused = call(0, [&, n = number](HWND w, const std::uint8_t* r) {
        g_CommDispatcher.WriteParmValue(w, 0, 1, r, kNoRoute, kNoRoute, 0, 76, n, 2, big);
    });
    ASSERT_EQ(refused.message, WM_COMM_FAILURE);
    const wire::ErrorBlock b = refused.Block();
    EXPECT_EQ(b.ErrorClass(), wire::kErrObject);
    EXPECT_EQ(b.ErrorCode(), sim::err::kOutOfRange);
    EXPECT_EQ(refused.bytes[8], sim::err::kOutOfRange);
    EXPECT_EQ(Dotted(b.Address()), "127.0.0.2");
    // The refused write must leave the earlier value in place.
    EXPECT_EQ(node->ParameterValue(0, number), value);
}

TEST_F(EnipNode, PortWithoutADeviceIsACipError) {
    // The test depends on port 3 being empty in the standard drive. A device placed there would
    // answer the read and take away the failure.
    ASSERT_FALSE(node->FindDevice(3));
    auto r = call(3, [](HWND w, const std::uint8_t* route) {
        g_CommDispatcher.ReadParmValue(w, 0, 1, route, kNoRoute, kNoRoute, 0, 9, 1);
    });
    ASSERT_EQ(r.message, WM_COMM_FAILURE);
    const wire::ErrorBlock b = r.Block();
    // The refusal comes from the node's routing, so it carries a CIP status and not an object
    // error, unlike the out-of-range write, which the device itself refuses.
    EXPECT_EQ(b.ErrorClass(), wire::kErrCip);
    EXPECT_EQ(b.ErrorCode(), 0x01);  // the node could not route it
    EXPECT_EQ(b.Port(), 3);
    EXPECT_GE(b.AddressKind(), 2);
    EXPECT_EQ(Dotted(b.Address()), "127.0.0.2");
}

// ---------------------------------------------------------------------------

TEST(DeviceSim, RunsANodeForTheProgramAndStopsWithItsParent) {
    const QString exe =
        QFileInfo(QCoreApplication::applicationDirPath() + "/../src/sim/devicesim/kt-devicesim")
            .absoluteFilePath();
    if (!QFileInfo(exe).isExecutable())
        GTEST_SKIP() << "kt-devicesim is not built";
    std::string why;
    // The loaded node is dropped at once. The call finds out whether the drive file can be loaded
    // here, since kt-devicesim is given the same file.
    if (!sim::Node::LoadFile(sim::StandardDevicePath(), &why))
        GTEST_SKIP() << "the standard drive does not load: " << why;
    QTemporaryDir dir;
    const QString addressFile = dir.filePath("address.txt");

    // A stand-in for the program: kt-devicesim stops when it ends.
    QProcess parent;
    // The 30 seconds must outlast the start and the checks below, or kt-devicesim would stop too
    // early. The process is killed long before that in a normal run.
    parent.start("sleep", {"30"});
    ASSERT_TRUE(parent.waitForStarted(5000));

    // An ephemeral port would need the program to know it; take one that is
    // free now on 127.0.0.4.
    std::uint16_t port = 0;
    {
        // The inner block ends the probe, and with it the use of the port, before kt-devicesim is
        // started on the same number.
        auto probe = test::StartEchoNode("127.0.0.4");
        ASSERT_TRUE(probe);
        port = probe->Get().Port();
    }
    QProcess sim;
    // With both channels merged, the loop below finds "ready" whichever of the two it is written
    // to.
    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(exe,
              {"--enet", QString("127.0.0.4:%1").arg(port),
               QString::fromStdString(sim::StandardDevicePath()), "--address-file", addressFile,
               "--parent", QString::number(parent.processId()), "--tick-ms", "50"});
    QByteArray said;
    // Output can come in pieces, so it is gathered until the word is complete. The loop also ends
    // when the process exits or is silent for 10 seconds, and the assertion then prints what was
    // said.
    while (!said.contains("ready") && sim.state() != QProcess::NotRunning)
        if (!sim.waitForReadyRead(10000))
            break;
        else
            said += sim.readAll();
    ASSERT_TRUE(said.contains("ready")) << said.toStdString();

    std::ifstream in(addressFile.toStdString());
    std::string line;
    // Read after "ready" has been seen. getline removes the line feed but keeps the carriage
    // return, so the expected text ends in \r.
    std::getline(in, line);
    EXPECT_EQ(line, "IP_ADDRESS = 127.0.0.4\r");

    quenlo::PingOptions o;
    o.port = port;
    EXPECT_EQ(quenlo::PingNode(test::Ipv4("127.0.0.4"), o), 1);

    parent.kill();
    // A killed child keeps its process id until it has been waited for, so without this wait
    // kt-devicesim could still find its parent there.
    parent.waitForFinished(5000);
    EXPECT_TRUE(sim.waitForFinished(10000)) << "kt-devicesim did not stop with its parent";
    // A normal exit with code 0 shows that the simulator ended by itself and did not crash.
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_EQ(quenlo::PingNode(test::Ipv4("127.0.0.4"), o), 0);
}

TEST(DeviceSim, RefusesWhatItCannotRun) {
    const QString exe =
        QFileInfo(QCoreApplication::applicationDirPath() + "/../src/sim/devicesim/kt-devicesim")
            .absoluteFilePath();
    if (!QFileInfo(exe).isExecutable())
        GTEST_SKIP() << "kt-devicesim is not built";
    struct Case {
        QStringList args;
        int exitCode;
    };
    // Code 2 stands for a command line that is refused and 1 for a valid one whose drive file
    // cannot be loaded. The rows with x.json expect 2 although no such file is provided, so the
    // address has to be checked before the file; 70000 is above the highest port, 65535.
    const Case cases[] = {
        {{"--help"}, 0},
        {{}, 2},
        {{"--enet"}, 2},
        {{"--enet", "10.0.0.1", "x.json"}, 2},  // not a loopback address
        {{"--enet", "127.0.0.2:70000", "x.json"}, 2},
        {{"--frobnicate"}, 2},
        {{"--enet", "127.0.0.2:0", "/nonexistent/drive.json"}, 1},
    };
    for (const Case& c : cases) {
        QProcess p;
        p.start(exe, c.args);
        // Also fails when the program could not be started, so an exit code is compared only for a
        // process that really ran to its end.
        ASSERT_TRUE(p.waitForFinished(10000)) << c.args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
    }
}

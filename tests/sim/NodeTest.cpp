// The simulated node: its descriptions, writes and their checks, injected
// faults, the running drive, and the configuration blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "sim/Node.h"
#include "wire/Mapping.h"
#include "wire/Record.h"
#include "wire/Status.h"

using namespace kt;
using wire::Bytes;
using wire::Op;

namespace {

// Exercises a simulated node in process, with no socket or server thread. Requests are built with
// wire::Encode and passed straight to Node::Handle; the tests then check the reply and often the
// node's own state, read through ParameterValue, State or FindDevice. Each test loads its own
// node, from JSON text or a shipped description, so nothing carries over from one test to the
// next. Inside a test the order of calls matters, because writes, injected faults, control and
// Tick change what later lines see. Simulated time is advanced with Tick, in seconds, so the tests
// do not sleep.
wire::Args args(std::uint32_t a = 0, std::uint32_t b = 0, Bytes bytes = {}) {
    wire::Args x;
    x.a = a;
    x.b = b;
    x.bytes = std::move(bytes);
    return x;
}

// Names no source, so these requests all come from Handle's default one. Tests about who holds the
// drive need callAs instead.
wire::Reply call(sim::Node& n, Op op, std::uint8_t port, const wire::Args& a = {}) {
    return n.Handle(wire::Encode(op, port, a));
}

// Low byte first, as the wire has it: 600 is 0x0258 and becomes {0x58, 0x02}.
Bytes le16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

// A failed load is recorded with the loader's message, but the null pointer is still returned,
// since a fatal assertion cannot leave a function that returns a value. Callers therefore assert
// the pointer again before they dereference it.
std::unique_ptr<sim::Node> load(const std::string& json) {
    std::string error;
    auto n = sim::Node::LoadJson(json, &error);
    EXPECT_TRUE(n) << error;
    return n;
}

// A small node: a product with a few parameters of different kinds, and the
// local serial converter.
const char* kSmall = R"({
  "node": {"station": 7, "interfaceCode": 127},
  "devices": [
    {"port": 0, "parameters": [
      {"name": "Speed", "units": "Hz", "type": "u16", "decimals": 1, "min": 0, "max": 600,
       "value": 300, "writable": true},
      {"name": "Trim", "type": "s16", "min": -100, "max": 100, "writable": true},
      {"name": "Monitor", "type": "u16", "value": 5},
      {"name": "Options", "type": "bin8", "bits": ["A", "B", "C"], "writable": true},
      {"name": "Mode", "type": "u8", "enum": ["Off", "On"], "writable": true, "notInRun": true},
      {"name": "Gain", "type": "real", "min": 0.5, "max": 2.0, "value": 1.0, "writable": true},
      {"name": "Follower", "type": "u16", "max": 600, "writable": true, "link": 1}],
     "control": {"reference": 1, "feedback": 3}},
    {"port": 100, "family": 0, "config": 0, "converterValues": [3, 3, 2, 5, 0, 107, 31]}]})";

}  // namespace

// Checks that the shipped files cover enough variety for other tests and tools to rely on, not
// their exact contents. Parameters can be added freely, but removing the last one of a listed type
// or kind fails here.
TEST(NodeLoading, ShippedDescriptionsLoadWithWhatTheyPromise) {
    std::string error;
    auto wpl = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
    ASSERT_TRUE(wpl) << error;
    const sim::Device* product = wpl->FindDevice(0);
    ASSERT_TRUE(product);
    EXPECT_FALSE(product->tamlink);
    EXPECT_GE(product->parameters.size(), 200u);
    std::set<std::uint32_t> types;
    bool enums = false, bits = false, hidden = false;
    for (const sim::Parameter& p : product->parameters) {
        // The signed mark is folded into the key as 0x100, so that signed and unsigned forms of
        // one data type count as different: type 2 unsigned is 2, signed it is 0x102.
        types.insert(sim::DataTypeOf(p.flags) | (p.flags & sim::flag::kSigned ? 0x100 : 0));
        // The flags only ever turn on, so one matching parameter is enough. The enum flag serves
        // two kinds: on an integer type it means one text per value, on a binary type (next check)
        // one text per bit.
        enums |= (p.flags & sim::flag::kEnum) && !p.texts.empty() &&
                 sim::DataTypeOf(p.flags) >= sim::kInt8 && sim::DataTypeOf(p.flags) <= sim::kInt32;
        bits |= (p.flags & sim::flag::kEnum) && sim::DataTypeOf(p.flags) == sim::kBin16;
        hidden |= (p.flags & sim::flag::kHidden) != 0;
    }
    // Types 2, 3 and 4 are wanted both unsigned and signed; the others are looked for without the
    // signed mark only.
    for (std::uint32_t t : {0u, 1u, 15u, 2u, 0x102u, 3u, 0x103u, 4u, 0x104u, 5u, 6u, 7u})
        EXPECT_TRUE(types.count(t)) << "no parameter of type " << t;
    EXPECT_TRUE(enums && bits && hidden);
    bool hiddenFile = false, hiddenGroup = false;
    for (const sim::File& f : product->files) {
        hiddenFile |= f.hidden;
        // A hidden group counts only in a visible file. Otherwise a hidden file with hidden groups
        // would satisfy both checks, and hiding a group by itself would go untested.
        for (const sim::Group& g : f.groups)
            hiddenGroup |= g.hidden && !f.hidden;
    }
    EXPECT_TRUE(hiddenFile && hiddenGroup);
    for (std::uint8_t port : {1, 4, 5})
        EXPECT_TRUE(wpl->FindDevice(port)) << "port " << int(port);
    // Family 0 must not be taken to mean a device without parameters: port 5 has both.
    EXPECT_EQ(wpl->FindDevice(5)->family, 0);
    EXPECT_FALSE(wpl->FindDevice(5)->parameters.empty());

    auto tam = sim::Node::LoadFile(sim::TamlinkDevicePath(), &error);
    ASSERT_TRUE(tam) << error;
    EXPECT_TRUE(tam->FindDevice(0)->tamlink);
    ASSERT_TRUE(tam->FindDevice(100));
    EXPECT_TRUE(tam->FindDevice(100)->IsLocalConverter());
}

TEST(NodeLoading, ErrorsSayWhatAndWhere) {
    // Leaves the parameter list, the device and the device list open. A case that uses it adds the
    // outer opening brace and ends with }]}]} to close parameter, list, device, list and document.
    const std::string product = R"("devices": [{"port": 0, "parameters": [)";
    struct Case {
        std::string json;
        std::string expected;  // part of the message
    } cases[] = {
        {"{", "not valid JSON"},
        {R"({"node": {}})", "no \"devices\""},
        {R"({"devices": [{"port": 1}]})", "no product"},
        {R"({"devices": [{"port": 0}, {"port": 0}]})", "a second device at port 0"},
        {R"({"devices": [{"port": 9}]})", "devices[0]: \"port\" must be 0"},
        {"{" + product + R"({"name": "A name far too long"}]}]})",
         "devices[0] (port 0).parameters[0]: \"name\" \"A name far too long\" is longer than 16"},
        {"{" + product + R"({"name": "Speed", "units": "Hertz"}]}]})",
         "parameters[0] \"Speed\": \"units\" \"Hertz\" is longer than 4"},
        {"{" + product + R"({"name": "Speed", "type": "u17"}]}]})", "unknown \"type\" \"u17\""},
        {"{" + product + R"({"name": "Speed", "min": 10, "max": 5}]}]})",
         "\"max\" is below \"min\""},
        {"{" + product + R"({"name": "Speed", "max": 5, "value": 6}]}]})",
         "\"value\" lies outside \"min\" to \"max\""},
        {"{" + product + R"({"name": "Speed", "type": "u8", "value": 300}]}]})",
         "\"value\" is 300, which does not fit 8 unsigned bits"},
        {"{" + product + R"({"name": "Speed", "type": "u16", "bits": ["A"]}]}]})",
         "\"bits\" texts need a binary type"},
        {"{" + product + R"({"name": "Speed", "number": 2}]}]})", "expected 1"},
        {"{" + product + R"({"name": "Speed", "live": "torque"}]}]})",
         "unknown \"live\" quantity \"torque\""},
        {R"({"devices": [{"port": 0, "tamlink": true, "parameters": [{"name": "Big", "type": "u32"}]}]})",
         "cannot be described in the 16-bit layout"},
        {R"({"devices": [{"port": 0, "parameters": [{"name": "A"}],
            "files": [{"name": "F", "groups": [{"name": "G", "elements": [1, 2]}]}]}]})",
         "files[0].groups[0]: element 2 is not a parameter of the device (1 to 1)"},
        {R"({"devices": [{"port": 0, "parameters": [{"name": "A"}], "control": {"reference": 1}}]})",
         "needs the \"reference\" and \"feedback\""},
        {R"({"node": {"ipv4": "10.0.300.1"}, "devices": [{"port": 0}]})",
         "node: \"ipv4\" is not a dotted IPv4 address"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that a message left by an earlier case cannot satisfy this
        // one. Only a part of the message is compared, which leaves the rest of the wording free
        // to change.
        std::string error;
        EXPECT_FALSE(sim::Node::LoadJson(c.json, &error)) << c.json;
        EXPECT_NE(error.find(c.expected), std::string::npos)
            << "message \"" << error << "\" lacks \"" << c.expected << "\"";
    }
    std::string error;
    // A file that cannot be opened is reported like bad JSON: a null node and a message.
    EXPECT_FALSE(sim::Node::LoadFile("/nonexistent/drive.json", &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// The cases run in order on one node, and accepted values stay in it. The checks after the loop
// thus also prove that refused writes changed nothing.
TEST(NodeWrites, ValuesAreCheckedAndStored) {
    auto n = load(kSmall);
    ASSERT_TRUE(n);
    float gainTooHigh = 2.5f;
    Bytes real(4);
    // Copies the bit pattern of the float, not a rounded integer: 2.5 is 0x40200000, or 00 00 20
    // 40 on a little-endian host. Gain allows at most 2.0.
    std::memcpy(real.data(), &gainTooHigh, 4);
    struct Case {
        std::uint16_t parm;
        Bytes value;
        std::uint8_t ext;  // 0 = accepted
    } cases[] = {
        {1, le16(600), 0},     // at the maximum
        {1, le16(601), 6},     // above it: "Data is out of range"
        {2, le16(0xFF9C), 0},  // -100, the signed minimum
        {2, le16(0xFF9B), 6},  // -101
        {2, {0x9C}, 0},        // one byte, sign-extended: -100
        {3, le16(1), 2},       // read-only
        {4, {0x05}, 0},        // bits A and C
        {4, {0x08}, 6},        // an undefined bit
        {6, real, 6},          // real above its maximum
        {7, le16(1), 7},       // linked: follows parameter 1
        {99, le16(1), 4},      // no such parameter
        {1, {}, 6},            // no value bytes
    };
    for (const Case& c : cases) {
        // For this service a is the parameter number, b the length of the value and the bytes are
        // the value itself. Compare the converter writes below, which carry the value in b.
        const wire::Reply r =
            call(*n, Op::NetWriteParmValue, 0,
                 args(c.parm, static_cast<std::uint32_t>(c.value.size()), c.value));
        if (c.ext == 0) {
            EXPECT_EQ(r.status, 0) << "parameter " << c.parm;
        } else {
            EXPECT_EQ(r.status, wire::kStatusDeviceError) << "parameter " << c.parm;
            EXPECT_EQ(r.extStatus, c.ext) << "parameter " << c.parm;
        }
    }
    // Still 600, although 601 and an empty value were sent after it.
    EXPECT_EQ(n->ParameterValue(0, 1), 600u);
    // The stored form is the 16-bit pattern of -100. The later one-byte write of 0x9C must be
    // extended to 0xFF9C, neither left as 0x9C nor widened to 0xFFFFFF9C.
    EXPECT_EQ(n->ParameterValue(0, 2), 0xFF9Cu);
    EXPECT_EQ(n->ParameterValue(0, 4), 5u);
    // The follower reads its source's value.
    const wire::Reply v = call(*n, Op::NetReadParmValue, 0, args(7));
    // A 16-bit parameter is still answered in four bytes. The size is asserted first because
    // GetU32 reads all four.
    ASSERT_EQ(v.data.size(), 4u);
    EXPECT_EQ(wire::GetU32(v.data.data()), 600u);

    // The local converter's table bounds its writes; rows 5 and 6 are read-only.
    EXPECT_EQ(call(*n, Op::WriteAdapterPortParmValue, 100, args(7, 64)).status, 0);
    // Row 7 accepts 64 and refuses 65, which pins its upper limit from both sides.
    EXPECT_EQ(call(*n, Op::WriteAdapterPortParmValue, 100, args(7, 65)).extStatus, 6);
    // Extended status 2, not 6: the row is refused for being read-only, as parameter 3 was above.
    EXPECT_EQ(call(*n, Op::WriteAdapterPortParmValue, 100, args(6, 1)).extStatus, 2);
    const wire::Reply conv = call(*n, Op::ReadAdapterPortParmValue, 100, args(7));
    EXPECT_EQ(wire::GetU16(conv.data.data()), 64);

    // A parameter not writable in run mode refuses while the drive runs.
    const Bytes start = {0x02, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(call(*n, Op::NetWriteControlProductCommand, 0, args(0, 0, start)).status, 0);
    // The value 1 is valid for Mode, which has two texts, so the running drive is the only reason
    // left to refuse it.
    EXPECT_EQ(call(*n, Op::NetWriteParmValue, 0, args(5, 1, {1})).extStatus, 7);
    // The converter's table refuses too while the drive runs, though row 7 took a write a moment
    // ago and has no mark of its own in the description.
    EXPECT_EQ(call(*n, Op::WriteAdapterPortParmValue, 100, args(7, 10)).extStatus, 7);
}

TEST(NodeRequests, UnknownTargetsAnswerWithTheRightError) {
    auto n = load(kSmall);
    ASSERT_TRUE(n);
    wire::Request unknownClass;
    unknownClass.service = 0x0E;
    unknownClass.cls = 0x99;
    unknownClass.instance = 1;
    EXPECT_EQ(n->Handle(unknownClass).extStatus, sim::err::kClassNotSupported);
    // Starts from a valid request and changes only the service, so that the class is found and the
    // refusal must come from the service check.
    wire::Request unknownService = wire::Encode(Op::NetReadParmValue, 0, args(1));
    unknownService.service = 0x4F;
    EXPECT_EQ(n->Handle(unknownService).extStatus, sim::err::kServiceNotSupported);
    // The small node describes ports 0 and 100 only; a request to a port without a device is
    // answered as no response.
    EXPECT_EQ(call(*n, Op::NetReadParmValue, 3, args(1)).extStatus, sim::err::kNoResponse);
    EXPECT_EQ(call(*n, Op::NetReadBootP, 0).extStatus, sim::err::kClassNotSupported);
}

TEST(NodeRequests, ANodeInBootModeSaysSoInItsOptions) {
    auto n = load(R"({"node": {"bootMode": true}, "devices": [{"port": 0, "options": [5]}]})");
    ASSERT_TRUE(n);
    const wire::Reply r = call(*n, Op::NetReadProductOptions, 0);
    ASSERT_EQ(r.data.size(), 8u);
    // Boot mode sets bit 3 in addition to the option bit 5 from the description: 8 + 32 = 40.
    EXPECT_EQ(wire::GetU32(r.data.data()), (1u << 3) | (1u << 5));
}

// The fields of a fault are service, port, status, extended status, how often it strikes and,
// optionally, how many matching requests pass first. An empty service or port matches any, and a
// strike count of -1 lasts until ClearFaults.
TEST(NodeFaults, InjectedFaultsAnswerInsteadOfTheReply) {
    auto n = load(kSmall);
    ASSERT_TRUE(n);
    // One-shot, for one service.
    n->InjectFault({Op::NetReadParmValue, std::nullopt, wire::kStatusDeviceError, 4, 1});
    // A request for another service neither gets the fault nor uses it up; it is still waiting for
    // the read on the next line.
    EXPECT_EQ(call(*n, Op::NetReadProductFamilyCode, 0).status, 0);
    EXPECT_EQ(call(*n, Op::NetReadParmValue, 0, args(1)).extStatus, 4);
    EXPECT_EQ(call(*n, Op::NetReadParmValue, 0, args(1)).status, 0);
    // Lasting, for one port only.
    n->InjectFault({std::nullopt, 100, wire::kStatusExtended, 18, -1});
    for (int i = 0; i < 3; ++i) {
        const wire::Reply r = call(*n, Op::ReadAdapterPortParmValue, 100, args(1));
        EXPECT_EQ(r.status, wire::kStatusExtended);
        EXPECT_EQ(r.extStatus, 18);
    }
    EXPECT_EQ(call(*n, Op::NetReadParmValue, 0, args(1)).status, 0);
    // Needed before the next step, since a fault with count -1 does not run out by itself.
    n->ClearFaults();
    EXPECT_EQ(call(*n, Op::ReadAdapterPortParmValue, 100, args(1)).status, 0);
    // The third write fails: two go through first.
    n->InjectFault({Op::NetWriteParmValue, 0, wire::kStatusDeviceError, 7, 1, 2});
    // 310 and 320 use up the two passes, 330 meets the fault, and 340 is accepted again because
    // the single strike is spent.
    for (std::uint16_t v : {310, 320})
        EXPECT_EQ(call(*n, Op::NetWriteParmValue, 0, args(1, 0, le16(v))).status, 0);
    EXPECT_EQ(call(*n, Op::NetWriteParmValue, 0, args(1, 0, le16(330))).extStatus, 7);
    EXPECT_EQ(call(*n, Op::NetWriteParmValue, 0, args(1, 0, le16(340))).status, 0);
    EXPECT_EQ(n->ParameterValue(0, 1), 340u);
}

TEST(NodeTick, TheRunningDriveMovesItsLiveValues) {
    std::string error;
    auto n = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
    ASSERT_TRUE(n) << error;
    // The dereference presumes that the parameter exists in the shipped description.
    auto value = [&](std::uint16_t parm) { return *n->ParameterValue(0, parm); };
    // Parameter 1 output frequency, 3 current, 7 elapsed run time; the
    // reference (30.0 Hz) ramps at 10 Hz/s.
    n->Tick(1.0);
    // Time alone moves nothing: the drive has not been started yet.
    EXPECT_EQ(value(1), 0u);
    EXPECT_EQ(value(3), 0u);
    const Bytes start = {0x02, 0, 0, 0, 0x2C, 0x01, 0, 0};  // start, reference 30.0 Hz
    ASSERT_EQ(call(*n, Op::NetWriteControlProductCommand, 0, args(0, 0, start)).status, 0);
    n->Tick(1.0);
    EXPECT_EQ(value(1), 100u);  // 10.0 Hz
    EXPECT_GT(value(3), 0u);
    // Ten seconds at 10 Hz/s would add 100 Hz; the output must stop at 30.0 Hz instead of
    // overshooting within one large step.
    n->Tick(10.0);
    EXPECT_EQ(value(1), 300u);  // held at the reference
    // Run time is now 1 + 10 + 360 = 371 s. One unit is 0.1 hours, or 360 s, so the value is 1.
    // The second before the start does not count.
    n->Tick(360.0);
    EXPECT_EQ(value(7), 1u);  // 0.1 hours
    // The pointer into the reply's data stays valid here because the temporary reply lives until
    // the end of the full expression.
    const std::uint16_t status =
        wire::GetU16(call(*n, Op::NetReadCommonLogicStatus, 0).data.data());
    EXPECT_TRUE(status & 0x2) << "active";
    // A new reference through the command words: {command, 0, reference}.
    const Bytes faster = {0x02, 0, 0, 0, 0x58, 0x02, 0, 0};  // 60.0 Hz
    ASSERT_EQ(call(*n, Op::NetWriteControlProductCommand, 0, args(0, 0, faster)).status, 0);
    n->Tick(1.0);
    // The ramp goes on from the present 30.0 Hz: one second adds 10.0 Hz, giving 400 in tenths.
    EXPECT_EQ(value(1), 400u);
    const Bytes stop = {0x01, 0, 0x58, 0x02, 0, 0, 0, 0};
    ASSERT_EQ(call(*n, Op::NetWriteControlProductCommand, 0, args(0, 0, stop)).status, 0);
    n->Tick(100.0);
    EXPECT_EQ(value(1), 0u);
    EXPECT_FALSE(n->State().running);
}

TEST(NodeConfiguration, BlocksUploadAndDownloadTheDevicesValues) {
    auto n = load(kSmall);
    ASSERT_TRUE(n);
    sim::Device* d = n->FindDevice(0);
    // The small description lists no configuration, so one is added; it becomes instance 1, the
    // number the requests below name.
    d->configInstances.push_back({"Active", 0, 0, {}});
    const wire::Reply count = call(*n, Op::WPLConfigObjectReadNumberOfBlocks, 0, args(1));
    ASSERT_EQ(count.status, 0);
    const std::uint16_t blocks = wire::GetU16(count.data.data());
    ASSERT_EQ(blocks, 3);  // header, block 1, one block of values
    // Blocks are numbered from 0, so block 2 is the last of the three and holds the values.
    const wire::Reply b2 = call(*n, Op::WPLConfigObjectReadInstanceBlock, 0, args(1, 2));
    ASSERT_EQ(b2.data.size(), 66u);
    // First record: class 3, parameter 1, attribute 9, size 2, value 300.
    EXPECT_EQ(b2.data[2], 3);
    EXPECT_EQ(wire::GetU16(b2.data.data() + 3), 1);
    EXPECT_EQ(b2.data[5], 9);
    EXPECT_EQ(b2.data[6], 2);
    EXPECT_EQ(wire::GetU16(b2.data.data() + 7), 300);
    const wire::Reply b0 = call(*n, Op::WPLConfigObjectReadInstanceBlock, 0, args(1, 0));
    // The header block repeats the block count in its second 16-bit word.
    EXPECT_EQ(wire::GetU16(b0.data.data() + 2), blocks);

    // Download the block with parameter 1 changed and parameter 2 out of range.
    Bytes block = b2.data;
    wire::PutU16(block.data() + 7, 450);
    block[10] = 0xFF;  // run element of parameter 2: 0x7FFF, above 100
    block[11] = 0x7F;
    // The count is compared as a difference, so the test does not depend on where it starts.
    const wire::Reply before = call(*n, Op::WPLReadErrorCountAttribute, 0, args(1));
    // The block as a whole is accepted with status 0 even though one value in it is bad. The good
    // value is applied, the bad one is skipped, and only the error count tells.
    ASSERT_EQ(call(*n, Op::WPLWriteBlockData, 0, args(1, 0, block)).status, 0);
    EXPECT_EQ(n->ParameterValue(0, 1), 450u);
    // Parameter 2 keeps its initial 0; an out-of-range value is dropped, not clamped to 100.
    EXPECT_EQ(n->ParameterValue(0, 2), 0u);
    const wire::Reply after = call(*n, Op::WPLReadErrorCountAttribute, 0, args(1));
    EXPECT_EQ(wire::GetU16(after.data.data()), wire::GetU16(before.data.data()) + 1);

    // An upload that starts at block 0 reads what the parameters hold now.
    ASSERT_TRUE(n->SetParameterValue(0, 1, 120));
    // The reply is dropped because the read is made for its effect: it makes block 2 show 120
    // rather than the values uploaded or downloaded earlier.
    call(*n, Op::WPLConfigObjectReadInstanceBlock, 0, args(1, 0));
    const wire::Reply now = call(*n, Op::WPLConfigObjectReadInstanceBlock, 0, args(1, 2));
    EXPECT_EQ(wire::GetU16(now.data.data() + 7), 120);
}

TEST(NodeTick, ADriveStartedAtLaunchRunsLikeOneStartedByCommand) {
    std::string error;
    auto n = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
    ASSERT_TRUE(n) << error;
    // No command is sent, so no reference comes with the start and the drive must use the one in
    // its description.
    n->SetRunning(true);
    n->Tick(1.0);
    EXPECT_EQ(*n->ParameterValue(0, 1), 100u);  // 10.0 Hz toward the 30.0 Hz reference
    n->SetRunning(false);
    n->Tick(1.0);
    EXPECT_EQ(*n->ParameterValue(0, 1), 0u);  // ramps down again
}

namespace {

wire::Reply callAs(sim::Node& n, std::uint32_t source, Op op, const wire::Args& a = {}) {
    return n.Handle(wire::Encode(op, 0, a), source);
}

}  // namespace

// Control is taken by writing 5 to element 3 of file 42 and released by writing 0 there. The node
// remembers which source did so, and refuses writes that control the drive from any other with a
// state conflict.
TEST(NodeControl, OneSourceHoldsTheDriveAndTheOthersAreRefused) {
    std::string error;
    auto n = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
    ASSERT_TRUE(n) << error;
    constexpr std::uint32_t own = sim::Node::kOwnSource, other = 7;
    const Bytes start = {0x02, 0, 0, 0, 0x2C, 0x01, 0, 0};
    ASSERT_EQ(callAs(*n, own, Op::NetWritePCCCFile42, args(3, 5)).status, 0);
    EXPECT_TRUE(n->State().hostControl);

    // The second source can neither take control, nor release it, nor command.
    for (std::uint32_t word : {5u, 0u}) {
        // Word 5 would take control and word 0 would release it; both must fail, or a second
        // source could free the drive and then claim it.
        const wire::Reply r = callAs(*n, other, Op::NetWritePCCCFile42, args(3, word));
        EXPECT_EQ(r.status, wire::kStatusDeviceError) << word;
        EXPECT_EQ(r.extStatus, sim::err::kStateConflict) << word;
    }
    EXPECT_EQ(callAs(*n, other, Op::NetWriteControlProductCommand, args(0, 0, start)).extStatus,
              sim::err::kStateConflict);
    EXPECT_EQ(
        callAs(*n, other, Op::NetWriteControlProductReference, args(0, 0, {1, 0, 0, 0})).extStatus,
        sim::err::kStateConflict);
    // The refused start must also have had no effect on the drive.
    EXPECT_FALSE(n->State().running);
    // Reading is open to every source.
    EXPECT_EQ(callAs(*n, other, Op::NetReadControlStatus).status, 0);

    // The holder commands, releases, and then the other source may take it.
    ASSERT_EQ(callAs(*n, own, Op::NetWriteControlProductCommand, args(0, 0, start)).status, 0);
    EXPECT_TRUE(n->State().running);
    ASSERT_EQ(callAs(*n, own, Op::NetWritePCCCFile42, args(3, 0)).status, 0);
    EXPECT_FALSE(n->State().hostControl);
    EXPECT_EQ(n->State().file42[3], 0);
    EXPECT_EQ(callAs(*n, other, Op::NetWritePCCCFile42, args(3, 5)).status, 0);
    // The roles are now reversed: the own source has no priority and is refused like any other.
    EXPECT_EQ(callAs(*n, own, Op::NetWritePCCCFile42, args(3, 5)).extStatus,
              sim::err::kStateConflict);

    // A drive another device holds from the start refuses the program.
    auto held = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
    ASSERT_TRUE(held) << error;
    // A fresh node is needed, as the first one already has a holder.
    held->HoldControl(other, 0);
    EXPECT_EQ(callAs(*held, own, Op::NetWritePCCCFile42, args(3, 5)).extStatus,
              sim::err::kStateConflict);
}

// The steps place the time-out above 4.5 s and at or below 5 s of silence, counted from the last
// message and not from the start.
TEST(NodeControl, SilenceForTheTimeOutStopsAndFaultsTheControlledDrive) {
    std::string error;
    auto n = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
    ASSERT_TRUE(n) << error;
    const Bytes start = {0x02, 0, 0, 0, 0x2C, 0x01, 0, 0};
    ASSERT_EQ(call(*n, Op::NetWritePCCCFile42, 0, args(3, 5)).status, 0);
    ASSERT_EQ(call(*n, Op::NetWriteControlProductCommand, 0, args(0, 0, start)).status, 0);
    n->Tick(4.0);
    ASSERT_TRUE(n->State().running);
    // Any message is activity, a status read as much as a command.
    EXPECT_EQ(call(*n, Op::NetReadParmValue, 0, args(1)).status, 0);
    // Without the read just before, this step would bring the silence to 8 s and trip the drive.
    n->Tick(4.0);
    ASSERT_TRUE(n->State().running);
    EXPECT_GT(*n->ParameterValue(0, 1), 0u);
    n->Tick(0.5);
    ASSERT_TRUE(n->State().running) << "4.5 s of silence";
    n->Tick(0.5);
    // Taken once, so that the fields below describe the same moment.
    const sim::DriveState s = n->State();
    EXPECT_FALSE(s.running);
    EXPECT_TRUE(s.faulted);
    EXPECT_TRUE(s.commLoss);
    // The time-out also ends the holder's control, which leaves the drive free to be taken again.
    EXPECT_FALSE(s.hostControl);
    // The output drops to 0 at once. It had reached 30.0 Hz, and half a second of ramp at 10 Hz/s
    // would have left 25.0 Hz.
    EXPECT_EQ(*n->ParameterValue(0, 1), 0u);
    const std::uint16_t status =
        wire::GetU16(call(*n, Op::NetReadCommonLogicStatus, 0).data.data());
    EXPECT_TRUE(status & 0x80) << "faulted";
    // A start does nothing until the fault is cleared.
    ASSERT_EQ(call(*n, Op::NetWriteControlProductCommand, 0, args(0, 0, start)).status, 0);
    // The start was acknowledged with status 0 all the same, so a caller must look at the state to
    // learn that nothing happened.
    EXPECT_FALSE(n->State().running);
    // 0x0A combines 0x08, clear faults, with 0x02, start. The fault is cleared first, so a single
    // command gets the drive running.
    const Bytes clearAndStart = {0x0A, 0, 0, 0, 0x2C, 0x01, 0, 0};
    ASSERT_EQ(call(*n, Op::NetWriteControlProductCommand, 0, args(0, 0, clearAndStart)).status, 0);
    EXPECT_TRUE(n->State().running);
    EXPECT_FALSE(n->State().commLoss);

    // An uncontrolled drive has no time-out.
    auto loose = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
    ASSERT_TRUE(loose) << error;
    ASSERT_EQ(call(*loose, Op::NetWriteControlProductCommand, 0, args(0, 0, start)).status, 0);
    loose->Tick(60.0);
    EXPECT_TRUE(loose->State().running);
}

TEST(NodeDrive, TheFaultSwitchTripsTheRunningDriveAndSpringsBack) {
    std::string error;
    auto n = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
    ASSERT_TRUE(n) << error;
    const sim::Device* product = n->FindDevice(0);
    ASSERT_TRUE(product);
    // Items are numbered from 1, which leaves 0 to mean that the switch was not found. Searching
    // by name keeps the test independent of the order in the description.
    std::uint16_t item = 0;
    for (std::size_t i = 0; i < product->diagnostics.size(); ++i)
        if (product->diagnostics[i].name == "Fault Switch")
            item = static_cast<std::uint16_t>(i + 1);
    ASSERT_NE(item, 0);
    n->SetRunning(true);
    n->Tick(1.0);
    // Off does nothing.
    EXPECT_EQ(call(*n, Op::NetWriteDiagnosticParmValue, 0, args(item, 1, {0})).status, 0);
    EXPECT_FALSE(n->State().faulted);
    // The shipped description may already hold faults, so growth by one is checked rather than a
    // fixed size.
    const std::size_t before = n->FindDevice(0)->faultQueue.size();
    EXPECT_EQ(call(*n, Op::NetWriteDiagnosticParmValue, 0, args(item, 1, {1})).status, 0);
    EXPECT_TRUE(n->State().faulted);
    EXPECT_FALSE(n->State().running);
    const sim::Device* p = n->FindDevice(0);
    ASSERT_EQ(p->faultQueue.size(), before + 1);
    // The newest fault stands at the front of the queue.
    EXPECT_EQ(p->faultQueue.front().code, 12);
    EXPECT_EQ(p->faultQueue.front().text, "HW OverCurrent");
    EXPECT_TRUE(p->faultQueue.front().realTimeClock);
    // The switch has returned to 0, its Off text, so it can be thrown again without being reset.
    EXPECT_EQ(p->diagnostics[item - 1u].value, 0u);
    // The drive's state item follows: faulted.
    for (const sim::Parameter& d : p->diagnostics) {
        if (d.live == "driveState") {
            EXPECT_EQ(d.value, 2u);
        }
    }
    // A value past its texts is refused.
    EXPECT_EQ(call(*n, Op::NetWriteDiagnosticParmValue, 0, args(item, 1, {4})).extStatus, 6);
}

// Two texts but one trip code: the mismatch must be caught when the description is loaded, not
// when someone throws the switch.
TEST(NodeDescriptions, AFaultSwitchNeedsACodeForEachText) {
    std::string error;
    const char* bad = R"({"devices": [{"port": 0, "diagnostics": [
      {"name": "Switch", "type": "u8", "enum": ["Off", "Trip"], "trips": [0],
       "writable": true}]}]})";
    EXPECT_FALSE(sim::Node::LoadJson(bad, &error));
    EXPECT_NE(error.find("trips"), std::string::npos) << error;
}

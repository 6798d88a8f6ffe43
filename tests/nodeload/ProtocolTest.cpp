// The program's side of the node-load protocol, through the recording
// control: each event becomes its request (or none), and each answer or
// failure comes back to the control with the values and the real error code.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/CommDispatcher.h"
#include "model/ModelTypes.h"
#include "platform/Window.h"
#include "quenlo/Quenlo.h"
#include "support/RecordingTransport.h"
#include "transfer/NodeLoadChain.h"
#include "transfer/RecordingNodeLoadControl.h"
#include "vexlink/Vexlink.h"
#include "wire/Status.h"

using namespace kt;
using namespace kt::transfer;

namespace {

constexpr int kCode = 7;  // the device's error code in every failure here

// The 80 zero bytes are enough for the reads in these tests and decode as 0 or as an empty text. A
// test that looks at a value passes its own bytes.
wire::Outcome Success(wire::Bytes data = wire::Bytes(80, 0)) {
    wire::Outcome o;
    o.reply.data = std::move(data);
    return o;
}

// The code travels in the extended status and is what the control gets to see. A code of 0 is a
// failure without a reason, which the control must not mistake for success: it is handed on as
// 65535.
wire::Outcome Failure(std::uint16_t code = kCode) {
    wire::Outcome o;
    o.reply.status = wire::kStatusDeviceError;
    o.reply.extStatus = code;
    return o;
}

// An event raised on the recording control goes through the chain and the dispatcher to a
// recording transport, which logs the request and gives the prepared outcome. The answer comes
// back as a call on the control, kept as text for the test to compare.
class NodeLoadProtocol : public testing::Test {
  protected:
    // The chain goes first, while the node and control it refers to still exist. The dispatcher
    // and the factories are global and would carry over into the next test, and so would posts
    // still waiting, so these are pumped out at the end.
    ~NodeLoadProtocol() override {
        chain.reset();
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = 0;
        vexlink::SetTransportFactory({});
        CQuenlo::SetTransportFactory({});
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    }
    // Opens the link (serial or Ethernet) and a chain on a node of this link kind.
    void Open(bool serial, std::uint8_t linkKind) {
        auto l = log;
        vexlink::SetTransportFactory([l](const std::string&, std::uint32_t) {
            return std::make_unique<test::RecordingTransport>(l);
        });
        CQuenlo::SetTransportFactory([l] { return std::make_unique<test::RecordingTransport>(l); });
        g_CommDispatcher.m_nConnectionKind = serial ? 0 : 1;
        ASSERT_EQ(g_CommDispatcher.Init(serial ? "COM1:" : nullptr, serial ? 19200 : 0), 1);
        if (!serial)
            g_CommDispatcher.Connect(0, 0, 0x7F000001, 0);
        node.m_nNodeNumber = 9;
        node.m_nLinkKind = linkKind;
        node.m_nConnectionKind = serial ? kConnSerial : kConnEthernet;
        node.m_Address.m_nStation = 1;
        node.SetNetAddress(AddressRecord(0x7F000001, 4, 0));
        chain = std::make_unique<CNodeLoadChain>(&node, "Line 3", true, control);
        // Set before Start so that no failure can reach the default display. Each caption is
        // recorded; the test's own choice is returned only where cancelling is offered, and OK
        // otherwise.
        chain->m_showError = [this](const wire::ErrorBlock& b, const std::string&,
                                    const std::string& caption, bool cancel) {
            shown.push_back(caption);
            EXPECT_EQ(b.Node(), 9);
            return cancel ? errorChoice : IDOK;
        };
        chain->Start();
    }
    // Raises an event and waits until the control has had `calls` more calls.
    bool Raise(NodeLoadEvent e, std::size_t calls = 1) {
        // The goal is fixed before the event is raised, because some events are answered at once
        // without a request and their call would otherwise be counted as already there.
        const std::size_t want = control.Calls().size() + calls;
        control.Raise(e);
        return platform::PumpUntil([&] { return control.Calls().size() >= want; }, 5000);
    }
    std::string Last() const { return control.Calls().empty() ? "" : control.Calls().back(); }

    std::shared_ptr<test::WireLog> log = std::make_shared<test::WireLog>();
    CNodeItem node;
    CRecordingNodeLoadControl control;
    std::unique_ptr<CNodeLoadChain> chain;
    std::vector<std::string> shown;
    int errorChoice = IDOK;
};

TEST_F(NodeLoadProtocol, EventsAndTheirAnswers) {
    // Values in a reply are low byte first: {71, 0} is link source 71. For fast download only bit
    // 1 counts, so 0x02 answers 1 and 0x01 answers 0. A write of a bad size and a block of a bad
    // length are both answered with error 6; the 6 is not the size handed back, as the 20-byte
    // block shows.
    struct Case {
        const char* what;
        NodeLoadEvent event;
        wire::Outcome outcome;
        std::string call;
        // How many requests reach the transport. 0 means the program answers by itself, either
        // because it knows the answer or because the event's arguments are rejected first.
        std::size_t requests;
    } cases[] = {
        {"fast download bit 1",
         {nlevent::kFastDownload, {3}},
         Success({0x02, 0, 0, 0}),
         "FastDownloadSupportResponse(3, 1, 0)",
         1},
        {"fast download without",
         {nlevent::kFastDownload, {3}},
         Success({0x01, 0, 0, 0}),
         "FastDownloadSupportResponse(3, 0, 0)",
         1},
        {"instance count failed",
         {nlevent::kNumInstances, {3}},
         Failure(),
         "NumInstancesResponse(3, 0, 7)",
         1},
        {"write failed, OK chosen",
         {nlevent::kWriteValue, {0, 12, 0, 0, 2}, {0x10, 0x27}},
         Failure(),
         "WriteValueResponse(0, 12, 7)",
         1},
        {"write of a bad size",
         {nlevent::kWriteValue, {0, 12, 0, 0, 6}, {1, 2}},
         Success(),
         "WriteValueResponse(0, 12, 6)",
         0},
        {"block of a bad length",
         {nlevent::kWriteBlock, {0, 2, 4}, wire::Bytes(20, 0)},
         Success(),
         "WriteBlockResponse(0, 2, 4, 6)",
         0},
        {"links supported",
         {nlevent::kSupportsLinks, {}},
         Success(),
         "SupportsLinksResponse(1)",
         0},
        {"link read",
         {nlevent::kParmLink, {72}},
         Success({71, 0}),
         "ParmLinkResponse(72, 71, 0)",
         1},
        {"link read failed",
         {nlevent::kParmLink, {72}},
         Failure(),
         "ParmLinkResponse(72, 0, 7)",
         1},
        {"error count failed",
         {nlevent::kErrorCount, {0, 3}},
         Failure(),
         "ErrorCountResponse(0, 3, 0, 7)",
         1},
        // A failure is never handed on as a success.
        {"link read failed without a code",
         {nlevent::kParmLink, {72}},
         Failure(0),
         "ParmLinkResponse(72, 0, 65535)",
         1},
        {"error count failed without a code",
         {nlevent::kErrorCount, {0, 3}},
         Failure(0),
         "ErrorCountResponse(0, 3, 0, 65535)",
         1},
        {"adapter info on Ethernet",
         {nlevent::kAdapterInfo, {}},
         Success(),
         "AdapterInfoResponse(0, 0, 0, \"\", 0, 0, 1)",
         0},
    };
    Open(false, kLinkWplLocal);
    for (const Case& c : cases) {
        // The outcome has to be in place before the event is raised, since the transport may
        // answer right away. Clearing the log limits the count to this case.
        log->AnswerWith(c.outcome);
        log->Clear();
        ASSERT_TRUE(Raise(c.event)) << c.what;
        EXPECT_EQ(Last(), c.call) << c.what;
        EXPECT_EQ(log->Count(), c.requests) << c.what;
    }
    EXPECT_EQ(chain->PendingRecords(), 0u);
}

TEST_F(NodeLoadProtocol, TheFirstFailedDescriptorReadIsRetriedSilentlyInFull) {
    Open(false, kLinkWplLocal);
    log->AnswerWith(Failure());
    chain->OnUpload();
    ASSERT_TRUE(Raise({nlevent::kParmFull, {0, 5}}));
    EXPECT_EQ(Last(), "ParmFullResponse(5, 0, 7)");
    // The count has to hold before the entries are indexed. Both requests fail, the descriptor
    // read and the full read that replaces it, but the control gets a single answer with the code
    // of the second.
    ASSERT_EQ(log->Count(), 2u);
    EXPECT_EQ(log->At(0).op, wire::Op::NetReadParmDescriptor);
    EXPECT_EQ(log->At(1).op, wire::Op::NetReadParmFull);
    EXPECT_EQ(shown.size(), 1u) << "only the retry's failure shows";
    // The retry stays in force: later reads go in full at once.
    ASSERT_TRUE(Raise({nlevent::kParmFull, {0, 6}}));
    EXPECT_EQ(log->At(2).op, wire::Op::NetReadParmFull);
}

TEST_F(NodeLoadProtocol, EachRequestGoesToItsOwnPort) {
    Open(false, kLinkWplLocal);
    log->AnswerWith(Success());
    // The first argument of each of these events is the port. Each Raise waits for its answer, so
    // the log holds the requests in the order raised.
    ASSERT_TRUE(Raise({nlevent::kInstanceName, {2, 1}}));
    ASSERT_TRUE(Raise({nlevent::kConfigText, {0}}));
    ASSERT_TRUE(Raise({nlevent::kFamilyText, {5}}));
    ASSERT_EQ(log->Count(), 3u);
    EXPECT_EQ(log->At(0).target.port, 2);
    EXPECT_EQ(log->At(1).target.port, 0);
    EXPECT_EQ(log->At(2).target.port, 5);
}

TEST_F(NodeLoadProtocol, ModesByLinkKind) {
    const struct {
        std::uint8_t linkKind;
        int mode;
    } cases[] = {
        {kLinkWplLocal, 0}, {kLinkWplRemote, 0}, {kLinkTamlinkRemote, 1}, {kLinkAdapterParms, 1}};
    for (const auto& c : cases) {
        // The control is shared by all rounds, so the calls of the round before have to go before
        // the exact list is compared.
        control.ClearCalls();
        Open(false, c.linkKind);
        chain->OnUpload();
        control.Raise({nlevent::kUploadDone, {0}});
        chain->OnDownload();
        // The drive's status comes first (not running here).
        platform::PumpUntil([&] { return control.Calls().size() == 2; }, 5000);
        // The result of the wait is not looked at: if it runs out, the Download call is missing
        // from this list and the compare fails.
        EXPECT_EQ(control.Calls(),
                  (std::vector<std::string>{"Upload(\"Line 3\", " + std::to_string(c.mode) + ")",
                                            "Download(" + std::to_string(c.mode) + ")"}))
            << int(c.linkKind);
        // The chain is let go before the dispatcher closes, and both before the next round opens
        // them again for another link kind.
        chain.reset();
        g_CommDispatcher.Close();
    }
}

TEST_F(NodeLoadProtocol, IdentityOnEthernetIsAnsweredWhereTheFirmwareReadIsMissing) {
    Open(false, kLinkTamlinkRemote);
    log->AnswerWith(Success());
    chain->OnUpload();
    ASSERT_TRUE(Raise({nlevent::kIdentity, {0}}));
    // This link kind works in mode 1. The values are all 0 and the texts empty, and the last field
    // is 1, where the mode 0 test below expects 0.
    EXPECT_EQ(Last(), "IdentityResponse(0, 0, 0, 0, 0, 0, 0, \"\", \"\", 1)");
    EXPECT_EQ(log->Count(), 3u) << "family, configuration and series only";
}

TEST_F(NodeLoadProtocol, IdentityInMode0) {
    Open(false, kLinkWplLocal);
    wire::Bytes data(80, 0);
    // The same bytes answer every read, so each field shows how it is decoded: the vendor is 1 + 2
    // * 256 = 513, the one-byte fields take the first byte, 1, and the revision takes both, 1 and
    // 2.
    data[0] = 1;
    data[1] = 2;
    log->AnswerWith(Success(data));
    ASSERT_TRUE(Raise({nlevent::kIdentity, {0}}));
    EXPECT_EQ(log->Count(), 7u);
    // Vendor u16, family, configuration, series, revision major and minor.
    EXPECT_EQ(Last().rfind("IdentityResponse(0, 513, 1, 1, 1, 1, 2, ", 0), 0u) << Last();
    // Compares the end of the call alone, so the texts between the revision and the last field are
    // left open.
    EXPECT_EQ(Last().substr(Last().size() - 4), ", 0)");
}

TEST_F(NodeLoadProtocol, TheLocalConverterAnswersItsParameterCountWithoutARequest) {
    Open(true, kLinkTamlinkRemote);
    log->AnswerWith(Success());
    chain->OnUpload();
    // Who answers adapter kind 0: the local serial converter.
    ASSERT_TRUE(Raise({nlevent::kAdapterInfo, {}}));
    EXPECT_EQ(Last(), "AdapterInfoResponse(0, 0, 0, \"\", 0, 0, 0)");
    // The adapter question may have used the link, so its requests are dropped before checking
    // that the count needs none.
    log->Clear();
    ASSERT_TRUE(Raise({nlevent::kNumParms, {2}}));
    EXPECT_EQ(Last(), "NumParmsResponse(7, 0)");
    EXPECT_EQ(log->Count(), 0u);
}

TEST_F(NodeLoadProtocol, CloseCancelsAndFreesEverything) {
    Open(false, kLinkWplLocal);
    // With answers held back, both events are still open when the chain is closed.
    log->Hold(true);
    control.Raise({nlevent::kParmValue, {0, 3}});
    control.Raise({nlevent::kNumBlocks, {0, 1}});
    ASSERT_TRUE(log->WaitFor(1));
    // Two records although the wait above asks for just one request at the transport: an event has
    // its record as soon as it is raised, whether or not its request has been sent.
    EXPECT_EQ(chain->PendingRecords(), 2u);
    chain->Close();
    EXPECT_EQ(Last(), "Cancel()");
    EXPECT_EQ(chain->PendingRecords(), 0u);
    EXPECT_TRUE(chain->HasEnded());
    log->Hold(false);
    // Releases what is still held, so that nothing waits at the transport when the fixture closes
    // the dispatcher. These answers arrive after the records are gone and must do no harm.
    while (log->ReleaseOne(Success())) {
    }
}

TEST_F(NodeLoadProtocol, TheNodeLeavingEndsAsFailed) {
    // A node of the test's own, so that it can be destroyed while the chain lives; the fixture's
    // node lasts until the end.
    auto gone = std::make_unique<CNodeItem>();
    Open(false, kLinkWplLocal);
    // Released before the new chain is made. Assigning directly would build the second chain while
    // the first still held the same control.
    chain.reset();
    chain = std::make_unique<CNodeLoadChain>(gone.get(), "x", false, control);
    chain->Start();
    gone.reset();
    // This event needs no request, so the chain has to notice the missing node while handling the
    // event itself and not through a failed answer.
    control.Raise({nlevent::kSupportsLinks, {}});
    EXPECT_TRUE(chain->HasEnded());
    EXPECT_EQ(chain->Result(), IDABORT);
}

}  // namespace

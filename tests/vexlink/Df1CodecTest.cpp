// The DF1 frame codec, the link layer's answers to what arrives, the PCCC
// messages and the port names, without a line.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "platform/Profile.h"
#include "vexlink/Df1Frame.h"
#include "vexlink/Df1Link.h"
#include "vexlink/Pccc.h"
#include "vexlink/SerialPort.h"

using namespace vexlink;
using df1::Bytes;
using Event = df1::FrameDecoder::Event;

namespace {

// Feeds bytes and collects every event and every message.
struct Feed {
    df1::FrameDecoder decoder;
    std::vector<Event> events;
    std::vector<Bytes> messages;
    explicit Feed(df1::Check c) : decoder(c) {}
    void push(const Bytes& bytes) {
        for (std::uint8_t b : bytes) {
            // A push may hold several frames or only part of one, and the decoder keeps its state
            // between pushes. Each message is copied at its own event, so a later frame in the
            // same push cannot replace it.
            const Event e = decoder.Push(b);
            if (e == Event::None)
                continue;
            events.push_back(e);
            if (e == Event::Message)
                messages.push_back(decoder.Message());
        }
    }
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(Df1Frame, ChecksMatchTheirDefinitions) {
    // CRC-16 with reflected polynomial 0xA001 and initial value 0: the usual
    // check value over "123456789"; the frame's CRC also covers ETX.
    std::uint16_t crc = 0;
    // Going through a std::string leaves out the literal's terminating zero, which would count as
    // a tenth byte and change the result.
    for (char c : std::string("123456789"))
        crc = df1::Crc16Update(crc, static_cast<std::uint8_t>(c));
    EXPECT_EQ(crc, 0xBB3D);
    // The bytes add up to 0x40, so the BCC expected below is 0xC0. The 0x10 among them counts
    // once, because the checks run over the data before stuffing.
    const Bytes data = {0x01, 0x00, 0x0F, 0x00, 0x10, 0x20};
    std::uint16_t overData = 0;
    for (auto b : data)
        overData = df1::Crc16Update(overData, b);
    // Crc16 takes the data alone and adds ETX itself, so one more update with ETX on the plain CRC
    // must give the same value.
    EXPECT_EQ(df1::Crc16(data.data(), data.size()), df1::Crc16Update(overData, df1::kEtx));
    // BCC: the two's complement of the byte sum, so data plus BCC sums to 0.
    EXPECT_EQ(df1::Bcc(data.data(), data.size()), static_cast<std::uint8_t>(0x100 - 0x40));
}

TEST(Df1Frame, StuffsDleAndRoundTripsInBothChecks) {
    // The pair 0x10 0x10 followed by 0x03 is the hard part: it travels as 10 10 10 10 03. A
    // decoder that lost count of the pairs would see DLE ETX there and end the frame early.
    const Bytes message = {0x01, 0x10, 0x0F, 0x10, 0x10, 0x03, 0x02, 0xFF};
    for (auto check : {df1::Check::Bcc, df1::Check::Crc}) {
        const Bytes frame = df1::EncodeFrame(message, check);
        // FrameLength must allow for the stuffing too. Here DLE STX and DLE ETX make 4 bytes, the
        // data 8 and the doubled bytes 3, so the frame is 16 bytes with a BCC and 17 with a CRC.
        EXPECT_EQ(frame.size(), df1::FrameLength(message, check));
        // Three data bytes 0x10 travel doubled.
        EXPECT_EQ(frame.size(), 4 + message.size() + 3 + (check == df1::Check::Bcc ? 1 : 2));
        Feed f(check);
        f.push(frame);
        ASSERT_EQ(f.messages.size(), 1u);
        EXPECT_EQ(f.messages[0], message);
    }
}

TEST(Df1Frame, DecoderReportsBadFramesAndResynchronises) {
    const Bytes good = {0x00, 0x07, 0x4F, 0x00, 0x34, 0x12, 0xAA};
    const Bytes frame = df1::EncodeFrame(good, df1::Check::Crc);
    Bytes badCheck = frame;
    // The last byte belongs to the CRC, so the frame still starts and ends properly and only its
    // check fails.
    badCheck.back() ^= 0x01;
    struct Case {
        const char* name;
        Bytes before;
        Event expected;  // reported before the good frame that follows
    };
    const Case cases[] = {
        {"noise outside a frame", {0x00, 0x55, 0xFF, 0x03}, Event::Garbage},
        {"a bad check", badCheck, Event::BadCheck},
        {"a false symbol inside a frame", {0x10, 0x02, 0x01, 0x10, 0x7F}, Event::BadFrame},
        // A frame cut short by the start of the next one.
        {"a frame restarted", {0x10, 0x02, 0x01, 0x02}, Event::BadFrame},
        {"a stray DLE DLE", {0x10, 0x10}, Event::Garbage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feed f(df1::Check::Crc);
        // The good frame follows without a gap, so the decoder must be ready again by its first
        // DLE. In the restarted case that same DLE STX both ends the old frame and begins the new
        // one.
        f.push(concat({c.before, frame}));
        ASSERT_EQ(f.messages.size(), 1u);
        EXPECT_EQ(f.messages[0], good);
        // Only the presence of the event is required; how many events a run of noise gives is left
        // open.
        EXPECT_NE(std::find(f.events.begin(), f.events.end(), c.expected), f.events.end());
    }
}

TEST(Df1Frame, OverlongFrameIsDroppedWithinItsBound) {
    Feed f(df1::Check::Bcc);
    // 0x41 needs no stuffing and no DLE ETX follows, so only the length limit can end this frame.
    Bytes flood(df1::kMaxMessage + 50, 0x41);
    flood.insert(flood.begin(), {df1::kDle, df1::kStx});
    f.push(flood);
    ASSERT_FALSE(f.events.empty());
    EXPECT_EQ(f.events[0], Event::BadFrame);
    EXPECT_TRUE(f.messages.empty());
    // The rest of the flood now lies outside any frame and must not hide the next real one.
    f.push(df1::EncodeFrame({1, 2, 3, 4, 5, 6}, df1::Check::Bcc));
    EXPECT_EQ(f.messages.size(), 1u);
}

TEST(Df1Frame, ResponseSymbolsAreSeenInsideAFrame) {
    Feed f(df1::Check::Bcc);
    Bytes frame = df1::EncodeFrame({1, 2, 3, 4, 5, 6}, df1::Check::Bcc);
    // Offset 4 is past DLE STX and the data bytes 1 and 2. No data byte is 0x10, so the insertion
    // splits no stuffed pair. The message passes its check only if the two bytes stay out of both
    // data and BCC.
    frame.insert(frame.begin() + 4, {df1::kDle, df1::kAck});  // embedded DLE ACK
    f.push(frame);
    EXPECT_EQ(f.events, (std::vector<Event>{Event::Ack, Event::Message}));
    EXPECT_EQ(f.messages[0], (Bytes{1, 2, 3, 4, 5, 6}));
}

// The receiving half of the link layer: what it answers, and what it passes up.
TEST(Df1LinkReceiver, AnswersEveryFrameAndPassesEachMessageUpOnce) {
    // The test never runs this context, so every answer has to be written within the call to
    // Received.
    asio::io_context io;
    std::vector<Bytes> wrote;
    std::vector<Bytes> up;
    df1::Link link(
        io, {}, [&](Bytes b) { wrote.push_back(std::move(b)); },
        [&](const Bytes& m) { up.push_back(m); });
    const Bytes m1 = {0x07, 0x00, 0x0F, 0x00, 0x01, 0x00, 0xE8};
    // Differs from m1 only in the low byte of the transaction number, which is enough to make it a
    // new message and not a repeat.
    const Bytes m2 = {0x07, 0x00, 0x0F, 0x00, 0x02, 0x00, 0xE8};
    const Bytes f1 = df1::EncodeFrame(m1, df1::Check::Bcc);
    Bytes corrupt = df1::EncodeFrame(m2, df1::Check::Bcc);
    corrupt.back() ^= 0x5A;
    const auto feed = [&](const Bytes& b) { link.Received(b.data(), b.size()); };

    feed(df1::Symbol(df1::kEnq));  // nothing received yet: NAK
    feed(f1);
    feed(f1);  // its ACK was lost: acknowledged again, not passed up
    // An enquiry asks for the last answer again: ACK here, and NAK after the corrupt frame below.
    feed(df1::Symbol(df1::kEnq));
    feed(corrupt);
    feed({0x33});  // noise
    feed(df1::Symbol(df1::kEnq));
    feed(df1::EncodeFrame(m2, df1::Check::Bcc));

    const Bytes ack = df1::Symbol(df1::kAck), nak = df1::Symbol(df1::kNak);
    // Eight inputs give seven answers: the noise byte gets none and leaves the NAK before it in
    // force. The corrupt m2 was not passed up, so its good copy does not count as a duplicate.
    EXPECT_EQ(wrote, (std::vector<Bytes>{nak, ack, ack, ack, nak, nak, ack}));
    EXPECT_EQ(up, (std::vector<Bytes>{m1, m2}));
    EXPECT_EQ(link.Stats().duplicatesDropped, 1u);
}

TEST(Pccc, MessagesDecodeWithinTheirBounds) {
    pccc::Message command;
    command.dst = 7;
    command.cmd = pccc::kCmdExtended;
    command.tns = 0x1234;
    kt::wire::Request request;
    request.port = 2;
    request.service = 0x0E;
    request.cls = 0x66;
    // Needs more than 16 bits, so a shortened instance field would show up in the comparison
    // below.
    request.instance = 0x00012345;
    request.attribute = 9;
    request.data = {0xAB};
    command.body = pccc::EncodeModelRequest(request);
    const auto back = pccc::Decode(pccc::Encode(command));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tns, 0x1234);
    const auto r = pccc::DecodeModelRequest(back->body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->instance, 0x00012345u);
    EXPECT_EQ(r->attribute, 9);
    EXPECT_EQ(r->data, Bytes{0xAB});

    // A reply with STS 0xF0 carries EXT STS; without it, it is refused.
    const pccc::Message err = pccc::ReplyTo(command, pccc::kStsExtended, 0x12);
    const Bytes bytes = pccc::Encode(err);
    // Six header bytes (DST, SRC, CMD, STS and two of TNS) plus EXT STS.
    ASSERT_EQ(bytes.size(), 7u);
    const auto decoded = pccc::Decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->ext, 0x12);
    // A reply swaps the two stations of its command and sets 0x40 in the command code, so 0x0F
    // comes back as 0x4F.
    EXPECT_EQ(decoded->dst, 0);
    EXPECT_EQ(decoded->src, 7);
    EXPECT_EQ(decoded->cmd, 0x4F);
    EXPECT_FALSE(pccc::Decode(Bytes(bytes.begin(), bytes.end() - 1)));
    EXPECT_FALSE(pccc::Decode({0, 1, 2, 3, 4}));
    EXPECT_FALSE(pccc::DecodeModelRequest({pccc::kFncModelRequest, 1, 2, 3}));
    EXPECT_FALSE(pccc::DecodeModelReply({0, 1}));
}

TEST(Pccc, TypedWriteAddressesFile42) {
    pccc::TypedWrite w;
    w.file = 42;
    w.element = 3;
    w.data = {0x34, 0x12};
    const Bytes body = pccc::EncodeTypedWrite(w);
    // The 2 is the data size in bytes, taken from the data itself; 42 and the 3 after 0x89 are the
    // file and element.
    EXPECT_EQ(body, (Bytes{0xAA, 2, 42, 0x89, 3, 0, 0x34, 0x12}));
    w.element = 300;  // a field above 254 takes three bytes
    const auto back = pccc::DecodeTypedWrite(pccc::EncodeTypedWrite(w));
    ASSERT_TRUE(back);
    // An element cut to one byte would read back as 44.
    EXPECT_EQ(back->element, 300);
    // The byte size must match the data.
    EXPECT_FALSE(pccc::DecodeTypedWrite({0xAA, 3, 42, 0x89, 3, 0, 0x34, 0x12}));
}

TEST(SerialPortNames, MapToLinuxDevices) {
    // A profile entry takes precedence over the built-in rule, by which COMn becomes ttyS(n-1). It
    // is found with or without the colon and in either case.
    kt::platform::WriteProfileString("Serial Ports", "COM2", "/dev/ttyUSB0");
    struct Case {
        const char* name;
        const char* device;
    };
    const Case cases[] = {
        {"COM1:", "/dev/ttyS0"},   {"COM4:", "/dev/ttyS3"},      {"com2", "/dev/ttyUSB0"},
        {"COM2:", "/dev/ttyUSB0"}, {"/dev/pts/3", "/dev/pts/3"}, {"ttyACM0", "/dev/ttyACM0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePortName(c.name), c.device) << c.name;
    // The profile outlives this test, so the mapping is taken back for the tests that follow.
    kt::platform::WriteProfileString("Serial Ports", "COM2", "");
    EXPECT_TRUE(IsSupportedBaud(2400));
    EXPECT_TRUE(IsSupportedBaud(38400));
    // 1200 and 57600 are ordinary serial rates, but lie just outside the accepted range.
    EXPECT_FALSE(IsSupportedBaud(1200));
    EXPECT_FALSE(IsSupportedBaud(57600));
}

// The DF1 frame decoder, the link layer's receiving half and the PCCC
// decoders on arbitrary line bytes: nothing may read out of bounds, every
// message found must be within its bound, and every message decoded must
// encode back to the same bytes.
#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vexlink/Df1Frame.h"
#include "vexlink/Df1Link.h"
#include "vexlink/Pccc.h"

using namespace vexlink;

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

void decodeMessage(const df1::Bytes& bytes) {
    check(bytes.size() <= df1::kMaxMessage);
    const auto m = pccc::Decode(bytes);
    if (!m)
        return;
    check(pccc::Encode(*m) == bytes);
    if (const auto r = pccc::DecodeModelRequest(m->body))
        check(pccc::EncodeModelRequest(*r) == m->body);
    if (const auto r = pccc::DecodeModelReply(m->body))
        check(pccc::EncodeModelReply(*r) == m->body);
    if (const auto w = pccc::DecodeTypedWrite(m->body))
        check(w->data.size() <= m->body.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the check; the rest is the line.
    const auto check_ = (data[0] & 1) ? df1::Check::Crc : df1::Check::Bcc;
    df1::FrameDecoder decoder(check_);
    for (std::size_t i = 1; i < size; ++i) {
        if (decoder.Push(data[i]) == df1::FrameDecoder::Event::Message) {
            decodeMessage(decoder.Message());
            // A message found re-encodes to a frame that decodes to itself.
            df1::FrameDecoder again(check_);
            const df1::Bytes frame = df1::EncodeFrame(decoder.Message(), check_);
            df1::FrameDecoder::Event last = df1::FrameDecoder::Event::None;
            for (std::uint8_t b : frame)
                last = again.Push(b);
            check(last == df1::FrameDecoder::Event::Message &&
                  again.Message() == decoder.Message());
        }
    }
    // The link layer over the same bytes: responses are symbols only.
    static asio::io_context io;  // never run: the link's timers only need one
    df1::LinkOptions options;
    options.check = check_;
    df1::Link link(
        io, options, [](df1::Bytes b) { check(b.size() == 2 && b[0] == df1::kDle); },
        [](const df1::Bytes& m) { decodeMessage(m); });
    link.Received(data + 1, size - 1);
    return 0;
}

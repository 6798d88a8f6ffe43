#include "vexlink/Pccc.h"

#include "wire/Mapping.h"

namespace vexlink::pccc {
namespace {

void putU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A bounded reader over a byte string.
class Reader {
  public:
    Reader(const Bytes& b, std::size_t start) : m_b(b), m_pos(start) {}
    bool U8(std::uint8_t& v) {
        if (m_pos + 1 > m_b.size())
            return false;
        v = m_b[m_pos++];
        return true;
    }
    bool U16(std::uint16_t& v) {
        if (m_pos + 2 > m_b.size())
            return false;
        v = static_cast<std::uint16_t>(m_b[m_pos] | (m_b[m_pos + 1] << 8));
        m_pos += 2;
        return true;
    }
    bool U32(std::uint32_t& v) {
        if (m_pos + 4 > m_b.size())
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(m_b[m_pos + i]) << (8 * i);
        m_pos += 4;
        return true;
    }
    // An address field of the typed commands: one byte, or 0xFF and a u16.
    bool Field(std::uint16_t& v) {
        std::uint8_t b;
        if (!U8(b))
            return false;
        if (b != 0xFF) {
            v = b;
            return true;
        }
        return U16(v);
    }
    Bytes Rest() const { return Bytes(m_b.begin() + static_cast<long>(m_pos), m_b.end()); }
    std::size_t Left() const { return m_b.size() - m_pos; }

  private:
    const Bytes& m_b;
    std::size_t m_pos;
};

void putField(Bytes& out, std::uint16_t v) {
    if (v < 0xFF) {
        out.push_back(static_cast<std::uint8_t>(v));
    } else {
        out.push_back(0xFF);
        putU16(out, v);
    }
}

}  // namespace

Bytes Encode(const Message& m) {
    Bytes out;
    out.reserve(kHeaderSize + 1 + m.body.size());
    out.push_back(m.dst);
    out.push_back(m.src);
    out.push_back(m.cmd);
    out.push_back(m.sts);
    putU16(out, m.tns);
    if (m.IsReply() && m.sts == kStsExtended)
        out.push_back(m.ext);
    out.insert(out.end(), m.body.begin(), m.body.end());
    return out;
}

std::optional<Message> Decode(const Bytes& bytes) {
    if (bytes.size() < kHeaderSize)
        return std::nullopt;
    Message m;
    m.dst = bytes[0];
    m.src = bytes[1];
    m.cmd = bytes[2];
    m.sts = bytes[3];
    m.tns = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
    std::size_t pos = kHeaderSize;
    if (m.IsReply() && m.sts == kStsExtended) {
        if (bytes.size() < kHeaderSize + 1)
            return std::nullopt;
        m.ext = bytes[pos++];
    }
    m.body.assign(bytes.begin() + static_cast<long>(pos), bytes.end());
    return m;
}

Message ReplyTo(const Message& command, std::uint8_t sts, std::uint8_t ext, Bytes body) {
    Message r;
    r.dst = command.src;
    r.src = command.dst;
    r.cmd = static_cast<std::uint8_t>(command.cmd | kReplyBit);
    r.sts = sts;
    r.tns = command.tns;
    r.ext = ext;
    r.body = std::move(body);
    return r;
}

Bytes EncodeModelRequest(const kt::wire::Request& request) {
    Bytes out;
    out.reserve(11 + request.data.size());
    out.push_back(kFncModelRequest);
    out.push_back(request.port);
    out.push_back(request.service);
    putU16(out, request.cls);
    putU32(out, request.instance);
    putU16(out, request.attribute);
    out.insert(out.end(), request.data.begin(), request.data.end());
    return out;
}

std::optional<kt::wire::Request> DecodeModelRequest(const Bytes& body) {
    Reader r(body, 0);
    std::uint8_t fnc = 0;
    kt::wire::Request request;
    if (!r.U8(fnc) || fnc != kFncModelRequest || !r.U8(request.port) || !r.U8(request.service) ||
        !r.U16(request.cls) || !r.U32(request.instance) || !r.U16(request.attribute))
        return std::nullopt;
    request.data = r.Rest();
    return request;
}

Bytes EncodeModelReply(const kt::wire::Reply& reply) {
    Bytes out;
    out.reserve(3 + reply.data.size());
    out.push_back(reply.status);
    putU16(out, reply.extStatus);
    out.insert(out.end(), reply.data.begin(), reply.data.end());
    return out;
}

std::optional<kt::wire::Reply> DecodeModelReply(const Bytes& body) {
    Reader r(body, 0);
    kt::wire::Reply reply;
    if (!r.U8(reply.status) || !r.U16(reply.extStatus))
        return std::nullopt;
    reply.data = r.Rest();
    return reply;
}

Bytes EncodeTypedWrite(const TypedWrite& w) {
    Bytes out;
    out.push_back(kFncTypedWrite);
    out.push_back(static_cast<std::uint8_t>(w.data.size()));
    putField(out, w.file);
    out.push_back(w.fileType);
    putField(out, w.element);
    putField(out, w.subElement);
    out.insert(out.end(), w.data.begin(), w.data.end());
    return out;
}

std::optional<TypedWrite> DecodeTypedWrite(const Bytes& body) {
    Reader r(body, 0);
    std::uint8_t fnc = 0, size = 0;
    TypedWrite w;
    if (!r.U8(fnc) || fnc != kFncTypedWrite || !r.U8(size) || !r.Field(w.file) ||
        !r.U8(w.fileType) || !r.Field(w.element) || !r.Field(w.subElement))
        return std::nullopt;
    // The byte size must match the data that follows exactly.
    if (r.Left() != size)
        return std::nullopt;
    w.data = r.Rest();
    return w;
}

kt::wire::Request TypedWriteRequest(std::uint8_t port, const TypedWrite& write) {
    kt::wire::Request r;
    r.port = port;
    r.service = kt::wire::kTypedWriteService;
    r.cls = write.file;
    r.instance = write.element;
    r.data = write.data;
    return r;
}

}  // namespace vexlink::pccc

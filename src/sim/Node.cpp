// The simulated node answering the request model: each request is decoded
// back into its service (wire/Mapping.h) and answered from the object model.
#include "sim/Node.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "sim/Layouts.h"
#include "wire/Crc16.h"
#include "wire/Mapping.h"
#include "wire/Record.h"
#include "wire/Status.h"

namespace kt::sim {

using wire::Bytes;
using wire::Op;
using wire::Reply;

std::uint32_t DataTypeOf(std::uint32_t flags) {
    const std::uint32_t t = flags & flag::kTypeMask;
    return t == 7 ? 7 + 8 * ((flags >> 16) & 7) : t;
}

std::size_t DataSizeOf(std::uint32_t flags) {
    switch (DataTypeOf(flags)) {
        case kBin8:
        case kInt8:
        case kChar:
            return 1;
        case kBin16:
        case kInt16:
        case kRevision:
            return 2;
        case kInt32:
        case kReal:
        case kBin32:
            return 4;
        default:
            return 0;
    }
}

namespace {

Reply ok(Bytes b = {}) {
    Reply r;
    r.data = std::move(b);
    return r;
}

Reply fail(std::uint8_t code) {
    Reply r;
    r.status = wire::kStatusDeviceError;
    r.extStatus = code;
    return r;
}

Bytes u8(std::uint32_t v) {
    return Bytes{static_cast<std::uint8_t>(v)};
}
Bytes u16(std::uint32_t v) {
    Bytes b(2);
    wire::PutU16(b.data(), static_cast<std::uint16_t>(v));
    return b;
}
Bytes u32(std::uint32_t v) {
    Bytes b(4);
    wire::PutU32(b.data(), v);
    return b;
}
Bytes le(std::uint64_t v, std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}
Bytes text(const std::string& s, std::size_t width = 16) {
    const std::string p = layout::Padded(s, width);
    Bytes b(p.begin(), p.end());
    b.push_back(0);
    return b;
}

std::uint32_t maskOf(std::size_t size) {
    return size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8)) - 1);
}

bool isSignedType(const Parameter& p) {
    return (p.flags & flag::kSigned) || DataTypeOf(p.flags) == kRevision;
}

// A raw word as a number, by the parameter's type.
double numberOf(const Parameter& p, std::uint32_t raw) {
    const std::size_t size = DataSizeOf(p.flags);
    if (DataTypeOf(p.flags) == kReal) {
        float f;
        std::memcpy(&f, &raw, 4);
        return f;
    }
    raw &= maskOf(size);
    if (isSignedType(p) && size > 0) {
        const int shift = static_cast<int>(32 - size * 8);
        return static_cast<std::int32_t>(raw << shift) >> shift;
    }
    return raw;
}

bool isBinary(const Parameter& p) {
    const std::uint32_t t = DataTypeOf(p.flags);
    return t == kBin8 || t == kBin16 || t == kBin32;
}

bool inRange(const Parameter& p, std::uint32_t raw) {
    if (isBinary(p))
        return (raw & ~p.maximum) == 0;
    const double v = numberOf(p, raw);
    return !std::isnan(v) && v >= numberOf(p, p.minimum) && v <= numberOf(p, p.maximum);
}

unsigned decimalsOf(const Parameter& p) {
    return (p.flags >> 12) & 0xF;
}

// Display value of a raw word (integer scaling).
double displayOf(const Parameter& p, std::uint32_t raw) {
    const double x = numberOf(p, raw);
    if (DataTypeOf(p.flags) == kReal)
        return x;
    const double v = x + p.offset;
    if (!p.multiplier || !p.divisor || !p.base)
        return v;
    return v * (static_cast<double>(p.base) * p.multiplier / p.divisor) /
           std::pow(10.0, decimalsOf(p));
}

// The raw word of a display value, clamped to the parameter's limits.
std::uint32_t rawOf(const Parameter& p, double display) {
    if (DataTypeOf(p.flags) == kReal) {
        float f =
            static_cast<float>(std::clamp(display, numberOf(p, p.minimum), numberOf(p, p.maximum)));
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    }
    double r = display;
    if (p.multiplier && p.divisor && p.base)
        r = display * p.divisor * std::pow(10.0, decimalsOf(p)) /
            (static_cast<double>(p.base) * p.multiplier);
    r -= p.offset;
    r = std::clamp(std::round(r), numberOf(p, p.minimum), numberOf(p, p.maximum));
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(r)) & maskOf(DataSizeOf(p.flags));
}

// Little-endian value bytes as a raw word of the parameter's size; fewer
// bytes than the size are sign-extended for signed types.
std::uint32_t rawFromBytes(const Parameter& p, const Bytes& b) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < b.size() && i < 4; ++i)
        v |= static_cast<std::uint32_t>(b[i]) << (8 * i);
    const std::size_t size = DataSizeOf(p.flags);
    if (b.size() < size && isSignedType(p) && !b.empty() && (b.back() & 0x80))
        v |= ~maskOf(b.size());
    return v & maskOf(size);
}

}  // namespace

// Answers the services, with the node's lock held.
class Services {
  public:
    explicit Services(Node& n) : m(n) {}

    Reply Answer(const wire::Request& r) {
        if (r.cls == wire::cls::kFirmwareUpdate)
            return firmwareService(r);
        const auto decoded = wire::Decode(r);
        if (!decoded)
            return fail(wire::IsKnownClass(r.cls) ? err::kServiceNotSupported
                                                  : err::kClassNotSupported);
        const Op op = decoded->op;
        const wire::Args& a = decoded->args;
        // Services of the node itself, whatever the port.
        switch (op) {
            case Op::Who:
                return ok(layout::WhoAnswer(m.m_identity, iface()));
            case Op::WPLRequestRemoteID:
                return ok(layout::RemoteIdAnswer(m.m_identity, iface()));
            case Op::ReadTamlinkStatus:
                return ok(u16(m.m_identity.tamlinkStatus));
            case Op::NetReadAdapterPeers:
                return ok(peers());
            case Op::NetReadAdapterPortNum:
            case Op::ReadAdapterPortNum:
                return ok(u8(adapterPort()));
            case Op::ReadAdapterNumMicros:
                return ok(u8(std::max<std::size_t>(1, iface().micros.size())));
            case Op::ReadAdapterMicroFRN:
            case Op::ReadMicroFirmwareVersion:
                return microFirmware(iface(), a.a);
            case Op::ReadAdapterNumParms:
            case Op::ReadAdapterParmFull:
            case Op::ReadAdapterParmValue:
            case Op::WriteAdapterParmValue:
                return adapterParms(op, a);
            default:
                break;
        }
        Device* d = m.device(r.port);
        if (!d)
            return fail(err::kNoResponse);
        return deviceService(*d, op, a);
    }

  private:
    Device& iface() {
        Device* d = m.device(m.m_identity.interfacePort);
        return d ? *d : *m.product();
    }

    std::uint8_t adapterPort() {
        if (m.m_identity.adapterPort)
            return m.m_identity.adapterPort;
        return iface().port;
    }

    Bytes peers() {
        std::uint16_t mask = 0;
        for (const Device& d : m.m_devices) {
            if (d.port >= 1 && d.port <= 6)
                mask = static_cast<std::uint16_t>(mask | (1u << d.port));
        }
        Bytes b = u16(m.m_identity.adapterPort);
        const Bytes mb = u16(mask);
        b.insert(b.end(), mb.begin(), mb.end());
        return b;
    }

    static std::uint16_t firmwareOf(const Device& d) {
        return static_cast<std::uint16_t>(d.revMajor * 100 + d.revMinor % 100);
    }

    Reply microFirmware(const Device& d, std::uint32_t micro) {
        if (d.micros.empty())
            return micro == 1 ? ok(u16(firmwareOf(d))) : fail(err::kInstanceNotSupported);
        if (micro < 1 || micro > d.micros.size())
            return fail(err::kInstanceNotSupported);
        return ok(u16(d.micros[micro - 1].firmware));
    }

    // The parameter services of an adapter of family 0 and configuration 5,
    // reached by node number.
    Reply adapterParms(Op op, const wire::Args& a) {
        Device& d = iface();
        if (!d.HasAdapterParms())
            return fail(err::kServiceNotSupported);
        if (op == Op::ReadAdapterNumParms)
            return ok(u16(static_cast<std::uint32_t>(d.parameters.size())));
        Parameter* p = parm(d, a.a);
        if (!p)
            return fail(err::kInstanceNotSupported);
        switch (op) {
            case Op::ReadAdapterParmFull:
                return ok(descriptor(d, *p));
            case Op::ReadAdapterParmValue:
                return ok(u16(valueOf(d, *p)));
            default:
                return write(d, *p, u16(a.b));
        }
    }

    static Parameter* parm(Device& d, std::uint32_t number) {
        if (number < 1 || number > d.parameters.size())
            return nullptr;
        return &d.parameters[number - 1];
    }

    // A parameter's value, taken from its link source when it has one.
    static std::uint32_t valueOf(const Device& d, const Parameter& p) {
        const Parameter* q = &p;
        for (int depth = 0; depth < 8 && q->linkSource && q->linkSource <= d.parameters.size();
             ++depth)
            q = &d.parameters[q->linkSource - 1];
        return q->value & maskOf(DataSizeOf(p.flags));
    }

    static Bytes descriptor(const Device& d, const Parameter& p) {
        return d.tamlink ? layout::Descriptor16(p, valueOf(d, p), p.number)
                         : layout::Descriptor32(p, valueOf(d, p));
    }

    // `download`: a value of a configuration block, where a linked
    // parameter keeps following its source.
    Reply write(Device& d, Parameter& p, const Bytes& bytes, bool download = false) {
        if (!(p.flags & flag::kWritable))
            return fail(err::kServiceNotValid);
        if ((p.flags & flag::kNotInRun) && m.product() && m.product()->state.running)
            return fail(err::kStateConflict);
        if (bytes.empty() || bytes.size() > 4)
            return fail(err::kOutOfRange);
        const std::uint32_t raw = rawFromBytes(p, bytes);
        if (p.linkSource) {
            // A linked parameter follows its source: only its present value
            // may be written back (as a configuration download does).
            return download || raw == valueOf(d, p) ? ok() : fail(err::kStateConflict);
        }
        if (!inRange(p, raw))
            return fail(err::kOutOfRange);
        p.value = raw;
        if (raw != 0 && raw < p.tripCodes.size()) {
            // The fault switch fires and springs back to off.
            p.value = 0;
            m.tripLocked(p.tripCodes[raw], raw < p.texts.size() ? p.texts[raw] : p.name);
        }
        m.refreshLive();
        return ok();
    }

    Reply enumText(Device& d, std::uint32_t number, std::uint32_t value) {
        Parameter* p = parm(d, number);
        if (!p && number > d.diagEnumOffset && number - d.diagEnumOffset <= d.diagnostics.size())
            p = &d.diagnostics[number - d.diagEnumOffset - 1];
        if (!p)
            return fail(err::kInstanceNotSupported);
        if (!(p->flags & flag::kEnum))
            return fail(err::kAttributeNotSupported);
        if (value >= p->texts.size())
            return fail(err::kOutOfRange);
        return ok(text(p->texts[value]));
    }

    Reply writeLink(Device& d, Parameter& sink, std::uint32_t source) {
        if (!d.supportsLinks)
            return fail(err::kClassNotSupported);
        if (source == 0) {
            sink.linkSource = 0;
            return ok();
        }
        if (sink.flags & flag::kNotLinkSink)
            return fail(err::kServiceNotValid);
        Parameter* src = parm(d, source);
        if (!src || source == sink.number)
            return fail(err::kOutOfRange);
        if (src->flags & flag::kNotLinkSource)
            return fail(err::kServiceNotValid);
        if (DataTypeOf(src->flags) != DataTypeOf(sink.flags))
            return fail(err::kStateConflict);  // data types differ
        sink.linkSource = static_cast<std::uint16_t>(source);
        return ok();
    }

    Reply parameterService(Device& d, Op op, const wire::Args& a) {
        if (op == Op::NetReadNumParms)
            return ok(u16(static_cast<std::uint32_t>(d.parameters.size())));
        if (op == Op::NetClearAllLinks) {
            if (!d.supportsLinks)
                return fail(err::kClassNotSupported);
            for (Parameter& p : d.parameters)
                p.linkSource = 0;
            return ok();
        }
        if (op == Op::NetReadParmEnum)
            return enumText(d, a.a, a.b);
        Parameter* p = parm(d, a.a);
        if (!p)
            return fail(err::kInstanceNotSupported);
        switch (op) {
            case Op::NetReadParmFull:
            case Op::NetReadParmDescriptor:
                return ok(descriptor(d, *p));
            case Op::WPLReadParmDescriptor:
                return ok(layout::Descriptor32(*p, valueOf(d, *p)));
            case Op::NetReadParmValue:
                return ok(d.tamlink ? u16(valueOf(d, *p)) : u32(valueOf(d, *p)));
            case Op::NetWriteParmValue:
                return write(d, *p, a.bytes);
            case Op::NetReadParmLink:
                if (!d.supportsLinks)
                    return fail(err::kClassNotSupported);
                return ok(u16(p->linkSource));
            case Op::NetWriteParmLink:
                return writeLink(d, *p, a.b);
            case Op::NetWriteFileDataValue:
                // A configuration element: class 3 (parameters), attribute 9
                // (value) or 11 (link source).
                if (a.c != 3)
                    return fail(err::kClassNotSupported);
                if (a.d == wire::attr::kValue)
                    return write(d, *p, a.bytes);
                if (a.d == wire::attr::kLink && a.bytes.size() >= 2)
                    return writeLink(d, *p, wire::GetU16(a.bytes.data()));
                return fail(err::kAttributeNotSupported);
            default:
                return fail(err::kServiceNotSupported);
        }
    }

    Reply diagnosticService(Device& d, Op op, const wire::Args& a) {
        if (op == Op::NetReadNumDiagnosticParms)
            return ok(u16(static_cast<std::uint32_t>(d.diagnostics.size())));
        if (op == Op::NetReadDiagnosticEnumOffset)
            return ok(u16(d.diagEnumOffset));
        if (a.a < 1 || a.a > d.diagnostics.size())
            return fail(err::kInstanceNotSupported);
        Parameter& item = d.diagnostics[a.a - 1];
        if (op == Op::NetReadDiagnosticItem)
            return ok(layout::Descriptor32(item, item.value));
        // Items are never linked; the same checks as a parameter write.
        return write(d, item, a.bytes);
    }

    static const std::string& nameIn(const Device& d, const std::string& name, const Names& names) {
        const auto it = names.find(d.language);
        return it == names.end() ? name : it->second;
    }

    // The firmware update object: begin (revision, build and length of the
    // image), transfer (offset and bytes, in order) and finish (CRC-16 of
    // the image), instance = the flash object. Finishing gives the flash
    // object, its component and, for the first component, the device the
    // image's revision.
    Reply firmwareService(const wire::Request& r) {
        constexpr std::uint8_t kBegin = 0x4B, kTransfer = 0x4C, kFinish = 0x4D;
        Device* d = m.device(r.port);
        if (!d)
            return fail(err::kNoResponse);
        if (r.instance < 1 || r.instance > d->flashObjects.size())
            return fail(err::kInstanceNotSupported);
        const Bytes& b = r.data;
        auto& t = m.m_firmware;
        switch (r.service) {
            case kBegin:
                if (b.size() != 8)
                    return fail(err::kServiceNotValid);
                t = Node::FirmwareTransfer{};
                t->port = r.port;
                t->object = static_cast<std::uint8_t>(r.instance);
                t->revMajor = b[0];
                t->revMinor = b[1];
                t->build = wire::GetU16(b.data() + 2);
                t->length = wire::GetU32(b.data() + 4);
                return ok();
            case kTransfer:
                if (!t || t->port != r.port || t->object != r.instance || b.size() < 4)
                    return fail(err::kStateConflict);
                if (wire::GetU32(b.data()) != t->bytes.size() ||
                    t->bytes.size() + b.size() - 4 > t->length)
                    return fail(err::kOutOfRange);
                t->bytes.insert(t->bytes.end(), b.begin() + 4, b.end());
                return ok();
            case kFinish: {
                if (!t || t->port != r.port || t->object != r.instance || b.size() != 2 ||
                    t->bytes.size() != t->length)
                    return fail(err::kStateConflict);
                const std::uint16_t crc = wire::Crc16(t->bytes.data(), t->bytes.size());
                if (crc != wire::GetU16(b.data())) {
                    t.reset();
                    return fail(err::kOutOfRange);
                }
                FlashObject& o = d->flashObjects[t->object - 1];
                o.revMajor = t->revMajor;
                o.revMinor = t->revMinor;
                o.build = t->build;
                o.checksum = crc;
                for (std::size_t i = 0; i < d->components.size(); ++i) {
                    Component& c = d->components[i];
                    if (t->object < c.firstFlashObject ||
                        t->object >= c.firstFlashObject + c.flashObjectCount)
                        continue;
                    c.revMajor = t->revMajor;
                    c.revMinor = t->revMinor;
                    if (i == 0) {
                        d->revMajor = t->revMajor;
                        d->revMinor = t->revMinor;
                    }
                }
                t.reset();
                return ok();
            }
            default:
                return fail(err::kServiceNotSupported);
        }
    }

    Reply fileService(Device& d, Op op, const wire::Args& a) {
        if (op == Op::NetReadNumFiles)
            return ok(u16(static_cast<std::uint32_t>(d.files.size())));
        if (a.a < 1 || a.a > d.files.size())
            return fail(err::kInstanceNotSupported);
        File& f = d.files[a.a - 1];
        switch (op) {
            case Op::NetReadFileText:
                return ok(text(nameIn(d, f.name, f.names)));
            case Op::NetReadFileDescriptor:
                return ok(u8(f.hidden ? 0x08 : 0));
            case Op::NetReadNumGroups:
                return ok(u8(static_cast<std::uint32_t>(f.groups.size())));
            default:
                break;
        }
        if (a.b < 1 || a.b > f.groups.size())
            return fail(err::kInstanceNotSupported);
        Group& g = f.groups[a.b - 1];
        switch (op) {
            case Op::NetReadGroupText:
                return ok(text(nameIn(d, g.name, g.names)));
            case Op::NetReadGroupDescriptor:
                return ok(u8(g.hidden ? 0x08 : 0));
            case Op::NetReadNumElements:
                return ok(u8(static_cast<std::uint32_t>(g.elements.size())));
            default:
                break;
        }
        if (a.c < 1 || a.c > g.elements.size())
            return fail(err::kInstanceNotSupported);
        Parameter& p = d.parameters[g.elements[a.c - 1] - 1];
        if (op == Op::NetReadFGEParmInstance)
            return ok(u16(p.number));
        // The full element read always answers the 16-bit layout, the only
        // one that carries the parameter number.
        return ok(layout::Descriptor16(p, valueOf(d, p), p.number));
    }

    Reply queueService(Device& d, Op op, const wire::Args& a) {
        const bool fault = op == Op::NetReadNumFaultQueueEntries ||
                           op == Op::NetReadFaultQueueEntry || op == Op::NetWriteFaultCommand ||
                           op == Op::NetReadFaultTripIndex;
        std::vector<QueueEntry>& q = fault ? d.faultQueue : d.alarmQueue;
        DriveState& s = d.state;  // an adapter keeps its own (event) state
        switch (op) {
            case Op::NetReadNumFaultQueueEntries:
            case Op::NetReadNumWarningQueueEntries:
                return ok(u16(static_cast<std::uint32_t>(q.size())));
            case Op::NetReadFaultTripIndex:
                return ok(u8(d.tripIndex));
            case Op::NetReadFaultQueueEntry:
            case Op::NetReadWarningQueueEntry:
                if (a.a < 1 || a.a > q.size())
                    return fail(err::kOutOfRange);
                return ok(d.tamlink ? layout::QueueEntryTamlink(q[a.a - 1])
                                    : layout::QueueEntryWpl(q[a.a - 1]));
            default:
                break;
        }
        // Commands: 1 clears the active fault or alarm, 2 empties the queue,
        // 3 resets the drive (fault queue only).
        switch (a.a) {
            case 1:
                (fault ? s.faulted : s.alarm) = false;
                break;
            case 2:
                q.clear();
                (fault ? s.faulted : s.alarm) = false;
                d.tripIndex = 0;
                break;
            case 3:
                if (!fault)
                    return fail(err::kOutOfRange);
                s.faulted = false;
                s.running = s.jogging = false;
                s.frequency = 0;
                break;
            default:
                return fail(err::kOutOfRange);
        }
        m.refreshLive();
        return ok();
    }

    Parameter* controlParm(std::uint16_t number) {
        Device* p = m.product();
        return p ? parm(*p, number) : nullptr;
    }

    Bytes controlStatus() {
        Device& p = *m.product();
        const Parameter& fb = *controlParm(p.control.feedbackParm);
        Bytes b = u16(StatusWord(p, false));
        const std::uint32_t v = valueOf(p, fb);
        if (DataTypeOf(fb.flags) == kInt32) {
            const Bytes w = u32(v);
            b.insert(b.end(), w.begin(), w.end());
        } else {
            b.push_back(0);
            b.push_back(0);
            const Bytes w = u16(v);
            b.insert(b.end(), w.begin(), w.end());
        }
        return b;
    }

    void setReference(std::uint32_t raw) {
        Device& p = *m.product();
        Parameter& ref = *controlParm(p.control.referenceParm);
        const std::uint32_t v = raw & maskOf(DataSizeOf(ref.flags));
        if (inRange(ref, v)) {
            ref.value = v;
        } else {
            ref.value = numberOf(ref, v) < numberOf(ref, ref.minimum) ? ref.minimum : ref.maximum;
        }
    }

    void command(std::uint16_t cmd) {
        DriveState& s = m.product()->state;
        s.command = cmd;
        if (cmd & 0x0008)
            s.faulted = s.commLoss = false;
        if (cmd & 0x0001) {
            s.running = s.jogging = false;
        } else if ((cmd & 0x0002) && !s.faulted) {
            s.running = true;
        }
        if ((cmd & 0x0004) && !s.faulted && !s.running) {
            s.jogging = true;
        } else if (!(cmd & 0x0004)) {
            s.jogging = false;
        }
        const unsigned dir = (cmd >> 4) & 3;
        if (dir == 1)
            s.forward = true;
        if (dir == 2)
            s.forward = false;
    }

    Reply controlService(Device& d, Op op, const wire::Args& a) {
        Device* prod = m.product();
        if (!prod->control.present)
            return fail(err::kClassNotSupported);
        DriveControl& c = prod->control;
        switch (op) {
            case Op::NetReadRefFbkInfo:
            case Op::NetReadInstanceRefFbkInfo: {
                if (op == Op::NetReadInstanceRefFbkInfo &&
                    !m.device(static_cast<std::uint8_t>(a.a)))
                    return fail(err::kInstanceNotSupported);
                const Parameter& ref = *controlParm(c.referenceParm);
                return ok(
                    layout::RefFbkInfo(ref, valueOf(*prod, ref), *controlParm(c.feedbackParm)));
            }
            case Op::NetReadFeedbackParmFull: {
                const Parameter& fb = *controlParm(c.feedbackParm);
                return ok(layout::Descriptor32(fb, valueOf(*prod, fb)));
            }
            case Op::NetReadZRLMDFeedbackParmFull:
            case Op::NetReadZRLSpecificStatus:
            case Op::NetReadZRLMDControlStatus:
                if (!m.device(static_cast<std::uint8_t>(a.a)))
                    return fail(err::kInstanceNotSupported);
                if (op == Op::NetReadZRLMDFeedbackParmFull)
                    return ok(u16(valueOf(*prod, *controlParm(c.feedbackParm))));
                if (op == Op::NetReadZRLSpecificStatus)
                    return ok(u16(StatusWord(*prod, false)));
                return ok(controlStatus());
            case Op::NetReadCommonLogicStatus:
                return ok(u16(StatusWord(*prod, prod->tamlink)));
            case Op::NetReadControlStatus:
                return ok(controlStatus());
            case Op::NetWriteControlProductCommand: {
                if (prod->state.hostControl && prod->state.controlSource != m.m_source)
                    return fail(err::kStateConflict);
                if (a.bytes.size() < 4)
                    return fail(err::kOutOfRange);
                const Bytes& w = a.bytes;
                const std::uint16_t w1 = wire::GetU16(w.data() + 2);
                command(wire::GetU16(w.data()));
                // Older bus: {command, reference}; newer interface: {command,
                // 0, reference} or, for a 32-bit reference, {command, low, high}.
                if (prod->tamlink) {
                    setReference(w1);
                } else if (w.size() >= 6) {
                    const std::uint16_t w2 = wire::GetU16(w.data() + 4);
                    const Parameter& ref = *controlParm(c.referenceParm);
                    setReference(DataTypeOf(ref.flags) == kInt32 ? (w1 | (w2 << 16)) : w2);
                }
                m.refreshLive();
                return ok();
            }
            case Op::NetWriteControlProductReference:
                if (prod->state.hostControl && prod->state.controlSource != m.m_source)
                    return fail(err::kStateConflict);
                if (a.bytes.size() != 4)
                    return fail(err::kOutOfRange);
                setReference(wire::GetU32(a.bytes.data()));
                m.refreshLive();
                return ok();
            case Op::NetReadAnalogOutParmNum:
                return ok(u16(c.feedbackParm));
            case Op::NetReadCommonLogicStatusParmNum:
                if (!c.statusParm)
                    return fail(err::kAttributeNotSupported);
                return ok(u16(c.statusParm));
            default:
                (void)d;
                return fail(err::kServiceNotSupported);
        }
    }

    Reply configService(Device& d, Op op, const wire::Args& a) {
        if (op == Op::WPLReadNumberOfInstances)
            return ok(u16(static_cast<std::uint32_t>(d.configInstances.size())));
        if (op == Op::WPLReadFastDownLoadSupport)
            return ok(u32(d.fastDownload));
        if (a.a < 1 || a.a > d.configInstances.size())
            return fail(err::kInstanceNotSupported);
        ConfigInstance& ci = d.configInstances[a.a - 1];
        const bool own = (ci.descriptor & 0xFF) == 0;
        auto build = [&] {
            ci.blocks = layout::BuildBlocks(d, ci.name, [&](const Parameter& p) {
                return own ? valueOf(d, p) : p.defaultValue;
            });
        };
        switch (op) {
            case Op::WPLReadInstanceDescriptor:
                return ok(u32(ci.descriptor));
            case Op::WPLReadInstanceName:
                return ok(text(ci.name));
            case Op::WPLWriteInstanceName: {
                std::string n(a.bytes.begin(), std::find(a.bytes.begin(), a.bytes.end(), 0));
                n = n.substr(0, 16);
                while (!n.empty() && n.back() == ' ')
                    n.pop_back();
                ci.name = n;
                if (ci.blocks.size() > 0) {
                    const std::string p = layout::Padded(n, 16);
                    std::memcpy(ci.blocks[0].data() + 34, p.data(), 16);
                }
                return ok();
            }
            case Op::WPLConfigObjectReadNumberOfBlocks:
                // The device's own set is taken from its values when the
                // upload asks for its size.
                if (own || ci.blocks.empty())
                    build();
                return ok(u16(static_cast<std::uint32_t>(ci.blocks.size())));
            case Op::WPLReadErrorCountAttribute:
                return ok(u16(ci.errorCount));
            case Op::WPLConfigObjectReadInstanceBlock:
                // An upload of the device's own set starts at block 0 and
                // reads what the parameters hold now.
                if (ci.blocks.empty() || (own && a.b == 0))
                    build();
                if (a.b >= ci.blocks.size())
                    return fail(err::kOutOfRange);
                return ok(Bytes(ci.blocks[a.b].begin(), ci.blocks[a.b].end()));
            case Op::WPLWriteBlockData: {
                if (a.bytes.size() != 66)
                    return fail(err::kOutOfRange);
                Block b;
                std::copy(a.bytes.begin(), a.bytes.end(), b.begin());
                const std::uint16_t number = wire::GetU16(b.data());
                if (number > 250)
                    return fail(err::kStateConflict);  // storage full
                if (ci.blocks.size() <= number)
                    ci.blocks.resize(number + 1, Block{});
                ci.blocks[number] = b;
                if (own && number >= 2) {
                    // Every element is written as a value; one that does not
                    // take counts as an error of the download.
                    const bool whole = layout::ParseBlock(
                        b, [&](std::uint16_t n, std::uint8_t cls, std::uint8_t at,
                               const std::uint8_t* data, std::size_t size) {
                            Parameter* p = parm(d, n);
                            Reply r = fail(err::kInstanceNotSupported);
                            if (p && cls == 3 && at == wire::attr::kValue)
                                r = write(d, *p, Bytes(data, data + size), true);
                            else if (p && cls == 3 && at == wire::attr::kLink && size >= 2)
                                r = writeLink(d, *p, wire::GetU16(data));
                            if (r.status != 0)
                                ++ci.errorCount;
                        });
                    if (!whole)
                        ++ci.errorCount;
                }
                return ok();
            }
            default:
                return fail(err::kServiceNotSupported);
        }
    }

    Reply componentService(Device& d, Op op, const wire::Args& a) {
        if (op == Op::NetReadNumComponents)
            return ok(u16(static_cast<std::uint32_t>(d.components.size())));
        if (op == Op::NetReadFlashObjName || op == Op::NetReadFlashObjRev ||
            op == Op::NetReadFlashObjCSum || op == Op::NetReadFlashObjBuildNum) {
            if (a.a < 1 || a.a > d.flashObjects.size())
                return fail(err::kInstanceNotSupported);
            const FlashObject& o = d.flashObjects[a.a - 1];
            switch (op) {
                case Op::NetReadFlashObjName:
                    return ok(text(o.name));
                case Op::NetReadFlashObjRev:
                    return ok(Bytes{o.revMajor, o.revMinor});
                case Op::NetReadFlashObjCSum:
                    return ok(u16(o.checksum));
                default:
                    return ok(u16(o.build));
            }
        }
        if (a.a < 1 || a.a > d.components.size())
            return fail(err::kInstanceNotSupported);
        const Component& c = d.components[a.a - 1];
        switch (op) {
            case Op::NetReadComponentName:
                return ok(text(c.name));
            case Op::NetReadComponentRevision:
                return ok(Bytes{c.revMajor, c.revMinor});
            case Op::NetReadComponentHdwChgNum:
                return ok(u8(c.hardwareChange));
            case Op::NetReadNumFlashObjs:
                return ok(u8(c.flashObjectCount));
            default:
                return ok(u8(c.flashObjectCount ? c.firstFlashObject : 0));
        }
    }

    Reply microService(Device& d, Op op, const wire::Args& a) {
        if (op == Op::NetReadNumMicros)
            return ok(u16(static_cast<std::uint32_t>(std::max<std::size_t>(1, d.micros.size()))));
        if (op == Op::NetReadMicroFirmwareVersion)
            return microFirmware(d, a.a);
        if (a.a < 1 || a.a > std::max<std::size_t>(1, d.micros.size()))
            return fail(err::kInstanceNotSupported);
        const Micro m0{firmwareOf(d), d.language, d.familyText};
        const Micro& mi = d.micros.empty() ? m0 : d.micros[a.a - 1];
        return op == Op::NetReadMicroLanguageVersion ? ok(u16(mi.language)) : ok(text(mi.text));
    }

    Reply productService(Device& d, Op op, const wire::Args& a) {
        switch (op) {
            case Op::NetReadProductVendorCode:
                return ok(u16(d.vendor));
            case Op::NetReadProductRevision:
                return ok(Bytes{d.revMajor, d.revMinor});
            case Op::NetReadASASerial:
                return ok(u32(d.serialNumber));
            case Op::NetReadProductFamilyText: {
                const std::string t = layout::Padded(d.familyText, 16);
                Bytes b{static_cast<std::uint8_t>(t.size())};
                b.insert(b.end(), t.begin(), t.end());
                return ok(b);
            }
            case Op::NetReadProductFamilyCode:
                return ok(u8(d.family));
            case Op::NetReadProductConfigCode:
                return ok(u8(d.config));
            case Op::NetReadProductConfigText:
                return ok(text(d.configText));
            case Op::NetReadProductSeriesNumber:
                return ok(u8(d.series));
            case Op::NetReadProductCustomCode:
                return ok(u16(d.customCode));
            case Op::NetReadProductCustomRev:
                return ok(u16(d.customRev));
            case Op::NetReadProductCustomText:
                return ok(text(d.customText));
            case Op::NetReadProductStatusText:
                return ok(text(StatusText(d)));
            case Op::NetReadProductOptions:
                return ok(le(d.options, 8));
            case Op::NetReadProductLanguageCode:
                return ok(u8(d.language));
            case Op::NetWriteWPLLanguageCode:
                if (!d.languages.empty() &&
                    std::find(d.languages.begin(), d.languages.end(), a.a) == d.languages.end())
                    return fail(err::kOutOfRange);
                d.language = static_cast<std::uint8_t>(a.a);
                return ok();
            case Op::NetReadWPLLanguageSupportList: {
                Bytes b{static_cast<std::uint8_t>(d.languages.size())};
                b.insert(b.end(), d.languages.begin(), d.languages.end());
                return ok(b);
            }
            case Op::NetReadWrtProtPassword:
                return ok(u16(d.writeProtect));
            case Op::NetReadProductFamilyCodeList: {
                Bytes b{static_cast<std::uint8_t>(d.familyCodes.size())};
                b.insert(b.end(), d.familyCodes.begin(), d.familyCodes.end());
                return ok(b);
            }
            case Op::NetWriteEEPROMCommand:
                // 1 save to non-volatile memory, 2 recall, 3 factory defaults.
                if (a.a < 1 || a.a > 3)
                    return fail(err::kOutOfRange);
                for (Parameter& p : d.parameters) {
                    if (!(p.flags & flag::kWritable) || !p.live.empty())
                        continue;
                    if (a.a == 1)
                        p.stored = p.value;
                    else if (a.a == 2)
                        p.value = p.stored;
                    else
                        p.value = p.defaultValue;
                }
                m.refreshLive();
                return ok();
            case Op::NetReadAdapterNodeName:
                return ok(Bytes(m.m_identity.name.begin(), m.m_identity.name.end()));
            case Op::NetWriteAdapterNodeName:
                m.m_identity.name = layout::Padded(std::string(a.bytes.begin(), a.bytes.end()), 16);
                std::replace(m.m_identity.name.begin(), m.m_identity.name.end(), '\0', ' ');
                return ok();
            default:
                return fail(err::kServiceNotSupported);
        }
    }

    Reply ioWord(Device& d, std::uint32_t word) {
        if (d.family != 0)
            return fail(err::kClassNotSupported);
        if (word > 19)
            return fail(err::kInstanceNotSupported);
        std::uint32_t v = 0;
        Device* p = m.product();
        if (p && p->control.present) {
            if (word == 0)
                v = p->state.command;
            if (word == 1)
                v = valueOf(*p, *controlParm(p->control.referenceParm));
            if (word == 10)
                v = StatusWord(*p, p->tamlink);
            if (word == 11)
                v = valueOf(*p, *controlParm(p->control.feedbackParm));
        }
        return ok(u16(v));
    }

    Reply networkService(Device& d, Op op, const wire::Args& a) {
        PeripheralNetwork& n = d.peripheralNetwork;
        if (!n.present)
            return fail(err::kClassNotSupported);
        switch (op) {
            case Op::NetReadPeriphNetworkInstances:
            case Op::WPLReadPeriphNetworkInstances:
                return ok(u16(n.instances));
            case Op::WPLReadPeriphNetworkText:
                return ok(text(n.text));
            case Op::WPLReadPeriphNetworkAddrSize:
                return ok(u8(n.addressSize));
            case Op::WPLReadPeriphNetworkMin:
                return ok(le(n.minimum, n.addressSize));
            case Op::WPLReadPeriphNetworkMax:
                return ok(le(n.maximum, n.addressSize));
            case Op::WPLReadPeriphNetworkDescriptor:
                return ok(le(n.descriptor, 8));
            default:
                (void)a;
                return ok(le(n.address, n.addressSize));
        }
    }

    Reply tcpIpService(Device& d, Op op, const wire::Args& a) {
        NetworkSettings& n = d.network;
        if (!n.present)
            return fail(err::kClassNotSupported);
        switch (op) {
            case Op::NetReadBootP:
                return ok(u32(n.bootp ? 1 : 0));
            case Op::NetWriteBootP:
                n.bootp = a.a != 0;
                return ok();
            case Op::NetReadNetworkNodeAddress:
                return ok(u32(n.ip));
            case Op::NetReadNetworkMaskAddress:
                return ok(u32(n.mask));
            case Op::NetReadNetworkGatewayAddress:
                return ok(u32(n.gateway));
            default:
                break;
        }
        // Address bytes travel last octet first (the little-endian u32).
        const std::uint32_t v = a.bytes.size() == 4 ? wire::GetU32(a.bytes.data()) : 0;
        if (op == Op::NetWriteNetworkNodeAddress)
            n.ip = v;
        else if (op == Op::NetWriteNetworkMaskAddress)
            n.mask = v;
        else
            n.gateway = v;
        return ok();
    }

    Reply deviceService(Device& d, Op op, const wire::Args& a) {
        switch (op) {
            case Op::NetReadNumParms:
            case Op::NetClearAllLinks:
            case Op::NetReadParmFull:
            case Op::NetReadParmDescriptor:
            case Op::WPLReadParmDescriptor:
            case Op::NetReadParmEnum:
            case Op::NetWriteFileDataValue:
            case Op::NetReadParmValue:
            case Op::NetWriteParmValue:
            case Op::NetReadParmLink:
            case Op::NetWriteParmLink:
                return parameterService(d, op, a);
            case Op::NetReadNumDiagnosticParms:
            case Op::NetReadDiagnosticEnumOffset:
            case Op::NetReadDiagnosticItem:
            case Op::NetWriteDiagnosticParmValue:
                return diagnosticService(d, op, a);
            case Op::NetReadNumFiles:
            case Op::NetReadFileText:
            case Op::NetReadFileDescriptor:
            case Op::NetReadNumGroups:
            case Op::NetReadGroupText:
            case Op::NetReadGroupDescriptor:
            case Op::NetReadNumElements:
            case Op::NetReadFGEParmInstance:
            case Op::NetReadFGEParmFull:
                return fileService(d, op, a);
            case Op::NetReadNumFaultQueueEntries:
            case Op::NetReadNumWarningQueueEntries:
            case Op::NetReadFaultQueueEntry:
            case Op::NetReadWarningQueueEntry:
            case Op::NetWriteFaultCommand:
            case Op::NetWriteWarningCommand:
            case Op::NetReadFaultTripIndex:
                return queueService(d, op, a);
            case Op::NetReadRefFbkInfo:
            case Op::NetReadInstanceRefFbkInfo:
            case Op::NetReadZRLMDFeedbackParmFull:
            case Op::NetReadZRLSpecificStatus:
            case Op::NetReadZRLMDControlStatus:
            case Op::NetReadFeedbackParmFull:
            case Op::NetReadCommonLogicStatus:
            case Op::NetReadControlStatus:
            case Op::NetWriteControlProductCommand:
            case Op::NetWriteControlProductReference:
            case Op::NetReadAnalogOutParmNum:
            case Op::NetReadCommonLogicStatusParmNum:
                return controlService(d, op, a);
            case Op::NetWritePCCCFile42: {
                DriveState& s = m.product()->state;
                if (a.a == 3 && s.hostControl && s.controlSource != m.m_source)
                    return fail(err::kStateConflict);
                s.file42[static_cast<std::uint16_t>(a.a)] = static_cast<std::uint16_t>(a.b);
                if (a.a == 3) {
                    s.hostControl = a.b != 0;
                    s.controlSource = m.m_source;
                    s.idleSeconds = 0;
                }
                m.refreshLive();
                return ok();
            }
            case Op::WPLReadNumberOfInstances:
            case Op::WPLReadFastDownLoadSupport:
            case Op::WPLReadInstanceDescriptor:
            case Op::WPLReadInstanceName:
            case Op::WPLWriteInstanceName:
            case Op::WPLConfigObjectReadNumberOfBlocks:
            case Op::WPLReadErrorCountAttribute:
            case Op::WPLConfigObjectReadInstanceBlock:
            case Op::WPLWriteBlockData:
                return configService(d, op, a);
            case Op::NetReadNumComponents:
            case Op::NetReadComponentName:
            case Op::NetReadComponentRevision:
            case Op::NetReadComponentHdwChgNum:
            case Op::NetReadNumFlashObjs:
            case Op::NetReadFirstFlashObj:
            case Op::NetReadFlashObjName:
            case Op::NetReadFlashObjRev:
            case Op::NetReadFlashObjCSum:
            case Op::NetReadFlashObjBuildNum:
                return componentService(d, op, a);
            case Op::NetReadNumMicros:
            case Op::NetReadMicroFirmwareVersion:
            case Op::NetReadMicroLanguageVersion:
            case Op::NetReadMicroText:
                return microService(d, op, a);
            case Op::ReadAdapterPortParmValue:
            case Op::WriteAdapterPortParmValue: {
                if (!d.IsLocalConverter() || d.port != 100)
                    return fail(err::kClassNotSupported);
                Parameter* p = parm(d, a.a);
                if (!p)
                    return fail(err::kInstanceNotSupported);
                if (op == Op::ReadAdapterPortParmValue)
                    return ok(u16(p->value));
                return write(d, *p, u16(a.b));
            }
            case Op::NetReadAdapterIOStatusWord:
                return ioWord(d, a.a);
            case Op::NetReadPeriphNetworkInstances:
            case Op::WPLReadPeriphNetworkInstances:
            case Op::WPLReadPeriphNetworkText:
            case Op::WPLReadPeriphNetworkAddrSize:
            case Op::WPLReadPeriphNetworkMin:
            case Op::WPLReadPeriphNetworkMax:
            case Op::WPLReadPeriphNetworkDescriptor:
            case Op::WPLReadPeriphNetworkAddress:
                return networkService(d, op, a);
            case Op::NetReadBootP:
            case Op::NetWriteBootP:
            case Op::NetReadNetworkNodeAddress:
            case Op::NetReadNetworkMaskAddress:
            case Op::NetReadNetworkGatewayAddress:
            case Op::NetWriteNetworkNodeAddress:
            case Op::NetWriteNetworkMaskAddress:
            case Op::NetWriteNetworkGatewayAddress:
                return tcpIpService(d, op, a);
            default:
                return productService(d, op, a);
        }
    }

  public:
    // The logic status word: the newer interface's bits, or the older bus's.
    static std::uint16_t StatusWord(const Device& p, bool tamlinkBits) {
        const DriveState& s = p.state;
        const double target = s.running ? ReferenceHz(p) : (s.jogging ? p.control.jog : 0.0);
        const bool moving = s.frequency > 0.0;
        std::uint16_t w = 0;
        if (tamlinkBits) {
            if (!s.faulted)
                w |= 0x0001;  // enabled
            if (s.running || s.jogging)
                w |= 0x0002;
            if (s.forward)
                w |= 0x0004;
            if (s.forward && moving)
                w |= 0x0008;
            if (s.frequency < target - 0.01)
                w |= 0x0010;  // accelerating
            if (s.frequency > target + 0.01)
                w |= 0x0020;  // decelerating
            if (s.alarm)
                w |= 0x0040;
            if (s.faulted)
                w |= 0x0080;
            if ((s.running || s.jogging) && std::fabs(s.frequency - target) <= 0.01)
                w |= 0x0100;  // at speed
            return w;
        }
        if (!s.faulted)
            w |= 0x0001;  // ready
        if (s.running || s.jogging)
            w |= 0x0002;  // active
        if (s.forward)
            w |= 0x0004;
        if (s.forward && moving)
            w |= 0x0008;
        if (s.faulted)
            w |= 0x0080;
        if (s.alarm)
            w |= 0x0100;
        if (p.options & (1ull << 3))
            w |= 0x0200;  // flash (boot) mode
        return w;
    }

    static double ReferenceHz(const Device& p) {
        if (!p.control.present || p.control.referenceParm == 0 ||
            p.control.referenceParm > p.parameters.size())
            return 0;
        const Parameter& ref = p.parameters[p.control.referenceParm - 1];
        return std::clamp(displayOf(ref, valueOf(p, ref)), 0.0, p.control.maxFrequency);
    }

    static std::string StatusText(const Device& d) {
        if (!d.control.present)
            return d.statusText.empty() ? "Ready" : d.statusText;
        const DriveState& s = d.state;
        const double target = s.running ? ReferenceHz(d) : (s.jogging ? d.control.jog : 0.0);
        if (s.faulted)
            return "Faulted";
        if (s.jogging)
            return "Jogging";
        if (!s.running)
            return s.frequency > 0 ? "Stopping" : (d.statusText.empty() ? "Stopped" : d.statusText);
        if (s.frequency < target - 0.01)
            return "Accelerating";
        if (s.frequency > target + 0.01)
            return "Decelerating";
        return "At Speed";
    }

  private:
    Node& m;
};

Device* Node::device(std::uint8_t port) {
    for (Device& d : m_devices) {
        if (d.port == port)
            return &d;
    }
    return nullptr;
}

const Device* Node::device(std::uint8_t port) const {
    return const_cast<Node*>(this)->device(port);
}

Device* Node::interfaceDevice() {
    Device* d = device(m_identity.interfacePort);
    return d ? d : product();
}

wire::Reply Node::Handle(const wire::Request& request) {
    return Handle(request, kOwnSource);
}

wire::Reply Node::Handle(const wire::Request& request, std::uint32_t source) {
    std::lock_guard lock(m_mutex);
    m_source = source;
    // Any message counts as activity for the communication-loss time-out.
    if (Device* p = product())
        p->state.idleSeconds = 0;
    return handleLocked(request);
}

void Node::HoldControl(std::uint32_t source, std::uint16_t timeoutSeconds) {
    std::lock_guard lock(m_mutex);
    Device* p = product();
    if (!p)
        return;
    p->state.hostControl = true;
    p->state.controlSource = source;
    p->state.idleSeconds = 0;
    p->state.file42[3] = timeoutSeconds;
}

wire::Reply Node::handleLocked(const wire::Request& request) {
    if (!m_faults.empty()) {
        const auto decoded = wire::Decode(request);
        const Op op = decoded ? decoded->op : Op::None;
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            if ((it->op && *it->op != op) || (it->port && *it->port != request.port))
                continue;
            if (it->skip > 0) {
                --it->skip;
                break;
            }
            Reply r;
            r.status = it->status;
            r.extStatus = it->extStatus;
            if (it->count > 0 && --it->count == 0)
                m_faults.erase(it);
            return r;
        }
    }
    Services services(*this);
    return services.Answer(request);
}

void Node::refreshLive() {
    Device* p = product();
    if (!p)
        return;
    const DriveControl& c = p->control;
    const DriveState& s = p->state;
    const double share =
        c.maxFrequency > 0 ? std::clamp(s.frequency / c.maxFrequency, 0.0, 1.0) : 0;
    const bool turning = s.frequency > 0;
    auto quantity = [&](const std::string& kind, double& q) {
        if (kind == "frequency")
            q = s.frequency;
        else if (kind == "current")
            q = turning ? c.ratedCurrent * (0.25 + 0.75 * share) : 0;
        else if (kind == "voltage")
            q = c.ratedVoltage * share;
        else if (kind == "power")
            q = c.ratedPower * share;
        else if (kind == "runtime")
            q = s.runSeconds / 3600.0;
        else if (kind == "dcbus")
            q = c.dcBus;
        else if (kind == "reference")
            q = Services::ReferenceHz(*p);
        else
            return false;
        return true;
    };
    auto rawQuantity = [&](const Device& owner, const std::string& kind, std::uint32_t& v) -> bool {
        if (!c.present)
            return false;
        const Parameter* ref = c.referenceParm ? &p->parameters[c.referenceParm - 1] : nullptr;
        const Parameter* fb = c.feedbackParm ? &p->parameters[c.feedbackParm - 1] : nullptr;
        if (kind == "referenceRaw" && ref)
            v = ref->value;
        else if (kind == "feedbackRaw" && fb)
            v = fb->value;
        else if (kind == "status")
            v = Services::StatusWord(*p, owner.tamlink);
        else if (kind == "command")
            v = s.command;
        else if (kind == "driveState")
            v = s.faulted ? 2 : (s.running || s.jogging) ? 1 : 0;  // Stopped, Running, Faulted
        else
            return false;
        return true;
    };
    // Scaled quantities first: the raw ones may copy them.
    for (int pass = 0; pass < 2; ++pass) {
        for (Device& d : m_devices) {
            for (std::vector<Parameter>* list : {&d.parameters, &d.diagnostics}) {
                for (Parameter& q : *list) {
                    if (q.live.empty())
                        continue;
                    double x = 0;
                    std::uint32_t v = 0;
                    if (pass == 0 && c.present && quantity(q.live, x))
                        q.value = rawOf(q, x);
                    else if (pass == 1 && rawQuantity(d, q.live, v))
                        q.value = v & maskOf(DataSizeOf(q.flags));
                }
            }
        }
    }
}

void Node::SetRunning(bool running) {
    std::lock_guard lock(m_mutex);
    Device* p = product();
    if (!p || !p->control.present)
        return;
    p->state.running = running && !p->state.faulted;
    if (p->state.running)
        p->state.jogging = false;
}

void Node::Trip(std::uint16_t code, const std::string& text) {
    std::lock_guard lock(m_mutex);
    tripLocked(code, text);
}

void Node::tripLocked(std::uint16_t code, const std::string& text) {
    Device* p = product();
    if (!p)
        return;
    p->state.faulted = true;
    p->state.running = p->state.jogging = false;
    QueueEntry e;
    e.code = code;
    e.text = text;
    e.hasTime = true;
    e.realTimeClock = true;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    e.time = layout::ClockStamp(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                t.tm_sec);
    p->faultQueue.insert(p->faultQueue.begin(), e);
    p->tripIndex = 1;
    refreshLive();
}

void Node::Tick(double seconds) {
    std::lock_guard lock(m_mutex);
    Device* p = product();
    if (p && p->control.present && seconds > 0) {
        DriveState& s = p->state;
        const auto timeout = s.file42.find(3);
        if (s.hostControl && timeout != s.file42.end() && timeout->second != 0) {
            s.idleSeconds += seconds;
            if (s.idleSeconds >= timeout->second) {
                // Communication lost: the drive stops (coasting), faults and
                // no longer takes commands as controlled.
                s.running = s.jogging = false;
                s.faulted = true;
                s.commLoss = true;
                s.hostControl = false;
                s.file42[3] = 0;
                s.frequency = 0;
            }
        }
        if (s.faulted)
            s.running = s.jogging = false;
        const double target =
            s.running ? Services::ReferenceHz(*p) : (s.jogging ? p->control.jog : 0.0);
        const double step = p->control.accel * seconds;
        s.frequency = s.frequency < target ? std::min(target, s.frequency + step)
                                           : std::max(target, s.frequency - step);
        if (s.running || s.jogging)
            s.runSeconds += seconds;
    }
    refreshLive();
}

NodeIdentity Node::Identity() const {
    std::lock_guard lock(m_mutex);
    return m_identity;
}

Device* Node::FindDevice(std::uint8_t port) {
    std::lock_guard lock(m_mutex);
    return device(port);
}

std::optional<std::uint32_t> Node::ParameterValue(std::uint8_t port, std::uint16_t number) const {
    std::lock_guard lock(m_mutex);
    const Device* d = device(port);
    if (!d || number < 1 || number > d->parameters.size())
        return std::nullopt;
    return d->parameters[number - 1].value;
}

bool Node::SetParameterValue(std::uint8_t port, std::uint16_t number, std::uint32_t value) {
    std::lock_guard lock(m_mutex);
    Device* d = device(port);
    if (!d || number < 1 || number > d->parameters.size())
        return false;
    d->parameters[number - 1].value = value;
    refreshLive();
    return true;
}

DriveState Node::State() const {
    std::lock_guard lock(m_mutex);
    const Device* p = device(0);
    return p ? p->state : DriveState{};
}

void Node::InjectFault(Fault fault) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back(fault);
}

void Node::ClearFaults() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

namespace {

struct SetStep {
    const char* name;
    wire::Op op;
};

const SetStep kSetSteps[] = {
    {"instances", wire::Op::WPLReadNumberOfInstances},
    {"descriptor", wire::Op::WPLReadInstanceDescriptor},
    {"name", wire::Op::WPLReadInstanceName},
    {"rename", wire::Op::WPLWriteInstanceName},
    {"block-count", wire::Op::WPLConfigObjectReadNumberOfBlocks},
    {"block-read", wire::Op::WPLConfigObjectReadInstanceBlock},
    {"block-write", wire::Op::WPLWriteBlockData},
    {"run-state", wire::Op::NetReadCommonLogicStatus},
    {"family-codes", wire::Op::NetReadProductFamilyCodeList},
};

}  // namespace

std::optional<wire::Op> ConfigSetStepOp(const std::string& step) {
    for (const SetStep& s : kSetSteps) {
        if (step == s.name)
            return s.op;
    }
    return std::nullopt;
}

const std::vector<std::string>& ConfigSetSteps() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const SetStep& s : kSetSteps)
            n.emplace_back(s.name);
        return n;
    }();
    return names;
}

}  // namespace kt::sim

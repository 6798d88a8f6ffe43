// Loading a node from its JSON description. Every error names where in the
// description it was found, e.g.
//   devices[0] (port 0).parameters[11] "Accel Time 1": "max" is below "min".
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "sim/Layouts.h"
#include "sim/Node.h"

namespace kt::sim {

using nlohmann::json;

namespace {

// Carries a finished message, location included, out of the nested loading methods. LoadJson
// catches it and turns it into a null result with an error text.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The local serial converter's seven parameters (the program has the same
// table built in): name, units, maximum, default, flags.
struct ConverterRow {
    const char* name;
    const char* units;
    // The flags are the low 16 bits of a descriptor word; bits 12-15 hold the number of decimals,
    // as in loadParameter.
    std::uint16_t maximum, defaultValue, flags;
};
// The row order fixes the parameter numbers: row i becomes parameter i + 1. Flags 0x323 are a
// 16-bit integer (3) that is no link sink (0x20), writable (0x100) and locked while running
// (0x200). 0x23 lacks the last two, so it is read-only, and 0x2023 adds two decimals.
constexpr ConverterRow kConverterRows[7] = {
    {"ENQ Limit", "", 10, 3, 0x323},         {"NAK Limit", "", 10, 3, 0x323},
    {"Message TIMEOUT", "mS", 10, 0, 0x323}, {"Applicat TIMEOUT", "Secs", 7, 0, 0x323},
    {"Series Number", "", 65535, 0, 0x23},   {"Firmware Version", "", 65535, 0, 0x2023},
    {"Max Node Address", "", 64, 31, 0x323},
};

// The spellings "live" may take. loadParameter refuses any other, so a typing mistake stops the
// load instead of leaving a parameter that follows nothing.
const std::set<std::string> kLiveKinds = {
    "frequency", "current",      "voltage",     "power",  "runtime", "dcbus",
    "reference", "referenceRaw", "feedbackRaw", "status", "command", "driveState",
};

}  // namespace

// Builds one Node from one JSON text. As a friend of Node it fills the private members directly.
// The methods share m_where, the place now being read, so each must keep it current before
// anything can fail; the first error ends the load by exception.
class NodeLoader {
  public:
    // Reads the identity first, then the devices, and only then settles what depends on which
    // ports exist. A half-built node is freed by its unique_ptr when an error is thrown.
    std::unique_ptr<Node> Load(const std::string& text) {
        json root;
        try {
            // Syntax errors are caught here to get their own wording. Other JSON exceptions pass
            // on to LoadJson, which reports them as a wrong shape.
            root = json::parse(text);
        } catch (const json::parse_error& e) {
            throw LoadError(std::string("the description is not valid JSON: ") + e.what());
        }
        if (!root.is_object())
            throw LoadError("the description must be a JSON object with \"node\" and \"devices\"");
        // Node's constructor is private, so std::make_unique could not call it; the friend class
        // has to use new itself.
        std::unique_ptr<Node> node(new Node);
        m_where = "node";
        if (root.contains("node"))
            loadIdentity(root["node"], node->m_identity);
        if (!root.contains("devices") || !root["devices"].is_array() || root["devices"].empty())
            throw LoadError("the description has no \"devices\" array");
        std::set<int> ports;
        int index = 0;
        for (const json& jd : root["devices"]) {
            m_where = "devices[" + std::to_string(index++) + "]";
            // loadDevice appends the port to m_where, so the duplicate check below reports both
            // index and port. The location is set afresh for each device, which drops whatever the
            // last one appended.
            Device d = loadDevice(jd);
            if (!ports.insert(d.port).second)
                fail("a second device at port " + std::to_string(d.port));
            node->m_devices.push_back(std::move(d));
        }
        m_where = "node";
        // This has to come before product() is used below: without a device at port 0 there would
        // be nothing for it to point to.
        if (!ports.count(0))
            fail("the node has no product (no device at port 0)");
        NodeIdentity& id = node->m_identity;
        // 0xFF means that the description left the choice open. The converter at port 100 wins,
        // then the adapter's port if it is not 0 and has a device, then the product. With devices
        // at 0, 1 and 5 and adapterPort 5 the result is 5; without a device at 5 it is 0.
        if (id.interfacePort == 0xFF) {
            id.interfacePort =
                ports.count(100)
                    ? 100
                    : (id.adapterPort && ports.count(id.adapterPort) ? id.adapterPort : 0);
        } else if (!ports.count(id.interfacePort)) {
            fail("\"interfacePort\" " + std::to_string(id.interfacePort) + " names no device");
        }
        // The boot mode also shows as bit 3 of the product's options. It is added to the bits the
        // description gave, so this must follow the loading of the devices.
        if (id.bootMode)
            node->product()->options |= 1ull << 3;
        // Parameters marked live get their first running values here, replacing the loaded ones
        // before the first request. Load takes no lock, since nobody else has the node yet.
        node->refreshLive();
        return node;
    }

  private:
    // Being noreturn, it lets methods with a result end in a call to it without a return
    // statement.
    [[noreturn]] void fail(const std::string& what) const {
        throw LoadError(m_where + ": " + what);
    }

    // A number given as a JSON number or as a text with automatic base.
    long long integer(const json& j, const char* key) const {
        // This branch also takes unsigned numbers. One above the signed range wraps to a negative
        // value: 18446744073709551615 comes back as -1. Callers that need all 64 bits cast it back
        // to unsigned and get the same bits.
        if (j.is_number_integer())
            return j.get<long long>();
        // A whole number written as a real is accepted: 10.0 gives 10, while 10.5 is refused.
        if (j.is_number_float()) {
            const double v = j.get<double>();
            if (v != std::floor(v))
                fail(std::string("\"") + key + "\" must be a whole number");
            return static_cast<long long>(v);
        }
        if (j.is_string()) {
            const std::string s = j.get<std::string>();
            char* end = nullptr;
            errno = 0;
            // Base 0 lets the prefix decide: "0x10" is 16, "10" is 10 and "010" is octal 8. errno
            // is cleared first because strtoll sets it on overflow but never resets it.
            const long long v = std::strtoll(s.c_str(), &end, 0);
            if (s.empty() || *end != 0 || errno != 0) {
                // Unsigned 64-bit texts such as "0xFFFFFFFFFFFFFFFF".
                errno = 0;
                const unsigned long long u = std::strtoull(s.c_str(), &end, 0);
                if (s.empty() || *end != 0 || errno != 0)
                    fail(std::string("\"") + key + "\" is not a number: \"" + s + "\"");
                // The bits are kept and the sign is not, so "0xFFFFFFFFFFFFFFFF" returns -1. Range
                // checks with a lower limit of 0 therefore refuse such a text; only callers that
                // cast straight to 64 unsigned bits can use it.
                return static_cast<long long>(u);
            }
            return v;
        }
        fail(std::string("\"") + key + "\" must be a number");
    }

    // Reads an optional number and holds it to lo..hi, both included. The callers' narrowing casts
    // rely on these limits matching the target type. The fallback is returned without a range
    // check.
    long long get(const json& o, const char* key, long long fallback, long long lo,
                  long long hi) const {
        if (!o.contains(key))
            return fallback;
        const long long v = integer(o[key], key);
        if (v < lo || v > hi)
            fail(std::string("\"") + key + "\" is " + std::to_string(v) + ", outside " +
                 std::to_string(lo) + " to " + std::to_string(hi));
        return v;
    }

    // Takes only a JSON true or false; 0, 1 and "true" are refused rather than converted.
    bool flagOf(const json& o, const char* key, bool fallback = false) const {
        if (!o.contains(key))
            return fallback;
        if (!o[key].is_boolean())
            fail(std::string("\"") + key + "\" must be true or false");
        return o[key].get<bool>();
    }

    std::string text(const json& o, const char* key, std::size_t maxLen,
                     const std::string& fallback = "") const {
        if (!o.contains(key))
            return fallback;
        if (!o[key].is_string())
            fail(std::string("\"") + key + "\" must be a text");
        std::string s = o[key].get<std::string>();
        // The length is counted in bytes of UTF-8, so an accented letter takes two of the places.
        // A text that is too long is refused, not cut.
        if (s.size() > maxLen)
            fail(std::string("\"") + key + "\" \"" + s + "\" is longer than " +
                 std::to_string(maxLen) + " characters");
        return s;
    }

    std::uint32_t ipv4(const json& o, const char* key, std::uint32_t fallback) const {
        if (!o.contains(key))
            return fallback;
        if (!o[key].is_string())
            fail(std::string("\"") + key + "\" must be a dotted address text");
        const std::string s = o[key].get<std::string>();
        unsigned a[4];
        char tail;
        if (std::sscanf(s.c_str(), "%u.%u.%u.%u%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4 ||
            a[0] > 255 || a[1] > 255 || a[2] > 255 || a[3] > 255)
            fail(std::string("\"") + key + "\" is not a dotted IPv4 address: \"" + s + "\"");
        return (a[0] << 24) | (a[1] << 16) | (a[2] << 8) | a[3];
    }

    // "3.002" (minor in three digits) or [3, 2].
    void revision(const json& o, const char* key, std::uint8_t& major, std::uint8_t& minor) const {
        // A missing key leaves major and minor as they were, so callers pass fields that already
        // hold their default, such as 1 and 0.
        if (!o.contains(key))
            return;
        const json& j = o[key];
        if (j.is_array() && j.size() == 2 && j[0].is_number_integer() && j[1].is_number_integer()) {
            major = static_cast<std::uint8_t>(j[0].get<int>());
            minor = static_cast<std::uint8_t>(j[1].get<int>());
            return;
        }
        // The minor part is read as a whole number, not as a fraction: "3.002" and "3.2" both give
        // 3 and 2, but "3.20" gives 3 and 20. A bare JSON number is refused, as 3.20 and 3.2 would
        // be the same number there.
        unsigned ma = 0, mi = 0;
        char tail;
        if (!j.is_string() ||
            std::sscanf(j.get<std::string>().c_str(), "%u.%u%c", &ma, &mi, &tail) != 2 ||
            ma > 255 || mi > 255)
            fail(std::string("\"") + key + "\" must be a revision such as \"3.002\"");
        major = static_cast<std::uint8_t>(ma);
        minor = static_cast<std::uint8_t>(mi);
    }

    // A missing list and an empty one give the same empty result. Entries keep their order, and
    // duplicates are not removed.
    std::vector<std::uint8_t> byteList(const json& o, const char* key) const {
        std::vector<std::uint8_t> out;
        if (!o.contains(key))
            return out;
        if (!o[key].is_array())
            fail(std::string("\"") + key + "\" must be an array of numbers");
        for (const json& j : o[key]) {
            const long long v = integer(j, key);
            if (v < 0 || v > 255)
                fail(std::string("\"") + key + "\" holds " + std::to_string(v) +
                     ", outside 0 to 255");
            out.push_back(static_cast<std::uint8_t>(v));
        }
        return out;
    }

    // Runs before any device is loaded, so it can check ranges only. Whether the ports named here
    // exist is settled at the end of Load.
    void loadIdentity(const json& j, NodeIdentity& id) {
        if (!j.is_object())
            fail("must be an object");
        id.station = static_cast<std::uint8_t>(get(j, "station", 1, 0, 254));
        id.ipv4 = ipv4(j, "ipv4", 0x7F000001);
        id.interfaceCode = static_cast<std::uint8_t>(get(j, "interfaceCode", 143, 0, 255));
        // The name is padded with blanks to the full 16 characters, so a shorter one keeps the
        // fixed length NodeIdentity states.
        id.name = layout::Padded(text(j, "name", 16), 16);
        id.bootMode = flagOf(j, "bootMode");
        id.adapterPort = static_cast<std::uint8_t>(get(j, "adapterPort", 0, 0, 6));
        // 0xFF stands for "not given" and is replaced in Load. Writing 255 in the description has
        // the same effect as leaving the key out.
        id.interfacePort = static_cast<std::uint8_t>(get(j, "interfacePort", 0xFF, 0, 255));
        id.tamlinkStatus = static_cast<std::uint16_t>(get(j, "tamlinkStatus", 0, 0, 0xFFFF));
    }

    // Turns a type name into a DataType value. isSigned follows from the first letter alone, which
    // works because s8, s16 and s32 are the only accepted names that begin with "s". The caller
    // must look at ok before it uses the other results, since 0 is also the code of bin8.
    static std::uint32_t typeCode(const std::string& t, bool& isSigned, bool& ok) {
        isSigned = t[0] == 's';
        ok = true;
        if (t == "bin8")
            return kBin8;
        if (t == "bin16")
            return kBin16;
        if (t == "bin32")
            return kBin32;
        if (t == "u8" || t == "s8")
            return kInt8;
        if (t == "u16" || t == "s16")
            return kInt16;
        if (t == "u32" || t == "s32")
            return kInt32;
        if (t == "char")
            return kChar;
        if (t == "real")
            return kReal;
        if (t == "rev")
            return kRevision;
        ok = false;
        return 0;
    }

    // A raw word from a JSON value, by data type.
    std::uint32_t rawOf(const json& j, const char* key, std::uint32_t type, bool isSigned,
                        std::size_t size) const {
        // A real is narrowed to single precision and its IEEE bits are kept as the raw word: 1.0
        // becomes 0x3F800000.
        if (type == kReal) {
            if (!j.is_number())
                fail(std::string("\"") + key + "\" of a real parameter must be a number");
            const float f = j.get<float>();
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            return bits;
        }
        // A one-character text gives its byte value. A number is allowed too and takes the integer
        // path below.
        if (type == kChar && j.is_string()) {
            const std::string s = j.get<std::string>();
            if (s.size() != 1)
                fail(std::string("\"") + key + "\" of a character parameter must be one character");
            return static_cast<std::uint8_t>(s[0]);
        }
        // The major revision goes to the low byte and the minor to the next: "3.002" gives 3 | (2
        // << 8) = 0x0203. A text without a point is read as a plain number instead. The value is
        // wrapped in a one-entry object because revision() looks it up by key.
        if (type == kRevision && j.is_string() &&
            j.get<std::string>().find('.') != std::string::npos) {
            std::uint8_t ma = 0, mi = 0;
            json wrap = {{key, j}};
            revision(wrap, key, ma, mi);
            return static_cast<std::uint32_t>(ma | (mi << 8));
        }
        const long long v = integer(j, key);
        const long long bits = static_cast<long long>(size) * 8;
        // The limits are computed in 64 bits, so that shifting by 32 is defined for four-byte
        // types. For two signed bytes they are -32768 and 32767.
        const long long lo = isSigned ? -(1LL << (bits - 1)) : 0;
        const long long hi = isSigned ? (1LL << (bits - 1)) - 1 : (1LL << bits) - 1;
        if (v < lo || v > hi)
            fail(std::string("\"") + key + "\" is " + std::to_string(v) + ", which does not fit " +
                 std::to_string(bits) + (isSigned ? " signed" : " unsigned") + " bits");
        // The mask cuts the sign extension down to the data size: -1 as s16 is stored as 0xFFFF,
        // not 0xFFFFFFFF. Size 4 needs its own case, because shifting a 32-bit one by 32 is
        // undefined.
        const std::uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << bits) - 1);
        return static_cast<std::uint32_t>(v) & mask;
    }

    // The reverse of rawOf, for comparing limits and values. A double holds every 32-bit integer
    // exactly, so one comparison serves all types.
    static double asNumber(std::uint32_t raw, std::uint32_t type, bool isSigned, std::size_t size) {
        if (type == kReal) {
            float f;
            std::memcpy(&f, &raw, 4);
            return f;
        }
        if (isSigned) {
            // Moves the value's sign bit up to bit 31 and back down, which copies it into the
            // upper bits. With size 2 the shift is 16: 0xFFFF becomes 0xFFFF0000 and then -1.
            const int shift = static_cast<int>(32 - size * 8);
            return static_cast<double>(static_cast<std::int32_t>(raw << shift) >> shift);
        }
        return raw;
    }

    // Builds one parameter in a fixed order: type, flags, texts, limits, default, value. Each step
    // uses the ones before it. It appends the name to m_where and does not restore it;
    // loadParameters does that.
    Parameter loadParameter(const json& j, std::uint16_t number, bool tamlink) {
        if (!j.is_object())
            fail("must be an object");
        Parameter p;
        p.number = number;
        // "number" is optional and only confirms the position. The number itself comes from the
        // index, which keeps parameter n at index n - 1. A gap or a swap in the description is
        // thus reported instead of shifting the parameters after it.
        if (j.contains("number") && get(j, "number", 0, 0, 65535) != number)
            fail("is numbered " + std::to_string(integer(j["number"], "number")) +
                 ", but parameters must be numbered 1, 2, 3 ... in order (expected " +
                 std::to_string(number) + ")");
        if (!j.contains("name"))
            fail("has no \"name\"");
        p.name = text(j, "name", 16);
        // From here on errors name the parameter as well as its index.
        m_where += " \"" + p.name + "\"";
        p.units = text(j, "units", 4);
        const std::string t = text(j, "type", 8, "u16");
        bool isSigned = false, ok = false;
        const std::uint32_t type = typeCode(t, isSigned, ok);
        if (!ok)
            fail("unknown \"type\" \"" + t +
                 "\" (bin8, bin16, bin32, u8, s8, u16, s16, u32, s32, char, real, rev)");
        // The 16-bit layout has no room for the type extension in bits 16-18, and these devices
        // take no 32-bit values.
        if (tamlink && (type == kInt32 || type == kReal || type == kBin32))
            fail("a 32-bit type (\"" + t +
                 "\") cannot be described in the 16-bit layout of an older-bus device");
        // Data type: 7 marks an extended type (bits 16-18 hold the extension).
        std::uint32_t flags = type <= 7 ? type : (7 | (((type - 7) / 8) << 16));
        if (isSigned)
            flags |= flag::kSigned;
        // The size is taken from the finished type bits. bin32, code 15, is by now 7 plus
        // extension 1, that is 0x10007.
        const std::size_t size = DataSizeOf(flags);
        const long long decimals = get(j, "decimals", 0, 0, 15);
        // Decimals fill bits 12-15, which is why the limit is 15.
        flags |= static_cast<std::uint32_t>(decimals) << 12;
        if (flagOf(j, "hidden"))
            flags |= flag::kHidden;
        if (flagOf(j, "notLinkSink"))
            flags |= flag::kNotLinkSink;
        if (flagOf(j, "notNvs"))
            flags |= flag::kNotNvs;
        if (flagOf(j, "writable"))
            flags |= flag::kWritable;
        if (flagOf(j, "notInRun"))
            flags |= flag::kNotInRun;
        if (flagOf(j, "notLinkSource"))
            flags |= flag::kNotLinkSource;
        // The access level takes three bits, 22-24.
        flags |= static_cast<std::uint32_t>(get(j, "access", 0, 0, 7)) << 22;
        // Extra raw flag bits can only be added; a bit set by one of the named keys cannot be
        // cleared here.
        flags |= static_cast<std::uint32_t>(get(j, "flags", 0, 0, 0xFFFFFFFFLL));

        // Both kinds of text go into p.texts, so a parameter can have only one of them. An enum
        // text belongs to the value equal to its index, a bit text to the bit of that number.
        const bool enums = j.contains("enum"), bits = j.contains("bits");
        if (enums && bits)
            fail("has both \"enum\" and \"bits\"");
        if (enums || bits) {
            const char* key = enums ? "enum" : "bits";
            if (enums && !(type == kInt8 || type == kInt16 || type == kInt32))
                fail("\"enum\" texts need an integer type (u8, u16, u32)");
            if (bits && !(type == kBin8 || type == kBin16 || type == kBin32))
                fail("\"bits\" texts need a binary type (bin8, bin16, bin32)");
            if (!j[key].is_array() || j[key].empty())
                fail(std::string("\"") + key + "\" must be a non-empty array of texts");
            for (const json& s : j[key]) {
                if (!s.is_string() || s.get<std::string>().size() > 16)
                    fail(std::string("\"") + key +
                         "\" texts must be texts of at most 16 characters");
                p.texts.push_back(s.get<std::string>());
            }
            if (bits && p.texts.size() > size * 8)
                fail("\"bits\" has more texts than the type has bits");
            // The same flag marks both kinds; the data type tells enumeration texts from bit
            // texts.
            flags |= flag::kEnum;
        }
        // Checked once all flags are together, so it also catches an access level, notLinkSource
        // or raw "flags" bits that would be lost in the short layout.
        if (tamlink && flags > 0xFFFF)
            fail("flag bits above 15 cannot be described in the 16-bit layout");
        p.flags = flags;

        // Limits: by default the whole range of the type, or the texts.
        const std::uint32_t typeMask = size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8)) - 1);
        std::uint32_t lo = 0, hi = typeMask;
        // For s16 this gives 0x8000 (-32768) to 0x7FFF (32767). Limits are raw words in the data
        // size, like the values.
        if (isSigned && type != kReal) {
            lo = (1u << (size * 8 - 1)) & typeMask;  // the most negative value
            hi = typeMask >> 1;
        }
        // With four texts the largest value is 3, so each value has a text.
        if (enums)
            hi = static_cast<std::uint32_t>(p.texts.size() - 1);
        // Here the maximum is a mask of the named bits: three texts give 7. With 32 texts the
        // shift would be undefined, hence the separate case.
        if (bits)
            hi = p.texts.size() >= 32 ? 0xFFFFFFFFu : ((1u << p.texts.size()) - 1);
        // The integer defaults do not work for reals: the all-ones word 0xFFFFFFFF, read as a
        // float, is not a number.
        if (type == kReal && !(j.contains("min") && j.contains("max")))
            fail("a real parameter needs \"min\" and \"max\"");
        p.minimum = j.contains("min") ? rawOf(j["min"], "min", type, isSigned, size) : lo;
        p.maximum = j.contains("max") ? rawOf(j["max"], "max", type, isSigned, size) : hi;
        const bool binary = type == kBin8 || type == kBin16 || type == kBin32;
        const double mn = asNumber(p.minimum, type, isSigned, size);
        const double mx = asNumber(p.maximum, type, isSigned, size);
        // Without a default: 0 where the range holds it, else the minimum.
        const bool zeroFits = binary || (mn <= 0 && mx >= 0);
        // A range of 5 to 10 without a default starts at 5, and one of -5 to 10 at 0. The fallback
        // goes through the same check as a given default.
        p.defaultValue = j.contains("default")
                             ? rawOf(j["default"], "default", type, isSigned, size)
                             : (zeroFits ? 0 : p.minimum);
        p.value =
            j.contains("value") ? rawOf(j["value"], "value", type, isSigned, size) : p.defaultValue;
        // Binary types are left out because their maximum is a mask, not the upper end of a range.
        if (!binary && mx < mn)
            fail("\"max\" is below \"min\"");
        auto check = [&](std::uint32_t raw, const char* key) {
            const double v = asNumber(raw, type, isSigned, size);
            // A binary value may use only bits that are in the maximum: with maximum 7, value 8
            // leaves 8 & ~7 = 8 and is refused. Other types are compared as numbers, since a raw
            // 0xFFFF would look greater than 0x7FFF although it means -1 in s16.
            if (binary ? (raw & ~p.maximum) != 0 : (v < mn || v > mx))
                fail(std::string("\"") + key + "\" lies outside \"min\" to \"max\"");
        };
        check(p.defaultValue, "default");
        check(p.value, "value");
        // The node starts with its non-volatile copy equal to the working value.
        p.stored = p.value;

        p.multiplier = static_cast<std::uint16_t>(get(j, "multiplier", 1, 0, 65535));
        p.divisor = static_cast<std::uint16_t>(get(j, "divisor", 1, 0, 65535));
        p.base = static_cast<std::uint16_t>(get(j, "base", 1, 0, 65535));
        p.offset = static_cast<std::int16_t>(get(j, "offset", 0, -32768, 32767));
        // Only the number's range is checked here. Whether the source exists is checked in
        // loadDevice, once the whole list is loaded.
        p.linkSource = static_cast<std::uint16_t>(get(j, "link", 0, 0, 65535));
        if (j.contains("trips")) {
            // A fault switch: the fault code of each value (value 0 is off).
            if (!enums || !j["trips"].is_array() || j["trips"].size() != p.texts.size())
                fail("\"trips\" needs one fault code for each \"enum\" text");
            for (const json& c : j["trips"]) {
                if (!c.is_number_unsigned() || c.get<std::uint64_t>() > 65535)
                    fail("\"trips\" codes must be numbers 0 to 65535");
                p.tripCodes.push_back(static_cast<std::uint16_t>(c.get<std::uint64_t>()));
            }
        }
        if (j.contains("live")) {
            p.live = text(j, "live", 16);
            if (!kLiveKinds.count(p.live))
                fail("unknown \"live\" quantity \"" + p.live + "\"");
        }
        return p;
    }

    // Serves both "parameters" and "diagnostics". The location is rebuilt from the saved prefix
    // for each entry and put back at the end, so that later errors in the device do not name the
    // last parameter.
    std::vector<Parameter> loadParameters(const json& jd, const char* key, bool tamlink) {
        std::vector<Parameter> out;
        if (!jd.contains(key))
            return out;
        if (!jd[key].is_array())
            fail(std::string("\"") + key + "\" must be an array");
        const std::string where = m_where;
        for (std::size_t i = 0; i < jd[key].size(); ++i) {
            m_where = where + "." + key + "[" + std::to_string(i) + "]";
            out.push_back(loadParameter(jd[key][i], static_cast<std::uint16_t>(i + 1), tamlink));
        }
        m_where = where;
        return out;
    }

    // Element lists: numbers, or texts "10-20" for a run of numbers.
    std::vector<std::uint16_t> elements(const json& jg, std::size_t count) const {
        std::vector<std::uint16_t> out;
        if (!jg.contains("elements"))
            return out;
        if (!jg["elements"].is_array())
            fail("\"elements\" must be an array");
        for (const json& e : jg["elements"]) {
            long long from, to;
            // A text with a dash is read as a run, so "10-12" gives 10, 11 and 12. A text without
            // one, such as "12", goes through integer() like a number.
            if (e.is_string() && e.get<std::string>().find('-') != std::string::npos) {
                char tail;
                if (std::sscanf(e.get<std::string>().c_str(), "%lld-%lld%c", &from, &to, &tail) !=
                        2 ||
                    to < from)
                    fail("element run \"" + e.get<std::string>() + "\" must read like \"10-20\"");
            } else {
                from = to = integer(e, "elements");
            }
            // Each number is checked before it is added, so an oversized run stops at the first
            // bad one: "10-20" on a device with 15 parameters fails at 16. Order and repeats are
            // kept as given.
            for (long long n = from; n <= to; ++n) {
                if (n < 1 || static_cast<std::size_t>(n) > count)
                    fail("element " + std::to_string(n) +
                         " is not a parameter of the device (1 to " + std::to_string(count) + ")");
                out.push_back(static_cast<std::uint16_t>(n));
            }
        }
        if (out.size() > 255)
            fail("a group holds at most 255 elements");
        return out;
    }

    // "names": {"2": "Supervisión", ...}: the name in other languages.
    Names names(const json& j) {
        Names out;
        if (!j.contains("names"))
            return out;
        if (!j["names"].is_object())
            fail("\"names\" must be an object of language codes");
        for (const auto& [code, name] : j["names"].items()) {
            // A key that is no number leaves c at -1, so the range check below reports it together
            // with codes that are out of range.
            int c = -1;
            try {
                c = std::stoi(code);
            } catch (...) {
            }
            if (c < 0 || c > 255 || !name.is_string())
                fail("\"names\" takes language codes 0 to 255 with texts");
            // Unlike the plain name, a longer text is cut to 16 instead of refused.
            out[static_cast<std::uint8_t>(c)] =
                layout::Padded(name.get<std::string>(), 16).substr(0, 16);
        }
        return out;
    }

    // count is the device's number of parameters, which the group elements are checked against;
    // the parameters must therefore be loaded first.
    std::vector<File> loadFiles(const json& jd, std::size_t count) {
        std::vector<File> out;
        if (!jd.contains("files"))
            return out;
        if (!jd["files"].is_array())
            fail("\"files\" must be an array");
        const std::string where = m_where;
        for (std::size_t f = 0; f < jd["files"].size(); ++f) {
            const json& jf = jd["files"][f];
            m_where = where + ".files[" + std::to_string(f) + "]";
            File file;
            file.name = text(jf, "name", 16);
            file.hidden = flagOf(jf, "hidden");
            file.names = names(jf);
            if (jf.contains("groups")) {
                for (std::size_t g = 0; g < jf["groups"].size(); ++g) {
                    const json& jg = jf["groups"][g];
                    // Rebuilt from the device's prefix, because m_where may still name the
                    // previous group.
                    m_where = where + ".files[" + std::to_string(f) + "].groups[" +
                              std::to_string(g) + "]";
                    Group group;
                    group.name = text(jg, "name", 16);
                    group.hidden = flagOf(jg, "hidden");
                    group.names = names(jg);
                    group.elements = elements(jg, count);
                    file.groups.push_back(std::move(group));
                }
            }
            out.push_back(std::move(file));
        }
        m_where = where;
        return out;
    }

    // Entries keep the order of the description. An entry with neither "elapsedMs" nor "clock" has
    // no time stamp, and when both are given "elapsedMs" is used.
    std::vector<QueueEntry> loadQueue(const json& jd, const char* key) const {
        std::vector<QueueEntry> out;
        if (!jd.contains(key))
            return out;
        for (const json& je : jd[key]) {
            QueueEntry e;
            e.code = static_cast<std::uint16_t>(get(je, "code", 0, 0, 65535));
            e.text = text(je, "text", 16);
            if (je.contains("elapsedMs")) {
                e.hasTime = true;
                e.time = static_cast<std::uint64_t>(get(je, "elapsedMs", 0, 0, 0xFFFFFFFFLL));
            } else if (je.contains("clock")) {
                int y, mo, d, h, mi, s;
                char tail;
                // 19 is the length of "2003-07-05 12:34:56". The %c below again makes trailing
                // characters fail the count of six.
                const std::string c = text(je, "clock", 19);
                if (std::sscanf(c.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s,
                                &tail) != 6 ||
                    y < 1972 || y > 2227)
                    fail(std::string(key) + ": \"clock\" must read like \"2003-07-05 12:34:56\"");
                e.hasTime = e.realTimeClock = true;
                e.time = layout::ClockStamp(y, mo, d, h, mi, s);
            }
            out.push_back(std::move(e));
        }
        return out;
    }

    // Reads one device. The order matters: family and config decide where the parameters come
    // from, and links, files, the diagnostic offset and control need the finished parameter list.
    Device loadDevice(const json& jd) {
        if (!jd.is_object())
            fail("must be an object");
        Device d;
        d.port = static_cast<std::uint8_t>(get(jd, "port", 0, 0, 100));
        // get() only keeps the number within 0 to 100; this closes the gap between 6 and 100.
        if (d.port > 6 && d.port != 100)
            fail("\"port\" must be 0 (the product), 1 to 6, or 100 (the local serial converter)");
        m_where += " (port " + std::to_string(d.port) + ")";
        d.tamlink = flagOf(jd, "tamlink");
        d.vendor = static_cast<std::uint16_t>(get(jd, "vendor", 1, 0, 65535));
        d.family = static_cast<std::uint8_t>(get(jd, "family", 0, 0, 255));
        d.config = static_cast<std::uint8_t>(get(jd, "config", 0, 0, 255));
        d.series = static_cast<std::uint8_t>(get(jd, "series", 1, 0, 255));
        revision(jd, "revision", d.revMajor, d.revMinor);
        d.customCode = static_cast<std::uint16_t>(get(jd, "customCode", 0, 0, 65535));
        d.customRev = static_cast<std::uint16_t>(get(jd, "customRev", 0, 0, 65535));
        d.language = static_cast<std::uint8_t>(get(jd, "language", 0, 0, 255));
        d.serialNumber = static_cast<std::uint32_t>(get(jd, "serialNumber", 0, 0, 0xFFFFFFFFLL));
        d.familyText = text(jd, "familyText", 16);
        d.configText = text(jd, "configText", 16);
        d.customText = text(jd, "customText", 16);
        d.statusText = text(jd, "statusText", 16);
        // Options come either as a list of bit numbers or as the whole word: [0, 5] and 33 mean
        // the same. The 64-bit one in the shift is needed for bits above 31.
        if (jd.contains("options")) {
            if (jd["options"].is_array()) {
                for (const json& b : jd["options"]) {
                    const long long bit = integer(b, "options");
                    if (bit < 0 || bit > 63)
                        fail("\"options\" bit " + std::to_string(bit) + " is outside 0 to 63");
                    d.options |= 1ull << bit;
                }
            } else {
                // The cast undoes the wrap in integer(), so a word with bit 63 set arrives intact.
                d.options = static_cast<std::uint64_t>(integer(jd["options"], "options"));
            }
        }
        d.supportsLinks = flagOf(jd, "links", true);
        d.writeProtect = static_cast<std::uint16_t>(get(jd, "writeProtect", 0, 0, 65535));
        d.languages = byteList(jd, "languages");
        d.familyCodes = byteList(jd, "familyCodes");
        d.fastDownload = static_cast<std::uint32_t>(get(jd, "fastDownload", 0, 0, 0xFFFFFFFFLL));
        d.faultQueue = loadQueue(jd, "faultQueue");
        d.alarmQueue = loadQueue(jd, "alarmQueue");
        d.tripIndex = static_cast<std::uint8_t>(get(jd, "tripIndex", 0, 0, 255));
        // Sets the state only; the fault queue holds just the entries the description lists.
        d.state.faulted = flagOf(jd, "faulted");
        d.state.alarm = flagOf(jd, "alarm");

        // Family and config both default to 0, so a device at port 100 that gives neither counts
        // as the converter.
        if (d.IsLocalConverter() && d.port == 100) {
            if (jd.contains("parameters"))
                fail(
                    "the local serial converter has its seven built-in parameters; give their "
                    "values as \"converterValues\"");
            // The values come all seven or not at all; an empty list below means that the table's
            // defaults apply.
            std::vector<long long> values;
            if (jd.contains("converterValues")) {
                if (!jd["converterValues"].is_array() || jd["converterValues"].size() != 7)
                    fail("\"converterValues\" must hold exactly seven numbers");
                for (const json& v : jd["converterValues"])
                    values.push_back(integer(v, "converterValues"));
            }
            for (std::uint16_t i = 0; i < 7; ++i) {
                const ConverterRow& row = kConverterRows[i];
                Parameter p;
                p.number = static_cast<std::uint16_t>(i + 1);
                p.name = row.name;
                p.units = row.units;
                p.flags = row.flags;
                p.maximum = row.maximum;
                p.defaultValue = row.defaultValue;
                p.value = values.empty() ? row.defaultValue : static_cast<std::uint32_t>(values[i]);
                // The minimum of every row is 0, the Parameter default. The error stops the load
                // before the value cast above can be used.
                if (!values.empty() && (values[i] < 0 || values[i] > row.maximum))
                    fail("\"converterValues\" value " + std::to_string(i + 1) +
                         " is outside 0 to " + std::to_string(row.maximum));
                p.stored = p.value;
                d.parameters.push_back(p);
            }
        } else {
            d.parameters = loadParameters(jd, "parameters", d.tamlink);
        }
        // Runs after the whole list is there, so a parameter may link to a later one. Link 0 means
        // no link and passes.
        for (const Parameter& p : d.parameters) {
            if (p.linkSource > d.parameters.size())
                fail("parameter " + std::to_string(p.number) + " is linked to parameter " +
                     std::to_string(p.linkSource) + ", which does not exist");
        }
        d.files = loadFiles(jd, d.parameters.size());
        // Diagnostic items are read with tamlink off, so they may use 32-bit types even on an
        // older-bus device.
        d.diagnostics = loadParameters(jd, "diagnostics", false);
        // By default the offset follows from the parameter count: 150 parameters give 1150.
        d.diagEnumOffset = static_cast<std::uint16_t>(
            get(jd, "diagEnumOffset", d.parameters.size() + 1000, 0, 65535));
        loadComponents(jd, d);
        if (jd.contains("micros")) {
            for (const json& jm : jd["micros"]) {
                Micro m;
                m.firmware = static_cast<std::uint16_t>(get(jm, "firmware", 100, 0, 65535));
                m.language = static_cast<std::uint16_t>(get(jm, "language", 0, 0, 65535));
                m.text = text(jm, "text", 16);
                d.micros.push_back(m);
            }
        }
        // Only the heading of each set is read; its blocks start out empty.
        if (jd.contains("configInstances")) {
            for (const json& ji : jd["configInstances"]) {
                ConfigInstance ci;
                ci.name = text(ji, "name", 16);
                ci.descriptor =
                    static_cast<std::uint32_t>(get(ji, "descriptor", 0, 0, 0xFFFFFFFFLL));
                ci.errorCount = static_cast<std::uint16_t>(get(ji, "errorCount", 0, 0, 65535));
                d.configInstances.push_back(std::move(ci));
            }
        }
        // The key's presence alone marks the device as having network settings. An omitted mask
        // becomes 255.255.255.0.
        if (jd.contains("network")) {
            const json& jn = jd["network"];
            d.network.present = true;
            d.network.ip = ipv4(jn, "ip", 0);
            d.network.mask = ipv4(jn, "mask", 0xFFFFFF00);
            d.network.gateway = ipv4(jn, "gateway", 0);
            d.network.bootp = flagOf(jn, "bootp");
        }
        if (jd.contains("peripheralNetwork")) {
            const json& jn = jd["peripheralNetwork"];
            PeripheralNetwork& n = d.peripheralNetwork;
            n.present = true;
            n.instances = static_cast<std::uint16_t>(get(jn, "instances", 1, 0, 65535));
            n.text = text(jn, "text", 16);
            n.addressSize = static_cast<std::uint8_t>(get(jn, "addressSize", 1, 1, 8));
            // The upper limit is INT64_MAX because get() works with signed numbers.
            n.minimum = static_cast<std::uint64_t>(get(jn, "min", 0, 0, INT64_MAX));
            n.maximum = static_cast<std::uint64_t>(get(jn, "max", 0, 0, INT64_MAX));
            n.address = static_cast<std::uint64_t>(get(jn, "address", 0, 0, INT64_MAX));
            // Read without a range check so that all 64 bits can be used.
            n.descriptor = jn.contains("descriptor")
                               ? static_cast<std::uint64_t>(integer(jn["descriptor"], "descriptor"))
                               : 0;
        }
        if (jd.contains("control"))
            loadControl(jd["control"], d);
        return d;
    }

    void loadComponents(const json& jd, Device& d) {
        if (!jd.contains("components"))
            return;
        for (const json& jc : jd["components"]) {
            Component c;
            c.name = text(jc, "name", 16);
            revision(jc, "revision", c.revMajor, c.revMinor);
            c.hardwareChange = static_cast<std::uint8_t>(get(jc, "hardwareChange", 0, 0, 255));
            // The flash objects of all components lie in one list, numbered from 1. If the first
            // component has three and the second two, they start at 1 and 4.
            c.firstFlashObject = static_cast<std::uint8_t>(d.flashObjects.size() + 1);
            if (jc.contains("flashObjects")) {
                for (const json& jo : jc["flashObjects"]) {
                    FlashObject o;
                    o.name = text(jo, "name", 16);
                    revision(jo, "revision", o.revMajor, o.revMinor);
                    o.build = static_cast<std::uint16_t>(get(jo, "build", 0, 0, 65535));
                    o.checksum = static_cast<std::uint16_t>(get(jo, "checksum", 0, 0, 65535));
                    d.flashObjects.push_back(o);
                    ++c.flashObjectCount;
                }
            }
            // Object numbers and counts are single bytes. A count that wrapped in the loop does no
            // harm, since more than 255 objects in total end the load here.
            if (d.flashObjects.size() > 255)
                fail("more than 255 flash objects");
            d.components.push_back(c);
        }
    }

    void loadControl(const json& jc, Device& d) {
        DriveControl& c = d.control;
        c.present = true;
        const long long n = static_cast<long long>(d.parameters.size());
        // Limiting the numbers to the parameter count ensures that they name existing parameters;
        // 0 means not given.
        c.referenceParm = static_cast<std::uint16_t>(get(jc, "reference", 0, 0, n));
        c.feedbackParm = static_cast<std::uint16_t>(get(jc, "feedback", 0, 0, n));
        c.statusParm = static_cast<std::uint16_t>(get(jc, "status", 0, 0, n));
        // The status parameter may stay 0, but the other two are required.
        if (!c.referenceParm || !c.feedbackParm)
            fail("\"control\" needs the \"reference\" and \"feedback\" parameter numbers");
        // The fallback is the field's own initial value, so the defaults are kept in DriveControl
        // alone. Zero, negative numbers and texts are refused.
        auto real = [&](const char* key, double fallback) {
            if (!jc.contains(key))
                return fallback;
            if (!jc[key].is_number() || jc[key].get<double>() <= 0)
                fail(std::string("\"control\": \"") + key + "\" must be a positive number");
            return jc[key].get<double>();
        };
        c.accel = real("accel", c.accel);
        c.jog = real("jog", c.jog);
        c.maxFrequency = real("maxFrequency", c.maxFrequency);
        c.ratedCurrent = real("ratedCurrent", c.ratedCurrent);
        c.ratedVoltage = real("ratedVoltage", c.ratedVoltage);
        c.ratedPower = real("ratedPower", c.ratedPower);
        c.dcBus = real("dcBus", c.dcBus);
    }

    // The place in the description that fail() puts before its message. Methods that go into a
    // list save it, extend it for each entry and restore it at the end. After an error it is left
    // as it is, since the loader is then discarded.
    std::string m_where;
};

// Uses a new loader for each call, so no location is carried over. On failure it returns null and
// fills error if one was passed; on success error is left untouched.
std::unique_ptr<Node> Node::LoadJson(const std::string& text, std::string* error) {
    try {
        NodeLoader loader;
        return loader.Load(text);
    } catch (const LoadError& e) {
        if (error)
            *error = e.what();
    } catch (const json::exception& e) {
        // Catches the JSON library's own exceptions for shapes that the loader does not check
        // itself. These messages carry no location.
        if (error)
            *error = std::string("the description does not have the expected shape: ") + e.what();
    }
    return nullptr;
}

std::unique_ptr<Node> Node::LoadFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open the device description \"" + path + "\"";
        return nullptr;
    }
    std::ostringstream text;
    // An empty file gives an empty text, which LoadJson then refuses as invalid JSON.
    text << in.rdbuf();
    // The reason is collected locally so that the path can be put in front of it, and so that
    // error may be null.
    std::string why;
    auto node = LoadJson(text.str(), &why);
    if (!node && error)
        *error = path + ": " + why;
    return node;
}

// Only puts the path together; a missing file is noticed when LoadFile tries to open it.
std::string StandardDevicePath() {
    return std::string(KT_SIM_DATA_DIR) + "/standard-drive.json";
}

std::string TamlinkDevicePath() {
    return std::string(KT_SIM_DATA_DIR) + "/tamlink-drive.json";
}

}  // namespace kt::sim

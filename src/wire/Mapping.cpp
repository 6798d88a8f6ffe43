// The mapping of every service onto the request model (docs/wire.md).
//
// One table row per service: service code, class, how the instance and the
// attribute are formed, and how the request data is formed from the extras.
// Encode reads a row forwards, Decode backwards; a row whose instance is
// fixed is tried before a row that takes the instance from the extras, so
// that class-level requests (instance 0) are never mistaken for an instance.
#include "wire/Mapping.h"

#include <algorithm>

#include "wire/Record.h"

namespace kt::wire {
namespace {

enum class In : std::uint8_t {
    Class,  // instance 0: the class itself
    One,
    Two,
    File42,  // data-table file 42
    A,       // the first extra
    APlus1,  // the first extra + 1 (word numbers start at 0)
    FG,      // file << 8 | group
    FGE,     // file << 16 | group << 8 | element
    Cip,     // the generic CIP message: everything from the extras
};

enum class Da : std::uint8_t {
    None,
    U8A,       // the first extra as one byte
    U16A,      // the first extra as u16
    U16B,      // the second extra as u16
    Bytes,     // the byte extra as given (b = its size for value writes)
    FileData,  // class byte, attribute byte, then the value bytes
    Member,    // one member byte
    MemberIp,  // one member byte and the four address bytes
    ConfigDw,  // the BOOTP byte as the TCP/IP configuration-method word
    Cip,       // the generic CIP message's data
};

struct Row {
    Op op;
    std::uint8_t service;
    std::uint16_t cls;
    In inst;
    std::uint16_t attribute;  // 0xFFFF: the first extra
    Da data;
    std::uint8_t member = 0;
};

constexpr std::uint16_t kAttrFromA = 0xFFFF;

using namespace svc;
using namespace cls;

// clang-format off
constexpr Row kRows[] = {
    // Identity (standard): vendor, revision, serial number, product name.
    {Op::NetReadProductVendorCode,  kGetAttributeSingle, kIdentity, In::One, 1, Da::None},
    {Op::NetReadProductRevision,    kGetAttributeSingle, kIdentity, In::One, 4, Da::None},
    {Op::NetReadASASerial,          kGetAttributeSingle, kIdentity, In::One, 6, Da::None},
    {Op::NetReadProductFamilyText,  kGetAttributeSingle, kIdentity, In::One, 7, Da::None},

    // Node: the communication interface of the node.
    {Op::Who,                       kVendor1,            kNode, In::One, 0, Da::None},
    {Op::WPLRequestRemoteID,        kGetAttributesAll,   kNode, In::One, 0, Da::None},
    {Op::ReadTamlinkStatus,         kGetAttributeSingle, kNode, In::One, 1, Da::None},
    {Op::NetReadAdapterPeers,       kGetAttributeSingle, kNode, In::One, 2, Da::None},

    // Product.
    {Op::NetReadProductFamilyCode,      kGetAttributeSingle, kProduct, In::One, 1, Da::None},
    {Op::NetReadProductConfigCode,      kGetAttributeSingle, kProduct, In::One, 2, Da::None},
    {Op::NetReadProductConfigText,      kGetAttributeSingle, kProduct, In::One, 3, Da::None},
    {Op::NetReadProductSeriesNumber,    kGetAttributeSingle, kProduct, In::One, 4, Da::None},
    {Op::NetReadProductCustomCode,      kGetAttributeSingle, kProduct, In::One, 5, Da::None},
    {Op::NetReadProductCustomRev,       kGetAttributeSingle, kProduct, In::One, 6, Da::None},
    {Op::NetReadProductCustomText,      kGetAttributeSingle, kProduct, In::One, 7, Da::None},
    {Op::NetReadProductStatusText,      kGetAttributeSingle, kProduct, In::One, 8, Da::None},
    {Op::NetReadProductOptions,         kGetAttributeSingle, kProduct, In::One, 9, Da::None},
    {Op::NetReadProductLanguageCode,    kGetAttributeSingle, kProduct, In::One, 10, Da::None},
    {Op::NetWriteWPLLanguageCode,       kSetAttributeSingle, kProduct, In::One, 10, Da::U8A},
    {Op::NetReadWPLLanguageSupportList, kGetAttributeSingle, kProduct, In::One, 11, Da::None},
    {Op::NetReadWrtProtPassword,        kGetAttributeSingle, kProduct, In::One, 12, Da::None},
    {Op::NetReadProductFamilyCodeList,  kGetAttributeSingle, kProduct, In::One, 13, Da::None},
    {Op::NetWriteEEPROMCommand,         kSetAttributeSingle, kProduct, In::One, 14, Da::U16A},
    {Op::NetReadAdapterPortNum,         kGetAttributeSingle, kProduct, In::One, 15, Da::None},
    {Op::NetReadAdapterNodeName,        kGetAttributeSingle, kProduct, In::One, 16, Da::None},
    {Op::NetWriteAdapterNodeName,       kSetAttributeSingle, kProduct, In::One, 16, Da::Bytes},

    // Parameters: instance = parameter number.
    {Op::NetReadNumParms,       kGetAttributeSingle, kParameter, In::Class, attr::kMaxInstance, Da::None},
    {Op::NetClearAllLinks,      kVendor3,            kParameter, In::Class, 0, Da::None},
    {Op::NetReadParmFull,       kGetAttributesAll,   kParameter, In::A, 0, Da::None},
    {Op::NetReadParmDescriptor, kGetAttributeSingle, kParameter, In::A, 1, Da::None},
    {Op::WPLReadParmDescriptor, kVendor1,            kParameter, In::A, 0, Da::None},
    {Op::NetReadParmEnum,       kVendor2,            kParameter, In::A, 0, Da::U16B},
    {Op::NetWriteFileDataValue, kVendor4,            kParameter, In::A, 0, Da::FileData},
    {Op::NetReadParmValue,      kGetAttributeSingle, kParameter, In::A, attr::kValue, Da::None},
    {Op::NetWriteParmValue,     kSetAttributeSingle, kParameter, In::A, attr::kValue, Da::Bytes},
    {Op::NetReadParmLink,       kGetAttributeSingle, kParameter, In::A, attr::kLink, Da::None},
    {Op::NetWriteParmLink,      kSetAttributeSingle, kParameter, In::A, attr::kLink, Da::U16B},

    // Diagnostic items: instance = item number.
    {Op::NetReadNumDiagnosticParms,   kGetAttributeSingle, kDiagnostic, In::Class, attr::kMaxInstance, Da::None},
    {Op::NetReadDiagnosticEnumOffset, kGetAttributeSingle, kDiagnostic, In::Class, 8, Da::None},
    {Op::NetReadDiagnosticItem,       kGetAttributesAll,   kDiagnostic, In::A, 0, Da::None},
    {Op::NetWriteDiagnosticParmValue, kSetAttributeSingle, kDiagnostic, In::A, attr::kValue, Da::Bytes},

    // Parameter files, groups and group elements.
    {Op::NetReadNumFiles,         kGetAttributeSingle, kFile, In::Class, attr::kMaxInstance, Da::None},
    {Op::NetReadFileText,         kGetAttributeSingle, kFile, In::A, 1, Da::None},
    {Op::NetReadFileDescriptor,   kGetAttributeSingle, kFile, In::A, 2, Da::None},
    {Op::NetReadNumGroups,        kGetAttributeSingle, kFile, In::A, 3, Da::None},
    {Op::NetReadGroupText,        kGetAttributeSingle, kGroup, In::FG, 1, Da::None},
    {Op::NetReadGroupDescriptor,  kGetAttributeSingle, kGroup, In::FG, 2, Da::None},
    {Op::NetReadNumElements,      kGetAttributeSingle, kGroup, In::FG, 3, Da::None},
    {Op::NetReadFGEParmInstance,  kGetAttributeSingle, kElement, In::FGE, 1, Da::None},
    {Op::NetReadFGEParmFull,      kGetAttributesAll,   kElement, In::FGE, 0, Da::None},

    // Fault queue (instance 1) and alarm queue (instance 2).
    {Op::NetReadNumFaultQueueEntries,   kGetAttributeSingle, kQueue, In::One, 1, Da::None},
    {Op::NetReadNumWarningQueueEntries, kGetAttributeSingle, kQueue, In::Two, 1, Da::None},
    {Op::NetReadFaultQueueEntry,        kVendor1,            kQueue, In::One, 0, Da::U16A},
    {Op::NetReadWarningQueueEntry,      kVendor1,            kQueue, In::Two, 0, Da::U16A},
    {Op::NetWriteFaultCommand,          kSetAttributeSingle, kQueue, In::One, 2, Da::U16A},
    {Op::NetWriteWarningCommand,        kSetAttributeSingle, kQueue, In::Two, 2, Da::U16A},
    {Op::NetReadFaultTripIndex,         kGetAttributeSingle, kQueue, In::One, 3, Da::None},

    // Drive control: reference, feedback, logic status and command.
    {Op::NetReadRefFbkInfo,               kGetAttributesAll,   kControl, In::One, 0, Da::None},
    {Op::NetReadInstanceRefFbkInfo,       kVendor1,            kControl, In::One, 0, Da::U16A},
    {Op::NetReadZRLMDFeedbackParmFull,    kVendor2,            kControl, In::One, 0, Da::U8A},
    {Op::NetReadZRLSpecificStatus,        kVendor3,            kControl, In::One, 0, Da::U8A},
    {Op::NetReadZRLMDControlStatus,       kVendor4,            kControl, In::One, 0, Da::U8A},
    {Op::NetReadFeedbackParmFull,         kGetAttributeSingle, kControl, In::One, 2, Da::None},
    {Op::NetReadCommonLogicStatus,        kGetAttributeSingle, kControl, In::One, 3, Da::None},
    {Op::NetReadControlStatus,            kGetAttributeSingle, kControl, In::One, 4, Da::None},
    {Op::NetWriteControlProductCommand,   kSetAttributeSingle, kControl, In::One, 5, Da::Bytes},
    {Op::NetWriteControlProductReference, kSetAttributeSingle, kControl, In::One, 6, Da::Bytes},
    {Op::NetReadAnalogOutParmNum,         kGetAttributeSingle, kControl, In::One, 7, Da::None},
    {Op::NetReadCommonLogicStatusParmNum, kGetAttributeSingle, kControl, In::One, 8, Da::None},

    // Data-table file 42: attribute = word number.
    {Op::NetWritePCCCFile42, kSetAttributeSingle, kDataTable, In::File42, kAttrFromA, Da::U16B},

    // Configuration instances and their 66-byte blocks.
    {Op::WPLReadNumberOfInstances,          kGetAttributeSingle, kConfiguration, In::Class, attr::kMaxInstance, Da::None},
    {Op::WPLReadFastDownLoadSupport,        kGetAttributeSingle, kConfiguration, In::Class, 8, Da::None},
    {Op::WPLReadInstanceDescriptor,         kGetAttributeSingle, kConfiguration, In::A, 1, Da::None},
    {Op::WPLReadInstanceName,               kGetAttributeSingle, kConfiguration, In::A, 2, Da::None},
    {Op::WPLWriteInstanceName,              kSetAttributeSingle, kConfiguration, In::A, 2, Da::Bytes},
    {Op::WPLConfigObjectReadNumberOfBlocks, kGetAttributeSingle, kConfiguration, In::A, 3, Da::None},
    {Op::WPLReadErrorCountAttribute,        kGetAttributeSingle, kConfiguration, In::A, 4, Da::None},
    {Op::WPLConfigObjectReadInstanceBlock,  kVendor1,            kConfiguration, In::A, 0, Da::U16B},
    {Op::WPLWriteBlockData,                 kVendor2,            kConfiguration, In::A, 0, Da::Bytes},

    // Firmware components and their flash objects.
    {Op::NetReadNumComponents,      kGetAttributeSingle, kComponent, In::Class, attr::kMaxInstance, Da::None},
    {Op::NetReadComponentName,      kGetAttributeSingle, kComponent, In::A, 1, Da::None},
    {Op::NetReadComponentRevision,  kGetAttributeSingle, kComponent, In::A, 2, Da::None},
    {Op::NetReadComponentHdwChgNum, kGetAttributeSingle, kComponent, In::A, 3, Da::None},
    {Op::NetReadNumFlashObjs,       kGetAttributeSingle, kComponent, In::A, 4, Da::None},
    {Op::NetReadFirstFlashObj,      kGetAttributeSingle, kComponent, In::A, 5, Da::None},
    {Op::NetReadFlashObjName,       kGetAttributeSingle, kFlashObject, In::A, 1, Da::None},
    {Op::NetReadFlashObjRev,        kGetAttributeSingle, kFlashObject, In::A, 2, Da::None},
    {Op::NetReadFlashObjCSum,       kGetAttributeSingle, kFlashObject, In::A, 3, Da::None},
    {Op::NetReadFlashObjBuildNum,   kGetAttributeSingle, kFlashObject, In::A, 4, Da::None},

    // Micros of an older-bus device.
    {Op::NetReadNumMicros,            kGetAttributeSingle, kMicro, In::Class, attr::kMaxInstance, Da::None},
    {Op::NetReadMicroFirmwareVersion, kGetAttributeSingle, kMicro, In::A, 1, Da::None},
    {Op::NetReadMicroLanguageVersion, kGetAttributeSingle, kMicro, In::A, 2, Da::None},
    {Op::NetReadMicroText,            kGetAttributeSingle, kMicro, In::A, 3, Da::None},

    // The node's adapter, reached by node number (serial library only).
    {Op::ReadAdapterPortNum,       kGetAttributeSingle, kAdapter, In::One, 1, Da::None},
    {Op::ReadAdapterNumMicros,     kGetAttributeSingle, kAdapter, In::One, 2, Da::None},
    {Op::ReadAdapterMicroFRN,      kVendor1,            kAdapter, In::One, 0, Da::U8A},
    {Op::ReadMicroFirmwareVersion, kVendor2,            kAdapter, In::One, 0, Da::U8A},
    {Op::ReadAdapterNumParms,      kGetAttributeSingle, kAdapterParameter, In::Class, attr::kMaxInstance, Da::None},
    {Op::ReadAdapterParmFull,      kGetAttributesAll,   kAdapterParameter, In::A, 0, Da::None},
    {Op::ReadAdapterParmValue,     kGetAttributeSingle, kAdapterParameter, In::A, attr::kValue, Da::None},
    {Op::WriteAdapterParmValue,    kSetAttributeSingle, kAdapterParameter, In::A, attr::kValue, Da::U16B},
    {Op::ReadAdapterPortParmValue, kGetAttributeSingle, kConverterParameter, In::A, attr::kValue, Da::None},
    {Op::WriteAdapterPortParmValue, kSetAttributeSingle, kConverterParameter, In::A, attr::kValue, Da::U16B},

    // An adapter's I/O words: instance = word number + 1.
    {Op::NetReadAdapterIOStatusWord, kGetAttributeSingle, kIoWord, In::APlus1, 1, Da::None},

    // A peripheral's network (the peripheral on the request's port).
    {Op::NetReadPeriphNetworkInstances,  kGetAttributeSingle, kPeripheralNetwork, In::Class, attr::kMaxInstance, Da::None},
    {Op::WPLReadPeriphNetworkInstances,  kGetAttributeSingle, kPeripheralNetwork, In::Class, attr::kInstanceCount, Da::None},
    {Op::WPLReadPeriphNetworkText,       kGetAttributeSingle, kPeripheralNetwork, In::One, 1, Da::None},
    {Op::WPLReadPeriphNetworkAddrSize,   kGetAttributeSingle, kPeripheralNetwork, In::One, 2, Da::None},
    {Op::WPLReadPeriphNetworkMin,        kGetAttributeSingle, kPeripheralNetwork, In::One, 3, Da::None},
    {Op::WPLReadPeriphNetworkMax,        kGetAttributeSingle, kPeripheralNetwork, In::One, 4, Da::None},
    {Op::WPLReadPeriphNetworkDescriptor, kGetAttributeSingle, kPeripheralNetwork, In::One, 5, Da::None},
    {Op::WPLReadPeriphNetworkAddress,    kGetAttributeSingle, kPeripheralNetwork, In::One, 6, Da::None},

    // TCP/IP Interface (standard): configuration method and address members.
    {Op::NetReadBootP,                  kGetAttributeSingle, kTcpIp, In::One, attr::kConfigMethod, Da::None},
    {Op::NetWriteBootP,                 kSetAttributeSingle, kTcpIp, In::One, attr::kConfigMethod, Da::ConfigDw},
    {Op::NetReadNetworkNodeAddress,     kVendor1, kTcpIp, In::One, attr::kInterfaceConfig, Da::Member, kMemberIpAddress},
    {Op::NetReadNetworkMaskAddress,     kVendor1, kTcpIp, In::One, attr::kInterfaceConfig, Da::Member, kMemberNetworkMask},
    {Op::NetReadNetworkGatewayAddress,  kVendor1, kTcpIp, In::One, attr::kInterfaceConfig, Da::Member, kMemberGateway},
    {Op::NetWriteNetworkNodeAddress,    kVendor2, kTcpIp, In::One, attr::kInterfaceConfig, Da::MemberIp, kMemberIpAddress},
    {Op::NetWriteNetworkMaskAddress,    kVendor2, kTcpIp, In::One, attr::kInterfaceConfig, Da::MemberIp, kMemberNetworkMask},
    {Op::NetWriteNetworkGatewayAddress, kVendor2, kTcpIp, In::One, attr::kInterfaceConfig, Da::MemberIp, kMemberGateway},

    // The generic CIP message: service, class, instance and attribute from the extras.
    {Op::DF1SendCIPMsg, 0, 0, In::Cip, 0, Da::Cip},
};
// clang-format on

const Row* findRow(Op op) {
    for (const Row& r : kRows) {
        if (r.op == op)
            return &r;
    }
    return nullptr;
}

void putU16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::uint32_t instanceOf(In in, const Args& a) {
    switch (in) {
        case In::Class:
        case In::Cip:
            return 0;
        case In::One:
            return 1;
        case In::Two:
            return 2;
        case In::File42:
            return 42;
        case In::A:
            return a.a;
        case In::APlus1:
            return a.a + 1;
        case In::FG:
            return ((a.a & 0xFF) << 8) | (a.b & 0xFF);
        case In::FGE:
            return ((a.a & 0xFF) << 16) | ((a.b & 0xFF) << 8) | (a.c & 0xFF);
    }
    return 0;
}

// Whether a request's instance fits the row, filling the extras it carries.
bool matchInstance(In in, std::uint32_t instance, Args& a) {
    switch (in) {
        case In::Class:
            return instance == 0;
        case In::One:
            return instance == 1;
        case In::Two:
            return instance == 2;
        case In::File42:
            return instance == 42;
        case In::A:
            a.a = instance;
            return true;
        case In::APlus1:
            if (instance == 0)
                return false;
            a.a = instance - 1;
            return true;
        case In::FG:
            if (instance > 0xFFFF)
                return false;
            a.a = (instance >> 8) & 0xFF;
            a.b = instance & 0xFF;
            return true;
        case In::FGE:
            if (instance > 0xFFFFFF)
                return false;
            a.a = (instance >> 16) & 0xFF;
            a.b = (instance >> 8) & 0xFF;
            a.c = instance & 0xFF;
            return true;
        case In::Cip:
            return false;
    }
    return false;
}

bool matchData(const Row& row, const Bytes& d, Args& a) {
    switch (row.data) {
        case Da::None:
            return d.empty();
        case Da::U8A:
            if (d.size() != 1)
                return false;
            a.a = d[0];
            return true;
        case Da::U16A:
            if (d.size() != 2)
                return false;
            a.a = GetU16(d.data());
            return true;
        case Da::U16B:
            if (d.size() != 2)
                return false;
            a.b = GetU16(d.data());
            return true;
        case Da::Bytes:
            a.bytes = d;
            if (row.op == Op::NetWriteParmValue || row.op == Op::NetWriteDiagnosticParmValue)
                a.b = static_cast<std::uint32_t>(d.size());
            return true;
        case Da::FileData:
            if (d.size() < 2)
                return false;
            a.c = d[0];
            a.d = d[1];
            a.bytes.assign(d.begin() + 2, d.end());
            a.b = static_cast<std::uint32_t>(a.bytes.size());
            return true;
        case Da::Member:
            return d.size() == 1 && d[0] == row.member;
        case Da::MemberIp:
            if (d.size() != 1 + kIpAddressSize || d[0] != row.member)
                return false;
            a.bytes.assign(d.begin() + 1, d.end());
            return true;
        case Da::ConfigDw:
            if (d.size() != 4)
                return false;
            a.a = (GetU32(d.data()) & 0x0F) == 1 ? 1 : 0;
            return true;
        case Da::Cip:
            return false;
    }
    return false;
}

bool isTextOp(Op op) {
    switch (op) {
        case Op::NetReadFileText:
        case Op::NetReadGroupText:
        case Op::NetReadFlashObjName:
        case Op::NetReadComponentName:
        case Op::NetReadProductConfigText:
        case Op::NetReadProductCustomText:
        case Op::NetReadProductFamilyText:
        case Op::NetReadProductStatusText:
        case Op::NetReadParmEnum:
        case Op::NetReadAdapterNodeName:
        case Op::NetReadMicroText:
        case Op::WPLReadInstanceName:
        case Op::WPLReadPeriphNetworkText:
            return true;
        default:
            return false;
    }
}

// The serial library delivers an alarm or fault entry of the newer interface
// in its own layout: code at 0, text at 4 (16 characters and a terminator),
// time stamp at 28 and 32, flags at 36.
Bytes queueEntryForSerial(const Bytes& d) {
    Bytes out(kQueueEntrySerialSize, 0);
    std::copy(d.begin(), d.begin() + 2, out.begin());             // code
    std::copy(d.begin() + 4, d.begin() + 20, out.begin() + 4);    // text
    std::copy(d.begin() + 20, d.begin() + 28, out.begin() + 28);  // time stamp
    std::copy(d.begin() + 28, d.begin() + 30, out.begin() + 36);  // flags
    return out;
}

// The answer of the generic CIP message, laid out as its caller reads it:
// u32 total length at 4, general status at 12, additional status size at 13,
// additional status and data from 14.
Bytes cipAnswer(const Reply& reply) {
    std::uint8_t head[14] = {};
    PutU32(head + 4, static_cast<std::uint32_t>(reply.data.size() + 6));
    head[12] = reply.status;
    head[13] = 0;
    // The data first, then the fixed bytes in front of it: appending to a
    // vector that already holds bytes draws a wrong -Warray-bounds from
    // GCC 12 in optimised builds.
    Bytes out = reply.data;
    out.insert(out.begin(), head, head + sizeof head);
    return out;
}

}  // namespace

Request Encode(Op op, std::uint8_t port, const Args& args) {
    Request r;
    r.port = port;
    const Row* row = findRow(op);
    if (!row)
        return r;  // class 0: answered as "class not supported"
    if (row->inst == In::Cip) {
        // Generic CIP message: a = class, b = service, c = instance, d = attribute.
        r.cls = static_cast<std::uint16_t>(args.a);
        r.service = static_cast<std::uint8_t>(args.b);
        r.instance = args.c;
        r.attribute = static_cast<std::uint16_t>(args.d);
        r.data = args.bytes;
        return r;
    }
    r.service = row->service;
    r.cls = row->cls;
    r.instance = instanceOf(row->inst, args);
    r.attribute =
        row->attribute == kAttrFromA ? static_cast<std::uint16_t>(args.a) : row->attribute;
    switch (row->data) {
        case Da::None:
        case Da::Cip:
            break;
        case Da::U8A:
            r.data.push_back(static_cast<std::uint8_t>(args.a));
            break;
        case Da::U16A:
            putU16(r.data, args.a);
            break;
        case Da::U16B:
            putU16(r.data, args.b);
            break;
        case Da::Bytes:
            r.data = args.bytes;
            break;
        // The bytes first and what goes in front of them after (see cipAnswer).
        case Da::FileData: {
            const std::uint8_t head[2] = {static_cast<std::uint8_t>(args.c),
                                          static_cast<std::uint8_t>(args.d)};
            r.data = args.bytes;
            r.data.insert(r.data.begin(), head, head + sizeof head);
            break;
        }
        case Da::Member:
            r.data.push_back(row->member);
            break;
        case Da::MemberIp:
            // The address cut or padded with zeros to its size.
            r.data = args.bytes;
            r.data.resize(kIpAddressSize, 0);
            r.data.insert(r.data.begin(), row->member);
            break;
        case Da::ConfigDw:
            r.data = Bytes{static_cast<std::uint8_t>(args.a ? 1 : 0), 0, 0, 0};
            break;
    }
    return r;
}

std::optional<Decoded> Decode(const Request& request) {
    // The serial form of the data-table write: the file number as class.
    if (request.service == kTypedWriteService) {
        if (request.cls != 42 || request.data.size() != 2 || request.instance > 0xFFFF)
            return std::nullopt;
        Decoded d;
        d.op = Op::NetWritePCCCFile42;
        d.args.a = request.instance;
        d.args.b = GetU16(request.data.data());
        return d;
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& row : kRows) {
            if (row.inst == In::Cip || row.service != request.service || row.cls != request.cls)
                continue;
            const bool fixed = row.inst == In::Class || row.inst == In::One ||
                               row.inst == In::Two || row.inst == In::File42;
            if (fixed != (pass == 0))
                continue;
            Decoded d;
            d.op = row.op;
            if (row.attribute == kAttrFromA) {
                d.args.a = request.attribute;
            } else if (row.attribute != request.attribute) {
                continue;
            }
            if (!matchInstance(row.inst, request.instance, d.args))
                continue;
            if (!matchData(row, request.data, d.args))
                continue;
            return d;
        }
    }
    return std::nullopt;
}

bool IsKnownClass(std::uint16_t c) {
    return std::any_of(std::begin(kRows), std::end(kRows),
                       [c](const Row& r) { return r.inst != In::Cip && r.cls == c; });
}

Bytes AnswerPayload(Op op, const Request&, const Reply& reply, Link link) {
    const Bytes& d = reply.data;
    switch (op) {
        case Op::NetReadProductFamilyText: {
            // The Identity object's product name is a short string: a length
            // byte and the characters.
            if (d.empty())
                return Bytes{0};
            const std::size_t n = std::min<std::size_t>(d[0], d.size() - 1);
            Bytes out(d.begin() + 1, d.begin() + 1 + static_cast<std::ptrdiff_t>(n));
            out.push_back(0);
            return out;
        }
        case Op::NetReadBootP:
            // The configuration method word: 1 = the address comes from BOOTP.
            return Bytes{
                static_cast<std::uint8_t>(d.size() >= 4 && (GetU32(d.data()) & 0x0F) == 1)};
        case Op::NetReadFaultQueueEntry:
        case Op::NetReadWarningQueueEntry:
            if (link == Link::Serial && d.size() == kQueueEntryWplSize)
                return queueEntryForSerial(d);
            return d;
        case Op::DF1SendCIPMsg:
            return cipAnswer(reply);
        default:
            break;
    }
    if (isTextOp(op) && (d.empty() || d.back() != 0)) {
        Bytes out = d;
        out.push_back(0);
        return out;
    }
    return d;
}

}  // namespace kt::wire

// Every device service the libraries carry, named after its serial library
// function, and the extras a request of that service carries.
#pragma once

#include <cstdint>

#include "wire/Request.h"

namespace kt::wire {

enum class Op : std::uint16_t {
    None = 0,
#define KT_OP_N(op, ser, enet) ser,
#define KT_OP_N_E(op, ser, enet, fixed) ser,
#define KT_OP_N_S(op, ser) ser,
#define KT_OP_B(op, ser, enet) ser,
#define KT_OP_B_S(op, ser) ser,
#define KT_OP_BB(op, ser, enet) ser,
#define KT_OP_BBB(op, ser, enet) ser,
#define KT_OP_BBB_S(op, ser) ser,
#define KT_OP_W(op, ser, enet) ser,
#define KT_OP_W_E(op, ser, enet, fixed) ser,
#define KT_OP_WW(op, ser, enet) ser,
#define KT_OP_WS(op, ser, enet) ser,
#define KT_OP_WP(op, ser, enet, len) ser,
#define KT_OP_P(op, ser, enet, len) ser,
#define KT_OP_P_E(op, ser, enet, len, fixed) ser,
#define KT_OP_P_S(op, ser, len) ser,
#define KT_OP_PRE_B(op, ser, enet) ser,
#include "wire/Catalogue.def"
    // Operations with argument lists of their own.
    NetReadInstanceRefFbkInfo,
    WPLReadPeriphNetworkText,
    NetWriteFileDataValue,
    WPLRequestRemoteID,
    DF1SendCIPMsg,
    // Direct calls of the serial library (not through the dispatcher).
    Who,
    ReadAdapterNumParms,
    ReadAdapterPortNum,
    ReadAdapterParmFull,
    ReadAdapterParmValue,
    ReadAdapterPortParmValue,
    WriteAdapterParmValue,
    WriteAdapterPortParmValue,
    ReadAdapterNumMicros,
    ReadAdapterMicroFRN,
    ReadMicroFirmwareVersion,
    ReadTamlinkStatus,
    WPLReadPeriphNetworkInstances,
    WPLReadPeriphNetworkAddrSize,
    WPLReadPeriphNetworkMin,
    WPLReadPeriphNetworkMax,
    WPLReadPeriphNetworkDescriptor,
    WPLReadPeriphNetworkAddress,
    WPLReadParmDescriptor,
    // Ethernet-only extras of the generic CIP request carry their own path.
    Count
};

const char* OpName(Op op);

// The extras of one request, in the order the caller gave them: up to four
// numbers and one byte string (value bytes, a block, a name, an address).
struct Args {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::uint32_t d = 0;
    Bytes bytes;
};

// Fixed lengths of byte extras.
constexpr std::size_t kNodeNameSize = 16;
constexpr std::size_t kInstanceNameSize = 16;
constexpr std::size_t kBlockSize = 66;
constexpr std::size_t kIpAddressSize = 4;
constexpr std::size_t kControlCommandSize = 8;  // u16 command, u16 0, u32 reference
constexpr std::size_t kReferenceSize = 4;

}  // namespace kt::wire

#include "wire/Ops.h"

namespace kt::wire {

const char* OpName(Op op) {
    switch (op) {
        case Op::None:
            return "None";
#define KT_NAME(ser) \
    case Op::ser:    \
        return #ser;
#define KT_OP_N(op, ser, enet) KT_NAME(ser)
#define KT_OP_N_E(op, ser, enet, fixed) KT_NAME(ser)
#define KT_OP_N_S(op, ser) KT_NAME(ser)
#define KT_OP_B(op, ser, enet) KT_NAME(ser)
#define KT_OP_B_S(op, ser) KT_NAME(ser)
#define KT_OP_BB(op, ser, enet) KT_NAME(ser)
#define KT_OP_BBB(op, ser, enet) KT_NAME(ser)
#define KT_OP_BBB_S(op, ser) KT_NAME(ser)
#define KT_OP_W(op, ser, enet) KT_NAME(ser)
#define KT_OP_W_E(op, ser, enet, fixed) KT_NAME(ser)
#define KT_OP_WW(op, ser, enet) KT_NAME(ser)
#define KT_OP_WS(op, ser, enet) KT_NAME(ser)
#define KT_OP_WP(op, ser, enet, len) KT_NAME(ser)
#define KT_OP_P(op, ser, enet, len) KT_NAME(ser)
#define KT_OP_P_E(op, ser, enet, len, fixed) KT_NAME(ser)
#define KT_OP_P_S(op, ser, len) KT_NAME(ser)
#define KT_OP_PRE_B(op, ser, enet) KT_NAME(ser)
#include "wire/Catalogue.def"
            KT_NAME(NetReadInstanceRefFbkInfo)
            KT_NAME(WPLReadPeriphNetworkText)
            KT_NAME(NetWriteFileDataValue)
            KT_NAME(WPLRequestRemoteID)
            KT_NAME(DF1SendCIPMsg)
            KT_NAME(Who)
            KT_NAME(ReadAdapterNumParms)
            KT_NAME(ReadAdapterPortNum)
            KT_NAME(ReadAdapterParmFull)
            KT_NAME(ReadAdapterParmValue)
            KT_NAME(ReadAdapterPortParmValue)
            KT_NAME(WriteAdapterParmValue)
            KT_NAME(WriteAdapterPortParmValue)
            KT_NAME(ReadAdapterNumMicros)
            KT_NAME(ReadAdapterMicroFRN)
            KT_NAME(ReadMicroFirmwareVersion)
            KT_NAME(ReadTamlinkStatus)
            KT_NAME(WPLReadPeriphNetworkInstances)
            KT_NAME(WPLReadPeriphNetworkAddrSize)
            KT_NAME(WPLReadPeriphNetworkMin)
            KT_NAME(WPLReadPeriphNetworkMax)
            KT_NAME(WPLReadPeriphNetworkDescriptor)
            KT_NAME(WPLReadPeriphNetworkAddress)
            KT_NAME(WPLReadParmDescriptor)
#undef KT_NAME
        case Op::Count:
            break;
    }
    return "?";
}

}  // namespace kt::wire

// The one communication object of the program. It knows whether the program
// talks over the serial library or the Ethernet library and turns each device
// service into the matching call of that library. Answers and failures come
// back to the requesting window as WM_USER+300 / WM_USER+301 with the tag and
// a record, which the receiver takes into a kt::comm::AnswerRecord (comm/
// AnswerRecord.h) that gives it back with DeleteResponse on every path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comm/DeviceAddress.h"
#include "platform/Types.h"
#include "wire/Record.h"
#include "wire/Signatures.h"

class CQuenlo;

class CCommDispatcher {
  public:
    using UserValue = ::kt::wire::UserValue;

    CCommDispatcher();
    virtual ~CCommDispatcher();

    // 0 = serial, 1 = Ethernet. Set by the main frame before Init.
    std::uint8_t m_nConnectionKind = 0;

    // Life cycle.
    int Init(const char* portName, std::uint32_t baud);
    void Close();
    bool IsOpen() const;
    // Why the last Init failed, in the system's words ("" when it did not).
    std::string LastInitError() const;

    // Ethernet connection (nothing on serial, except Ping, which answers 1).
    void Connect(HWND wnd, UserValue user, std::uint32_t ipv4, std::uint16_t zero);
    void Disconnect();
    int Ping(std::uint32_t ipv4);

    // Answers.
    void DeleteResponse(std::uint8_t* record);
    void DeleteResponse(LPARAM record) { DeleteResponse(kt::wire::FromLParam(record)); }
    // Drops the window's pending requests, except those with a tag in `spare`.
    void CancelMessages(HWND wnd, const std::vector<std::uint16_t>& spare = {});

    // Device services.
#define KT_OP_N(op, ser, enet) void op(KT_STD_PARAMS, std::uint16_t tag);
#define KT_OP_N_E(op, ser, enet, fixed) KT_OP_N(op, ser, enet)
#define KT_OP_N_S(op, ser) KT_OP_N(op, ser, none)
#define KT_OP_B(op, ser, enet) void op(KT_STD_PARAMS, std::uint16_t tag KT_X_B);
#define KT_OP_B_S(op, ser) KT_OP_B(op, ser, none)
#define KT_OP_BB(op, ser, enet) void op(KT_STD_PARAMS, std::uint16_t tag KT_X_BB);
#define KT_OP_BBB(op, ser, enet) void op(KT_STD_PARAMS, std::uint16_t tag KT_X_BBB);
#define KT_OP_BBB_S(op, ser) KT_OP_BBB(op, ser, none)
#define KT_OP_W(op, ser, enet) void op(KT_STD_PARAMS, std::uint16_t tag KT_X_W);
#define KT_OP_W_E(op, ser, enet, fixed) KT_OP_W(op, ser, enet)
#define KT_OP_WW(op, ser, enet) void op(KT_STD_PARAMS, std::uint16_t tag KT_X_WW);
#define KT_OP_WS(op, ser, enet) void op(KT_STD_PARAMS, std::uint16_t tag KT_X_WS);
#define KT_OP_WP(op, ser, enet, len) void op(KT_STD_PARAMS, std::uint16_t tag KT_X_WP);
#define KT_OP_P(op, ser, enet, len) void op(KT_STD_PARAMS, std::uint16_t tag KT_X_P);
#define KT_OP_P_E(op, ser, enet, len, fixed) KT_OP_P(op, ser, enet, len)
#define KT_OP_P_S(op, ser, len) KT_OP_P(op, ser, none, len)
#define KT_OP_PRE_B(op, ser, enet) void op(KT_STD_PARAMS, std::uint8_t drive, std::uint16_t tag);
#include "wire/Catalogue.def"

    void ReadInstanceRefFbkInfo(KT_STD_PARAMS, std::uint16_t instance, std::uint16_t tag);
    // Serial only: window, user value, station, port, five values (0, 1, 0, 1, 1), tag.
    void ReadPeriphNetworkText(HWND wnd, UserValue user, std::uint8_t station, std::uint16_t port,
                               std::uint8_t v1, std::uint8_t v2, std::uint8_t v3, std::uint8_t v4,
                               std::uint8_t v5, std::uint16_t tag);
    void WriteFileDataValue(KT_STD_PARAMS, std::uint16_t tag, std::uint16_t parm, std::uint8_t size,
                            const std::uint8_t* bytes, std::uint8_t x1, std::uint8_t x2);
    void RequestRemoteID(HWND wnd, UserValue user, std::uint8_t station,
                         const std::uint8_t* devRoute, const std::uint8_t* commAddr,
                         std::uint16_t tag);
    void SendCIPMsg(HWND wnd, UserValue user, std::uint32_t zero, std::uint8_t station,
                    std::uint16_t tag, std::uint16_t v1, std::uint8_t b1, std::uint16_t v2,
                    std::uint8_t b2, std::uint8_t length, const std::uint8_t* data);

    // The same services to an address value: each forwards to the service
    // above with the address's five fields.
#define KT_TO_ARGS wnd, user, to.station, to.deviceRoute, to.nodeRoute, to.commAddress, to.linkKind
#define KT_TO_PARAMS HWND wnd, UserValue user, const kt::comm::DeviceAddress &to
#define KT_OP_N(op, ser, enet)                 \
    void op(KT_TO_PARAMS, std::uint16_t tag) { \
        op(KT_TO_ARGS, tag);                   \
    }
#define KT_OP_N_E(op, ser, enet, fixed) KT_OP_N(op, ser, enet)
#define KT_OP_N_S(op, ser) KT_OP_N(op, ser, none)
#define KT_OP_B(op, ser, enet)                        \
    void op(KT_TO_PARAMS, std::uint16_t tag KT_X_B) { \
        op(KT_TO_ARGS, tag KT_X_B_ARGS);              \
    }
#define KT_OP_B_S(op, ser) KT_OP_B(op, ser, none)
#define KT_OP_BB(op, ser, enet)                        \
    void op(KT_TO_PARAMS, std::uint16_t tag KT_X_BB) { \
        op(KT_TO_ARGS, tag KT_X_BB_ARGS);              \
    }
#define KT_OP_BBB(op, ser, enet)                        \
    void op(KT_TO_PARAMS, std::uint16_t tag KT_X_BBB) { \
        op(KT_TO_ARGS, tag KT_X_BBB_ARGS);              \
    }
#define KT_OP_BBB_S(op, ser) KT_OP_BBB(op, ser, none)
#define KT_OP_W(op, ser, enet)                        \
    void op(KT_TO_PARAMS, std::uint16_t tag KT_X_W) { \
        op(KT_TO_ARGS, tag KT_X_W_ARGS);              \
    }
#define KT_OP_W_E(op, ser, enet, fixed) KT_OP_W(op, ser, enet)
#define KT_OP_WW(op, ser, enet)                        \
    void op(KT_TO_PARAMS, std::uint16_t tag KT_X_WW) { \
        op(KT_TO_ARGS, tag KT_X_WW_ARGS);              \
    }
#define KT_OP_WS(op, ser, enet)                        \
    void op(KT_TO_PARAMS, std::uint16_t tag KT_X_WS) { \
        op(KT_TO_ARGS, tag KT_X_WS_ARGS);              \
    }
#define KT_OP_WP(op, ser, enet, len)                   \
    void op(KT_TO_PARAMS, std::uint16_t tag KT_X_WP) { \
        op(KT_TO_ARGS, tag KT_X_WP_ARGS);              \
    }
#define KT_OP_P(op, ser, enet, len)                   \
    void op(KT_TO_PARAMS, std::uint16_t tag KT_X_P) { \
        op(KT_TO_ARGS, tag KT_X_P_ARGS);              \
    }
#define KT_OP_P_E(op, ser, enet, len, fixed) KT_OP_P(op, ser, enet, len)
#define KT_OP_P_S(op, ser, len) KT_OP_P(op, ser, none, len)
#define KT_OP_PRE_B(op, ser, enet)                                 \
    void op(KT_TO_PARAMS, std::uint8_t drive, std::uint16_t tag) { \
        op(KT_TO_ARGS, drive, tag);                                \
    }
#include "wire/Catalogue.def"

    void ReadInstanceRefFbkInfo(KT_TO_PARAMS, std::uint16_t instance, std::uint16_t tag) {
        ReadInstanceRefFbkInfo(KT_TO_ARGS, instance, tag);
    }
    void WriteFileDataValue(KT_TO_PARAMS, std::uint16_t tag, std::uint16_t parm, std::uint8_t size,
                            const std::uint8_t* bytes, std::uint8_t x1, std::uint8_t x2) {
        WriteFileDataValue(KT_TO_ARGS, tag, parm, size, bytes, x1, x2);
    }
#undef KT_TO_ARGS
#undef KT_TO_PARAMS

    // The Ethernet library while the link is Ethernet and open (null otherwise).
    static CQuenlo* EthernetLibrary();

  private:
    std::string m_lastEthernetError;
};

extern CCommDispatcher g_CommDispatcher;

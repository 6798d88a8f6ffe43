#include "comm/CommDispatcher.h"

#include <chrono>
#include <thread>

#include "quenlo/Quenlo.h"
#include "vexlink/Vexlink.h"

namespace {

CQuenlo* s_pQuenlo = nullptr;

// How long Close waits for the Ethernet library to finish closing.
constexpr auto kCloseBound = std::chrono::seconds(5);

std::uint8_t portOf(const std::uint8_t* devRoute) {
    return devRoute ? devRoute[0] : 0;
}

}  // namespace

CCommDispatcher::CCommDispatcher() = default;
CCommDispatcher::~CCommDispatcher() = default;

int CCommDispatcher::Init(const char* portName, std::uint32_t baud) {
    if (m_nConnectionKind == 0)
        return vexlink::InitCommM(portName, baud);
    m_lastEthernetError.clear();
    if (!s_pQuenlo)
        s_pQuenlo = new CQuenlo;
    if (s_pQuenlo->Start())
        return 1;
    // A library that failed to start is not left behind as if it were open;
    // its reason is kept for the user.
    m_lastEthernetError = s_pQuenlo->LastStartError();
    delete s_pQuenlo;
    s_pQuenlo = nullptr;
    return 0;
}

void CCommDispatcher::Close() {
    if (m_nConnectionKind == 0) {
        vexlink::CloseComm();
        return;
    }
    if (!s_pQuenlo)
        return;
    s_pQuenlo->Stop();
    const auto deadline = std::chrono::steady_clock::now() + kCloseBound;
    while (s_pQuenlo->WaitForClose() != nullptr) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s_pQuenlo->CleanUp();
    delete s_pQuenlo;
    s_pQuenlo = nullptr;
}

bool CCommDispatcher::IsOpen() const {
    return m_nConnectionKind == 0 ? vexlink::PortHandle() != 0 : s_pQuenlo != nullptr;
}

void CCommDispatcher::Connect(HWND wnd, UserValue user, std::uint32_t ipv4, std::uint16_t zero) {
    if (m_nConnectionKind != 0 && s_pQuenlo)
        s_pQuenlo->Connect(wnd, user, ipv4, zero);
}

void CCommDispatcher::Disconnect() {
    if (m_nConnectionKind != 0 && s_pQuenlo)
        s_pQuenlo->Disconnect();
}

int CCommDispatcher::Ping(std::uint32_t ipv4) {
    if (m_nConnectionKind == 0)
        return 1;
    return s_pQuenlo ? s_pQuenlo->Ping(ipv4) : 0;
}

void CCommDispatcher::DeleteResponse(std::uint8_t* record) {
    // Both libraries share one record allocator, so a record is given back
    // correctly even when the link changed while it was on its way.
    if (m_nConnectionKind != 0 && s_pQuenlo) {
        s_pQuenlo->DeleteResponse(record);
    } else {
        vexlink::DeleteResponse(record);
    }
}

void CCommDispatcher::CancelMessages(HWND wnd, const std::vector<std::uint16_t>& spare) {
    if (m_nConnectionKind == 0) {
        vexlink::CancelMessages(wnd, spare);
    } else if (s_pQuenlo) {
        s_pQuenlo->CancelMessages(wnd, spare);
    }
}

std::string CCommDispatcher::LastInitError() const {
    return m_nConnectionKind == 0 ? vexlink::LastOpenError() : m_lastEthernetError;
}

CQuenlo* CCommDispatcher::EthernetLibrary() {
    return s_pQuenlo;
}

// Generated forwarders: serial with every argument, Ethernet with the reduced
// list, or nothing at all for serial-only services.
#define KT_FWD(serCall, enetCall)     \
    {                                 \
        if (m_nConnectionKind == 0) { \
            vexlink::serCall;         \
        } else if (s_pQuenlo) {       \
            s_pQuenlo->enetCall;      \
        }                             \
    }
#define KT_FWD_S(serCall)           \
    {                               \
        if (m_nConnectionKind == 0) \
            vexlink::serCall;       \
    }
#define KT_EA KT_ENET_ARGS(portOf(devRoute))

#define KT_OP_N(op, ser, enet)                                 \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag) \
        KT_FWD(ser(KT_STD_ARGS, tag), enet(KT_EA, tag))
#define KT_OP_N_E(op, ser, enet, fixed)                        \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag) \
        KT_FWD(ser(KT_STD_ARGS, tag), enet(KT_EA, tag, fixed))
#define KT_OP_N_S(op, ser) \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag) KT_FWD_S(ser(KT_STD_ARGS, tag))
#define KT_OP_B(op, ser, enet)                                        \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag KT_X_B) \
        KT_FWD(ser(KT_STD_ARGS, tag KT_X_B_ARGS), enet(KT_EA, tag KT_X_B_ARGS))
#define KT_OP_B_S(op, ser)                                            \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag KT_X_B) \
        KT_FWD_S(ser(KT_STD_ARGS, tag KT_X_B_ARGS))
#define KT_OP_BB(op, ser, enet)                                        \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag KT_X_BB) \
        KT_FWD(ser(KT_STD_ARGS, tag KT_X_BB_ARGS), enet(KT_EA, tag KT_X_BB_ARGS))
#define KT_OP_BBB(op, ser, enet)                                        \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag KT_X_BBB) \
        KT_FWD(ser(KT_STD_ARGS, tag KT_X_BBB_ARGS), enet(KT_EA, tag KT_X_BBB_ARGS))
#define KT_OP_BBB_S(op, ser)                                            \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag KT_X_BBB) \
        KT_FWD_S(ser(KT_STD_ARGS, tag KT_X_BBB_ARGS))
#define KT_OP_W(op, ser, enet)                                        \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag KT_X_W) \
        KT_FWD(ser(KT_STD_ARGS, tag KT_X_W_ARGS), enet(KT_EA, tag KT_X_W_ARGS))
#define KT_OP_W_E(op, ser, enet, fixed)                               \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag KT_X_W) \
        KT_FWD(ser(KT_STD_ARGS, tag KT_X_W_ARGS), enet(KT_EA, tag KT_X_W_ARGS, fixed))
#define KT_OP_WW(op, ser, enet)                                        \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag KT_X_WW) \
        KT_FWD(ser(KT_STD_ARGS, tag KT_X_WW_ARGS), enet(KT_EA, tag KT_X_WW_ARGS))
#define KT_OP_WS(op, ser, enet)                                        \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag KT_X_WS) \
        KT_FWD(ser(KT_STD_ARGS, tag KT_X_WS_ARGS), enet(KT_EA, tag KT_X_WS_ARGS))
#define KT_OP_WP(op, ser, enet, len)                                   \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag KT_X_WP) \
        KT_FWD(ser(KT_STD_ARGS, tag KT_X_WP_ARGS), enet(KT_EA, tag KT_X_WP_ARGS))
#define KT_OP_P(op, ser, enet, len)                                   \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag KT_X_P) \
        KT_FWD(ser(KT_STD_ARGS, tag KT_X_P_ARGS), enet(KT_EA, tag KT_X_P_ARGS))
// The address writes carry the attribute before the address bytes.
#define KT_OP_P_E(op, ser, enet, len, fixed)                          \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag KT_X_P) \
        KT_FWD(ser(KT_STD_ARGS, tag KT_X_P_ARGS), enet(KT_EA, tag, fixed KT_X_P_ARGS))
#define KT_OP_P_S(op, ser, len)                                       \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint16_t tag KT_X_P) \
        KT_FWD_S(ser(KT_STD_ARGS, tag KT_X_P_ARGS))
#define KT_OP_PRE_B(op, ser, enet)                                                 \
    void CCommDispatcher::op(KT_STD_PARAMS, std::uint8_t drive, std::uint16_t tag) \
        KT_FWD(ser(KT_STD_ARGS, drive, tag), enet(KT_EA, drive, tag))
#include "wire/Catalogue.def"

void CCommDispatcher::ReadInstanceRefFbkInfo(KT_STD_PARAMS, std::uint16_t instance,
                                             std::uint16_t tag)
    KT_FWD(NetReadInstanceRefFbkInfo(KT_STD_ARGS, instance, tag),
           SendInstanceRefFbkInfoRequest(KT_EA, tag, instance))

        void CCommDispatcher::ReadPeriphNetworkText(HWND wnd, UserValue user, std::uint8_t station,
                                                    std::uint16_t port, std::uint8_t v1,
                                                    std::uint8_t v2, std::uint8_t v3,
                                                    std::uint8_t v4, std::uint8_t v5,
                                                    std::uint16_t tag)
            KT_FWD_S(WPLReadPeriphNetworkText(wnd, user, station, port, v1, v2, v3, v4, v5, tag))

                void CCommDispatcher::WriteFileDataValue(KT_STD_PARAMS, std::uint16_t tag,
                                                         std::uint16_t parm, std::uint8_t size,
                                                         const std::uint8_t* bytes, std::uint8_t x1,
                                                         std::uint8_t x2)
                    KT_FWD(NetWriteFileDataValue(KT_STD_ARGS, tag, parm, size, bytes, x1, x2),
                           SendWriteFileDataValueRequest(KT_EA, tag, parm, size, bytes, x1, x2))

                        void CCommDispatcher::RequestRemoteID(HWND wnd, UserValue user,
                                                              std::uint8_t station,
                                                              const std::uint8_t* devRoute,
                                                              const std::uint8_t* commAddr,
                                                              std::uint16_t tag)
                            KT_FWD(WPLRequestRemoteID(wnd, user, station, devRoute, commAddr, tag),
                                   SendIdentifyHost(wnd, user, tag))

                                void CCommDispatcher::SendCIPMsg(
                                    HWND wnd, UserValue user, std::uint32_t zero,
                                    std::uint8_t station, std::uint16_t tag, std::uint16_t v1,
                                    std::uint8_t b1, std::uint16_t v2, std::uint8_t b2,
                                    std::uint8_t length, const std::uint8_t* data)
                                    KT_FWD(DF1SendCIPMsg(wnd, user, zero, station, tag, v1, b1, v2,
                                                         b2, length, data),
                                           SendCIPMsgRequest(wnd, user, zero, station, tag, v1, b1,
                                                             v2, b2, length, data))
                                        CCommDispatcher g_CommDispatcher;

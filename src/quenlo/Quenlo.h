// The Ethernet library: devices reached over EtherNet/IP with CIP messages.
//
// Life cycle: construct, Start; per node Disconnect then Connect; requests;
// Stop, WaitForClose until it returns null, CleanUp, delete. Requests return
// at once; the answer or failure is posted later to the request's window as
// WM_USER+300 or WM_USER+301 with the tag and a record that the receiver gives
// back with DeleteResponse.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wire/Engine.h"
#include "wire/Signatures.h"

class CQuenlo {
  public:
    using UserValue = ::kt::wire::UserValue;
    using TransportFactory = std::function<std::unique_ptr<kt::wire::Transport>()>;
    using PingFunction = std::function<int(std::uint32_t ipv4)>;

    CQuenlo();
    virtual ~CQuenlo();
    CQuenlo(const CQuenlo&) = delete;
    CQuenlo& operator=(const CQuenlo&) = delete;

    int Start();
    void Connect(std::uint32_t wnd, UserValue user, std::uint32_t ipv4, std::uint16_t zero);
    void Disconnect();
    int Ping(std::uint32_t ipv4);
    void Stop();
    void* WaitForClose();
    void CleanUp();
    void DeleteResponse(std::uint8_t* record);
    std::uint16_t CancelMessages(std::uint32_t wnd, const std::vector<std::uint16_t>& spare = {});

    // The time-out of every request.
    void SetTimeout(std::uint32_t ms);
    std::uint32_t GetTimeout() const;
    std::uint32_t ConnectedAddress() const { return m_address; }
    std::string LastStartError() const { return m_startError; }

#define KT_OP_N(op, ser, enet) int enet(KT_ENET_PARAMS, std::uint16_t tag);
#define KT_OP_B(op, ser, enet) int enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_B);
#define KT_OP_BB(op, ser, enet) int enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_BB);
#define KT_OP_BBB(op, ser, enet) int enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_BBB);
#define KT_OP_W(op, ser, enet) int enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_W);
#define KT_OP_WW(op, ser, enet) int enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_WW);
#define KT_OP_WS(op, ser, enet) int enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_WS);
#define KT_OP_WP(op, ser, enet, len) int enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_WP);
#define KT_OP_P(op, ser, enet, len) int enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_P);
#define KT_OP_PRE_B(op, ser, enet) int enet(KT_ENET_PARAMS, std::uint8_t drive, std::uint16_t tag);
#include "wire/Catalogue.def"

    // Fault (1) and alarm (0) queues.
    int SendReadFWQueueNumEntriesRequest(KT_ENET_PARAMS, std::uint16_t tag, int queue);
    int SendReadFWQueueEntryRequest(KT_ENET_PARAMS, std::uint16_t tag, std::uint16_t entry,
                                    int queue);
    int SendWriteFWCommandRequest(KT_ENET_PARAMS, std::uint16_t tag, std::uint16_t command,
                                  int queue);
    // Attribute 7 IP address, 10 subnet mask, 11 gateway.
    int SendReadNetworkIPAddressRequest(KT_ENET_PARAMS, std::uint16_t tag, std::uint8_t attribute);
    int SendWriteNetworkIPAddressRequest(KT_ENET_PARAMS, std::uint16_t tag, std::uint8_t attribute,
                                         const std::uint8_t* address);
    int SendInstanceRefFbkInfoRequest(KT_ENET_PARAMS, std::uint16_t tag, std::uint16_t instance);
    int SendWriteFileDataValueRequest(KT_ENET_PARAMS, std::uint16_t tag, std::uint16_t parm,
                                      std::uint8_t size, const std::uint8_t* bytes, std::uint8_t x1,
                                      std::uint8_t x2);
    int SendIdentifyHost(std::uint32_t wnd, UserValue user, std::uint16_t tag);
    int SendCIPMsgRequest(std::uint32_t wnd, UserValue user, std::uint32_t zero,
                          std::uint8_t station, std::uint16_t tag, std::uint16_t v1,
                          std::uint16_t b1, std::uint16_t v2, std::uint16_t b2, std::uint8_t length,
                          const std::uint8_t* data);

    // The link under the library. The program uses EtherNet/IP over TCP; tests
    // may put another transport in its place.
    static void SetTransportFactory(TransportFactory factory);  // empty: the default
    static void SetDefaultTransportFactory(TransportFactory factory);
    static void SetPingFunction(PingFunction ping);  // empty: the default
    static void SetDefaultPingFunction(PingFunction ping);

    kt::wire::Engine* GetEngine() {
        return m_engine.get();
    }

  private:
    int Submit(kt::wire::Op op, std::uint32_t wnd, UserValue user, std::uint8_t station,
               std::uint8_t port, int linkKind, std::uint16_t tag, kt::wire::Args args);

    std::unique_ptr<kt::wire::Engine> m_engine;
    std::uint32_t m_address = 0;
    std::uint32_t m_timeoutMs = 3000;
    std::string m_startError;
    bool m_stopping = false;
};

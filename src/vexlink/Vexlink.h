// The DF1 serial library: one device on a point-to-point RS-232 link, or a
// network of devices behind a serial-to-network adapter.
//
// Requests return at once (1 when accepted, 0 when the port is not open); the
// answer or failure is posted later to the request's window as WM_USER+300 or
// WM_USER+301 with the tag and a record that the receiver gives back with
// DeleteResponse.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wire/Engine.h"
#include "wire/Signatures.h"

namespace vexlink {

using ::kt::wire::UserValue;

// Port and settings.
int InitCommM(const char* portName, std::uint32_t baud);
void CloseComm();
int PortHandle();          // non-zero while the library still holds the port
void SetCRCMode(int crc);  // 1 CRC, 0 BCC
int GetCRCMode();
void SetTimeout(std::uint32_t ms);
std::uint32_t GetTimeout();
int ChangeBaudRate(std::uint32_t baud);
// The system's reason the last InitCommM failed ("" when it did not).
std::string LastOpenError();
// Why the open port's device was lost ("" while the link is up): unplugged or
// hung up. The port stays held by the library; the next request opens the
// device again under the same name, and this is "" once that succeeded.
std::string LinkLost();

// Records.
void DeleteResponse(std::uint8_t* record);
std::uint16_t CancelMessages(HWND wnd, const std::vector<std::uint16_t>& spare = {});
std::uint8_t* AllocMsgBuffer();

// Dispatcher services.
#define KT_OP_N(op, ser, enet) int ser(KT_STD_PARAMS, std::uint16_t tag);
#define KT_OP_N_E(op, ser, enet, fixed) int ser(KT_STD_PARAMS, std::uint16_t tag);
#define KT_OP_N_S(op, ser) int ser(KT_STD_PARAMS, std::uint16_t tag);
#define KT_OP_B(op, ser, enet) int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_B);
#define KT_OP_B_S(op, ser) int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_B);
#define KT_OP_BB(op, ser, enet) int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_BB);
#define KT_OP_BBB(op, ser, enet) int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_BBB);
#define KT_OP_BBB_S(op, ser) int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_BBB);
#define KT_OP_W(op, ser, enet) int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_W);
#define KT_OP_W_E(op, ser, enet, fixed) int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_W);
#define KT_OP_WW(op, ser, enet) int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_WW);
#define KT_OP_WS(op, ser, enet) int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_WS);
#define KT_OP_WP(op, ser, enet, len) int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_WP);
#define KT_OP_P(op, ser, enet, len) int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_P);
#define KT_OP_P_E(op, ser, enet, len, fixed) int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_P);
#define KT_OP_P_S(op, ser, len) int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_P);
#define KT_OP_PRE_B(op, ser, enet) int ser(KT_STD_PARAMS, std::uint8_t e1, std::uint16_t tag);
#include "wire/Catalogue.def"

int NetReadInstanceRefFbkInfo(KT_STD_PARAMS, std::uint16_t instance, std::uint16_t tag);
int WPLReadPeriphNetworkText(HWND wnd, UserValue user, std::uint8_t station, std::uint16_t port,
                             std::uint8_t v1, std::uint8_t v2, std::uint8_t v3, std::uint8_t v4,
                             std::uint8_t v5, std::uint16_t tag);
int NetWriteFileDataValue(KT_STD_PARAMS, std::uint16_t tag, std::uint16_t parm, std::uint8_t size,
                          const std::uint8_t* bytes, std::uint8_t x1, std::uint8_t x2);
int WPLRequestRemoteID(HWND wnd, UserValue user, std::uint8_t station, const std::uint8_t* devRoute,
                       const std::uint8_t* commAddr, std::uint16_t tag);
int DF1SendCIPMsg(HWND wnd, UserValue user, std::uint32_t zero, std::uint8_t station,
                  std::uint16_t tag, std::uint16_t v1, std::uint8_t b1, std::uint16_t v2,
                  std::uint8_t b2, std::uint8_t length, const std::uint8_t* data);

// Direct calls, addressed by node number (255 = the device on the local port).
int Who(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag);
int ReadAdapterNumParms(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag);
int ReadAdapterPortNum(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag);
int ReadAdapterParmFull(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                        std::uint16_t parm);
int ReadAdapterParmValue(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                         std::uint16_t parm);
int ReadAdapterPortParmValue(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                             std::uint16_t parm);
int WriteAdapterParmValue(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                          std::uint16_t parm, std::uint16_t value);
int WriteAdapterPortParmValue(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                              std::uint16_t parm, std::uint16_t value);
int ReadAdapterNumMicros(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag);
int ReadAdapterMicroFRN(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                        std::uint8_t micro);
int ReadMicroFirmwareVersion(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                             std::uint8_t micro);
int ReadTamlinkStatus(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag);

// Peripheral network reads (the caller passes 0, 1, 0, 1, 1 for v1 to v5).
#define KT_PERIPH_NET(fn)                                                                       \
    int fn(HWND wnd, UserValue user, std::uint8_t station, std::uint16_t port, std::uint8_t v1, \
           std::uint8_t v2, std::uint8_t v3, std::uint8_t v4, std::uint8_t v5, std::uint16_t tag);
KT_PERIPH_NET(WPLReadPeriphNetworkInstances)
KT_PERIPH_NET(WPLReadPeriphNetworkAddrSize)
KT_PERIPH_NET(WPLReadPeriphNetworkMin)
KT_PERIPH_NET(WPLReadPeriphNetworkMax)
KT_PERIPH_NET(WPLReadPeriphNetworkDescriptor)
KT_PERIPH_NET(WPLReadPeriphNetworkAddress)
#undef KT_PERIPH_NET
int WPLReadParmDescriptor(HWND wnd, UserValue user, std::uint8_t station, std::uint8_t port,
                          std::uint16_t tag, std::uint16_t parm);

// The link under the library. Without a factory the library opens its DF1
// link on the serial device the port name stands for ("COM3:" is the profile
// value "Serial Ports"/"COM3", else /dev/ttyS2; see vexlink/SerialPort.h);
// tests may put another transport in its place.
using TransportFactory = std::function<std::unique_ptr<kt::wire::Transport>(
    const std::string& portName, std::uint32_t baud)>;
void SetTransportFactory(TransportFactory factory);  // empty restores the default
// Replaces the library's own DF1 link for every open (empty: the DF1 link).
void SetDefaultTransportFactory(TransportFactory factory);
kt::wire::Engine* ActiveEngine();  // null while closed (for tests)

}  // namespace vexlink

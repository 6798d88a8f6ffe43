// Parameter lists shared by the generated functions of the two libraries and
// the dispatcher (see wire/Catalogue.def).
#pragma once

#include <cstdint>

#include "platform/Types.h"
#include "wire/Record.h"

// The standard list of a serial request and of a dispatcher operation.
#define KT_STD_PARAMS                                                                         \
    HWND wnd, ::kt::wire::UserValue user, std::uint8_t station, const std::uint8_t *devRoute, \
        const std::uint8_t *nodeRoute, const std::uint8_t *commAddr, int linkKind
#define KT_STD_ARGS wnd, user, station, devRoute, nodeRoute, commAddr, linkKind

// The reduced list of an Ethernet request.
#define KT_ENET_PARAMS                                                                      \
    std::uint32_t wnd, ::kt::wire::UserValue user, std::uint8_t station, std::uint8_t port, \
        int linkKind
#define KT_ENET_ARGS(port) wnd, user, station, port, linkKind

#define KT_X_N
#define KT_X_N_ARGS
#define KT_X_B , std::uint8_t e1
#define KT_X_B_ARGS , e1
#define KT_X_BB , std::uint8_t e1, std::uint8_t e2
#define KT_X_BB_ARGS , e1, e2
#define KT_X_BBB , std::uint8_t e1, std::uint8_t e2, std::uint8_t e3
#define KT_X_BBB_ARGS , e1, e2, e3
#define KT_X_W , std::uint16_t e1
#define KT_X_W_ARGS , e1
#define KT_X_WW , std::uint16_t e1, std::uint16_t e2
#define KT_X_WW_ARGS , e1, e2
#define KT_X_WS , std::uint16_t e1, std::uint8_t e2, const std::uint8_t *e3
#define KT_X_WS_ARGS , e1, e2, e3
#define KT_X_WP , std::uint16_t e1, const std::uint8_t *e2
#define KT_X_WP_ARGS , e1, e2
#define KT_X_P , const std::uint8_t* e1
#define KT_X_P_ARGS , e1

#include "frame/FrameModel.h"

namespace kt::frame {
namespace {
unsigned g_lastInterfaceCode = 0;
}

unsigned LastInterfaceCode() {
    return g_lastInterfaceCode;
}

void SetLastInterfaceCode(unsigned code) {
    g_lastInterfaceCode = code;
}

}  // namespace kt::frame

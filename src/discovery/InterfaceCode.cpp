#include "discovery/InterfaceCode.h"

unsigned g_nIfCode = 0;
unsigned g_nIfClass = 0;

namespace kt::discovery {

unsigned InterfaceClassOf(unsigned code) {
    switch (code) {
        case 139:
        case 143:
        case 150:
        case 151:
            return 139;
        default:
            return code;
    }
}

void RecordInterfaceCode(unsigned code) {
    g_nIfCode = code;
    g_nIfClass = InterfaceClassOf(code);
}

}  // namespace kt::discovery

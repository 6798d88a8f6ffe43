// The interface code of the last identity answer and its class. Readers
// elsewhere test the class for 108, 127, 135 or 139 (139 = the newer
// peripheral interface, whatever its variant) and the raw code for 150 and
// 151 (the multi-drive variant).
#pragma once

#include <cstdint>

extern unsigned g_nIfCode;
extern unsigned g_nIfClass;

namespace kt::discovery {

// 139 for the codes of the newer interface (139, 143, 150, 151), the code
// itself otherwise.
unsigned InterfaceClassOf(unsigned code);
// Records a code and its class in both globals (and where the status bar
// reads the last code).
void RecordInterfaceCode(unsigned code);

}  // namespace kt::discovery

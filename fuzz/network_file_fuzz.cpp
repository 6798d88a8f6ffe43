// Feeds arbitrary bytes to the network file reader. A network read must be
// one the writer can give back unchanged: every row names a listed node once,
// the name fits a line, and reading the writer's bytes gives the same network.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "discovery/NetworkFile.h"
#include "model/AVFile.h"

using namespace kt::discovery;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    CAVFile file;
    file.OpenMemory(bytes);
    long version = 0;
    ReadNetworkHeader(file, version);

    NetworkList network;
    network.name = "untouched";
    const std::uint8_t code = ReadNetwork(bytes, network);
    if (code != kNetworkFileLoaded) {
        if (network.name != "untouched" || !network.rows.empty() || code > kNetworkFileInvalid)
            std::abort();
        return 0;
    }
    if (network.name.size() > kMaxNetworkNameLength || network.rows.size() > kNodeTableSize)
        std::abort();
    std::set<int> seen;
    for (const int index : network.rows) {
        if (index < 0 || index >= static_cast<int>(kNodeTableSize) || !seen.insert(index).second)
            std::abort();
        if (network.table[static_cast<std::size_t>(index)].node != index + 1)
            std::abort();
    }
    for (std::size_t i = 0; i < kNodeTableSize; ++i)
        if (network.table[i].node != 0 && !seen.count(static_cast<int>(i)))
            std::abort();

    NetworkList again;
    if (ReadNetwork(NetworkFileBytes(network), again) != kNetworkFileLoaded)
        std::abort();
    if (again.name != network.name || again.rows != network.rows || again.table != network.table)
        std::abort();
    return 0;
}

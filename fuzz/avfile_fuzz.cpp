// Feeds arbitrary bytes to the line reader and the key readers, as a text
// file of any format would reach them. Nothing may read past the input, and
// every line and value must respect the size it was read with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/AVFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the line size, so that short and long limits are tried.
    const std::size_t lineSize = size ? data[0] % 100 : 80;
    CAVFile lines;
    lines.OpenMemory(data, size);
    std::string line;
    std::uint32_t read = 0;
    while (lines.ReadLine(line, lineSize)) {
        if (line.size() + 1 > lineSize)
            std::abort();
        ++read;
    }
    if (lines.GetLineCount() != read)
        std::abort();

    CAVFile keys;
    keys.OpenMemory(data, size);
    std::string value;
    const char* names[] = {"Name", "Version", "Parameters", ""};
    for (int i = 0; i < 64; ++i) {
        const int found = (i % 2) ? keys.GetKeyValue(value, 17, names[i % 4])
                                  : keys.GetKeyValue(value, 17, names[i % 3], names[(i + 1) % 3]);
        if (value.size() > 16 || (found == 0 && !value.empty()))
            std::abort();
        if (keys.GetLineCount() > size)
            break;
    }

    std::string name(reinterpret_cast<const char*>(data), size);
    StripFileNameChars(name);
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u >= 128 || std::string("\"/:<>\\|").find(c) != std::string::npos)
            std::abort();
    }
    return 0;
}

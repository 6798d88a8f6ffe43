#include "app/AddressFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kt::app {
namespace {

constexpr std::size_t kKeyLength = 13;  // "IP_ADDRESS = "
constexpr std::size_t kMaxLine = 100;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool ParseAddressLine(const std::string& line, std::uint32_t& address) {
    if (line.size() < kKeyLength)
        return false;
    std::size_t b = kKeyLength;
    std::size_t e = line.size();
    while (b < e && isBlank(line[b]))
        ++b;
    while (e > b && isBlank(line[e - 1]))
        --e;
    std::uint32_t value = 0;
    int octets = 0;
    std::size_t i = b;
    while (octets < 4) {
        std::size_t digits = 0;
        unsigned octet = 0;
        while (i < e && line[i] >= '0' && line[i] <= '9' && digits < 4) {
            octet = octet * 10 + static_cast<unsigned>(line[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || octet > 255)
            return false;
        value = (value << 8) | octet;
        ++octets;
        if (octets < 4) {
            if (i >= e || line[i] != '.')
                return false;
            ++i;
        }
    }
    if (i != e)
        return false;
    address = value;
    return true;
}

AddressFileResult ReadAddressFile(const std::string& path) {
    AddressFileResult r;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        r.status = AddressFileResult::kOpenFailed;
        r.systemError = std::strerror(errno);
        if (r.systemError.size() > 255)
            r.systemError.resize(255);
        return r;
    }
    std::string line;
    int c;
    while (line.size() < kMaxLine && (c = std::fgetc(f.get())) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (std::ferror(f.get())) {
        // Opened but unreadable (a directory, for one).
        r.status = AddressFileResult::kOpenFailed;
        r.systemError = std::strerror(errno);
        return r;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    r.status = ParseAddressLine(line, r.address) ? AddressFileResult::kAddress
                                                 : AddressFileResult::kInvalid;
    return r;
}

}  // namespace kt::app

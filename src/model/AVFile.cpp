#include "model/AVFile.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/Strings.h"

namespace {

constexpr std::uint32_t kFileOpenErrorText =
    IDS_COULD_NOT_OPEN_FILE;  // "Could not open file.\nFile Error: %s"
constexpr std::uint32_t kFileCreateErrorText =
    IDS_COULD_NOT_CREATE_FILE;  // "Could not create file."

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `text` from `pos` starts with `key`, ignoring case.
bool startsWithKey(const std::string& text, std::size_t pos, const char* key) {
    const std::size_t n = std::strlen(key);
    if (text.size() - pos < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (lower(text[pos + i]) != lower(key[i]))
            return false;
    return true;
}

}  // namespace

bool CAVFile::ReadLine(std::string& line, std::size_t size) {
    line.clear();
    char c;
    if (Read(&c, 1) != 1)
        return false;
    for (;;) {
        if (c == '\n')
            return false;
        if (c == '\r') {
            if (Read(&c, 1) != 1 || c != '\n')
                return false;
            break;
        }
        if (line.size() + 1 >= size)
            return false;  // no room left beside the terminator
        line.push_back(c);
        if (Read(&c, 1) != 1)
            break;  // the end of the file ends the line
    }
    ++m_nLineCount;
    return true;
}

void CAVFile::SkipBlanks(const char*& p) {
    while (p && isBlank(*p))
        ++p;
}

void CAVFile::SkipBlanks(const std::string& text, std::size_t& pos) {
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
}

int CAVFile::keyValue(std::string& out, std::size_t outSize, const char* firstKey,
                      const char* secondKey) {
    out.clear();
    std::string line;
    for (;;) {
        if (!ReadLine(line, kKeyLineSize))
            return 0;
        std::size_t pos = 0;
        SkipBlanks(line, pos);
        if (pos < line.size() && line[pos] == '[')
            return 0;
        if (pos == line.size() || line[pos] == ';')
            continue;
        const char* key = nullptr;
        int result = 0;
        if (firstKey && startsWithKey(line, pos, firstKey)) {
            key = firstKey;
            result = 3;
        } else if (secondKey && startsWithKey(line, pos, secondKey)) {
            key = secondKey;
            result = 2;
        } else {
            return 0;
        }
        pos += std::strlen(key);
        SkipBlanks(line, pos);
        if (pos == line.size() || line[pos] != '=')
            continue;  // a longer key that merely starts with this one
        ++pos;
        SkipBlanks(line, pos);
        if (pos == line.size())
            return 0;
        const std::size_t room = outSize > 0 ? outSize - 1 : 0;
        out = line.substr(pos, room);
        return result;
    }
}

int CAVFile::GetKeyValue(std::string& out, std::size_t outSize, const char* key) {
    return keyValue(out, outSize, key, nullptr) ? 1 : 0;
}

int CAVFile::GetKeyValue(std::string& out, std::size_t outSize, const char* firstKey,
                         const char* secondKey) {
    return keyValue(out, outSize, firstKey, secondKey);
}

void CAVFile::StrCopy(std::string& destination, const char* source) {
    destination = source ? source : "";
}

// ---------------------------------------------------------------------------

void StrCopyN(const char* source, std::string& destination, std::size_t n) {
    destination.clear();
    if (!source)
        return;
    destination.assign(source, strnlen(source, n));
}

void StrCopy(const char* source, std::string& destination) {
    destination = source ? source : "";
}

void StrCopyTo(std::string& destination, const char* source) {
    destination = source ? source : "";
}

void StrCopyMax(std::string& destination, const char* source, std::size_t max) {
    StrCopyN(source, destination, max);
}

void StrCopyUpTo(const char* source, std::string& destination, int n) {
    destination.clear();
    if (!source || n < 0)
        return;
    StrCopyN(source, destination, static_cast<std::size_t>(n) + 1);
}

void StripFileNameChars(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c >= 128)
            continue;
        if (std::strchr("\"/:<>\\|", ch))
            continue;
        out.push_back(ch);
    }
    text.swap(out);
}

void GetFileErrorText(const CFileException& error, std::string& text) {
    std::string message;
    if (!error.GetErrorMessage(message)) {
        text = kt::platform::LoadString(kFileCreateErrorText);
        return;
    }
    // The message goes in as it is: it is not used as a format.
    text = kt::platform::LoadString(kFileOpenErrorText);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, message);
    else
        text += message;
}

void AssignTrimRight(const std::string& source, std::string& text) {
    std::size_t end = source.size();
    while (end > 0 && isBlank(source[end - 1]))
        --end;
    text = source.substr(0, end);
}

bool FileExists(const std::string& path) {
    if (path.empty())
        return false;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

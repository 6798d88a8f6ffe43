// The program's resource library: a file of language texts that replaces the
// program's own string table when it carries the program's data version as
// string 40273.
//
// The file is JSON: {"strings": {"40273": "40205", "207": "...", ...}}; keys
// are decimal string ids, values the texts. Other members are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kt::app {

class ResourceLibrary {
  public:
    // Null when the file does not exist or is not a resource library.
    static std::unique_ptr<ResourceLibrary> Load(const std::string& path);

    // The text of an id cut to bufferSize - 1 characters, as a fixed buffer
    // would hold it; false when the library has no such text or it is empty.
    bool ReadString(std::uint32_t id, std::string& text, std::size_t bufferSize) const;

    const std::map<std::uint32_t, std::string>& Strings() const { return m_strings; }
    const std::string& Path() const { return m_path; }

  private:
    std::map<std::uint32_t, std::string> m_strings;
    std::string m_path;
};

// The file name looked for beside the executable and in the data folder.
extern const char* const kResourceLibraryName;

// The resource library file the program loads: beside the executable, else in
// the program's data folder; empty when neither exists.
std::string FindResourceLibrary();

}  // namespace kt::app

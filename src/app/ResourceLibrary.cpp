#include "app/ResourceLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include "app/AppFolders.h"

namespace kt::app {

const char* const kResourceLibraryName = "KTResource.json";

std::unique_ptr<ResourceLibrary> ResourceLibrary::Load(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    const nlohmann::json doc =
        nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return nullptr;
    auto strings = doc.find("strings");
    if (strings == doc.end() || !strings->is_object())
        return nullptr;
    auto lib = std::unique_ptr<ResourceLibrary>(new ResourceLibrary);
    lib->m_path = path;
    for (auto it = strings->begin(); it != strings->end(); ++it) {
        if (!it.value().is_string())
            continue;
        const std::string& key = it.key();
        if (key.empty() || key.size() > 10 ||
            key.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const unsigned long long id = std::stoull(key);
        if (id > 0xFFFFFFFFull)
            continue;
        lib->m_strings[static_cast<std::uint32_t>(id)] = it.value().get<std::string>();
    }
    return lib;
}

bool ResourceLibrary::ReadString(std::uint32_t id, std::string& text,
                                 std::size_t bufferSize) const {
    auto it = m_strings.find(id);
    if (it == m_strings.end() || it->second.empty() || bufferSize < 2)
        return false;
    text = it->second.substr(0, bufferSize - 1);
    return true;
}

std::string FindResourceLibrary() {
    for (const std::string& folder : {ExecutableFolder(), ProgramDataFolder()}) {
        if (folder.empty())
            continue;
        const std::string path = folder + "/" + kResourceLibraryName;
        if (QFileInfo(QString::fromStdString(path)).isFile())
            return path;
    }
    return {};
}

}  // namespace kt::app

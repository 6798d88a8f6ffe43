// Services of the application that the data model asks for: the common
// folders of the maker's products and the user's language. The application
// installs them at start; without them the folders are not found and the
// language comes from the system locale.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kt::model {

// Selectors as the application's common-path service takes them: 1 the help
// folder, 2 the control folder (created when missing), 3 the control folder
// (fails quietly when missing).
constexpr std::uint16_t kPathHelpFolder = 1;
constexpr std::uint16_t kPathControlFolder = 2;
constexpr std::uint16_t kPathControlFolderQuiet = 3;

using CommonPathProvider = std::function<bool(std::string& path, std::uint16_t selector)>;
void SetCommonPathProvider(CommonPathProvider provider);
// The folder for a selector, with its trailing separator; false (and the
// path as far as it is known) when there is none.
bool GetCommonPath(std::string& path, std::uint16_t selector);

// The user's default language identifier (a primary language in the low 10
// bits and a sub-language above, as the platform numbers them: English 0x0409).
using LanguageProvider = std::function<std::uint16_t()>;
void SetUserLanguageProvider(LanguageProvider provider);
std::uint16_t UserDefaultLanguageId();

}  // namespace kt::model

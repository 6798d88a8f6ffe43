// The program's profile (sections and keys) and the common key shared by the
// maker's products. Both are INI files under the user's XDG config folder; the
// common key also falls back to a machine-wide file.
#pragma once

#include <string>

namespace kt::platform {

int GetProfileInt(const std::string& section, const std::string& key, int defaultValue);
bool WriteProfileInt(const std::string& section, const std::string& key, int value);
std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue = {});
bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value);

// Common key values such as "Help Path": the user's value first, then the
// machine's. Writes go to the user's file.
std::string GetCommonKeyValue(const std::string& name, const std::string& defaultValue = {});
bool WriteCommonKeyValue(const std::string& name, const std::string& value);

// Path of the user's profile file (for messages and tests).
std::string ProfileFilePath();

// Forgets cached settings objects so that a changed XDG_CONFIG_HOME takes effect.
void ResetProfileForTests();

}  // namespace kt::platform

// The folders the program finds its files in.
#pragma once

#include <string>

namespace kt::app {

// The folder of the running executable (empty without an application object).
std::string ExecutableFolder();

// The program's data folder: the folder named by the environment variable
// KT_DATA_DIR when set, else the installed data folder (the install prefix's
// share folder) when it exists, else the folder of the executable. This is where the common
// files of the maker's products are looked for by default.
std::string ProgramDataFolder();

// The folder for files the program creates for the user (network lists and
// control configurations when the data folder is not writable).
std::string UserDataFolder();

// ProgramDataFolder when it can be written to, else UserDataFolder.
std::string WritableDataFolder();

}  // namespace kt::app

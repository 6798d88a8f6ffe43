// Command, pane and window numbers of the main window.
#pragma once

#include "platform/Types.h"

namespace kt::frame {

// Frame windows.
constexpr UINT kToolbarId = 59392;
constexpr UINT kStatusBarId = 59393;
constexpr UINT kFirstPaneId = 59648;

// Status bar panes.
constexpr UINT kMessagePane = 0;
constexpr UINT kLockPane = 61234;
constexpr UINT kConnectionPane = 328;

// Commands.
constexpr UINT ID_MONITOR = 32774;
constexpr UINT ID_NEW_CUSTOM_VIEW = 32775;
constexpr UINT ID_OPEN_CUSTOM_VIEW = 32776;
constexpr UINT ID_SAVE_CUSTOM_VIEW = 32777;
constexpr UINT ID_DEVICE_PROPERTIES = 32784;
constexpr UINT ID_CONFIGURE_COMM = 32787;
constexpr UINT ID_SELECT_ALL = 32800;
constexpr UINT ID_CONNECT_SERIAL = 32803;
constexpr UINT ID_NVS = 32806;
constexpr UINT ID_GOTO = 32807;
constexpr UINT ID_ADJUST_COLUMNS = 32810;
constexpr UINT ID_LINKING = 32813;
constexpr UINT ID_DELETE_CUSTOM_VIEW = 32814;
constexpr UINT ID_COMPARE = 32816;
constexpr UINT ID_CONTROL_BAR = 32855;
constexpr UINT ID_CONNECT_SERIAL_NETWORK = 32961;
constexpr UINT ID_DOWNLOAD = 32962;
constexpr UINT ID_DOWNLOAD_BLOCK = 32963;
constexpr UINT ID_UPLOAD = 32964;
constexpr UINT ID_UPLOAD_BLOCK = 32965;
constexpr UINT ID_CONNECT_ETHERNET = 32969;
constexpr UINT ID_ERROR_CHECK_DOWNLOAD = 32972;
constexpr UINT ID_UPLOAD_DOWNLOAD_ALL = 32973;
constexpr UINT ID_LOCK = 32976;
constexpr UINT ID_FILE_PRINT = 57607;
constexpr UINT ID_FILE_PRINT_PREVIEW = 57609;
constexpr UINT ID_FILE_PRINT_SETUP = 57606;
constexpr UINT ID_PRINT_TO_FILE = 32818;
constexpr UINT ID_EDIT_COPY = 57634;
constexpr UINT ID_EDIT_CUT = 57635;
constexpr UINT ID_EDIT_PASTE = 57637;
constexpr UINT ID_APP_ABOUT = 57664;
constexpr UINT ID_APP_EXIT = 57665;
constexpr UINT ID_HELP_FINDER = 57667;
constexpr UINT ID_CONTEXT_HELP = 57669;
constexpr UINT ID_HELP_TOPICS = 57670;
constexpr UINT ID_HELP_INDEX = 57671;

}  // namespace kt::frame

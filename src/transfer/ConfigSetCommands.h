// The download of one instance of a configuration-set file into a drive: the
// file is read (a damaged one goes no further), every instance is checked
// against the drive, the user picks one, and it goes down as a block
// transfer, or value by value into a drive without block support.
#pragma once

#include <cstdint>
#include <string>

class CDevice;
class QWidget;
class CTransferChain;

namespace kt::transfer {

struct SetDownloadRequest {
    std::string path;
    CDevice* device = nullptr;
    std::uint8_t node = 0;
    std::uint8_t kind = 0;  // tree item kind of the selection
    bool errorCheck = false;
    QWidget* parent = nullptr;
};

// The transfer dialog's result, or IDCANCEL when nothing was sent.
int DownloadSetFile(const SetDownloadRequest& request);

// Uploads one configuration set of the device into a .csf the user names:
// the sets are read, the set is chosen, its blocks are read and written to
// the file. IDOK when the file was written.
int UploadConfigSet(CDevice* device, QWidget* parent);

}  // namespace kt::transfer

// The transfers of configuration sets between a drive and .csf files: the
// upload of one set into a file the user names, the download of one file
// instance into a set the user chooses (as blocks), and the value-by-value
// download of a .csf instance. A damaged file goes no further than its
// reader, and a block download into a running drive is asked first.
#pragma once

#include <cstdint>
#include <string>

class CDevice;
class CConfigInstanceList;
class QWidget;

namespace kt::transfer {

struct SetDownloadRequest {
    std::string path;
    CDevice* device = nullptr;
    std::uint8_t node = 0;
    std::uint8_t kind = 0;  // tree item kind of the selection
    bool errorCheck = false;
    QWidget* parent = nullptr;
};

// One instance of a .csf file: the file is read, the device's family code
// list widens the family check when the device has one, every instance is
// checked and the user picks one; it goes as blocks into a drive with block
// download (unless error-checked: then, as into a drive without, value by
// value). The transfer dialog's result, or IDCANCEL when nothing was sent.
int DownloadSetFile(const SetDownloadRequest& request);

// One instance of a .csf, .ktp or .ktl file into one configuration set of
// the device, as a block transfer: the file, the device's sets, the set to
// write (dialog 397 when the device has more than one), the checks of a
// device set, the instance, the run state, then the blocks. The transfer
// dialog's result, or IDCANCEL when nothing was sent.
int DownloadConfigSet(CDevice* device, QWidget* parent);

// Uploads one configuration set of the device into a .csf the user names:
// the sets are read, the set is chosen (dialog 397, where sets can be
// renamed), its blocks are read and written to the file. IDOK when the file
// was written.
int UploadConfigSet(CDevice* device, QWidget* parent);

// Whether a block download into the device may go ahead. For a device that
// asks for the run-state check, the drive's logic status is read and, while
// the drive runs, the user is asked (No stops). A drive whose run state
// cannot be read on its link is refused with a message.
bool ConfirmBlockDownload(CDevice* device, QWidget* parent);

// Marks the instances whose family the device accepts through its family
// code list (only for a device that has one). False when the list could not
// be read; the failure has been shown.
bool ApplyFamilyCodeList(CConfigInstanceList& list, CDevice& device, QWidget* parent);

}  // namespace kt::transfer

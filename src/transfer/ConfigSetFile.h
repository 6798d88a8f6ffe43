// The configuration-set file (.csf) and the text parameter (.ktp) and links
// (.ktl) files, and the handler that reads and writes them.
//
// A .csf file is a 14-byte header, instance records of 26 bytes each followed
// by the instance's 66-byte blocks, and a CRC-16 of every byte before it:
//
//   header:   u16 version 4, u16 instance count, u16 content kind,
//             connection byte (1: saved over the serial peripheral bus), 7 zeros
//   instance: u16 port, instance number, instance type, brand, family code,
//             configuration code, firmware major, custom code, custom
//             revision, 8 zeros, then the blocks (their count in block 0)
//
// Every u16 is little-endian. The reader checks the length and the CRC before
// it trusts any count, and never reads beyond the file.
//
// Results are 0 or the string id of the message the caller shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/AVFile.h"
#include "model/ParmRecord.h"
#include "res/StringIds.h"
#include "transfer/ConfigInstance.h"
#include "transfer/MicroRevision.h"
#include "transfer/TransferBlock.h"

class CDevice;

namespace kt::compare {
class CompareWizardPages;
}

namespace kt::transfer {

// String ids of the results.
enum FileResult : std::uint32_t {
    kFileOk = 0,
    kApplicationError = IDS_APPLICATION_ERROR,
    kOpenFailed = IDS_FAILED_OPEN_FILE,
    kNoParameters = IDS_NO_PARAMETERS_TO_WRITE,
    kMissingInfo = IDS_FILE_MISSING_INFO,
    kIncorrectData = IDS_FILE_INCORRECT_DATA,
    kTooManyItems = IDS_FILE_TOO_MANY_ITEMS,
    kNoFastDownload = IDS_FILE_NO_FAST_DOWNLOAD,
    kFileCorrupted = IDS_FILE_CORRUPTED,
    kDownloadCancelled = IDS_DOWNLOAD_CANCELLED,
    kNotValidFileType = IDS_NOT_VALID_FILE_TYPE,
    kVersionNotSupported = IDS_FILE_VERSION_NOT_SUPPORTED,
    kCrcNotValid = IDS_FILE_CRC_NOT_VALID,
};

constexpr std::uint32_t kSetFileVersion = 4;
constexpr std::size_t kSetHeaderSize = 14;
constexpr std::size_t kInstanceRecordSize = 26;
constexpr std::size_t kMaxTextDataLines = 4096;
// Versions of text files at which their lines change.
constexpr std::int32_t kVersionSizeColumn = 20101;  // from this version on
constexpr std::int32_t kVersionBrandCode = 30106;   // above this version
constexpr std::int32_t kVersionCustomCode = 10116;  // above this version

// Where a file-to-file compare puts its differences (the compare results
// list implements it).
class CompareRecordSink {
  public:
    virtual ~CompareRecordSink() = default;
    virtual void SetCondensed(bool first, bool second) = 0;
    // A value (attribute 9) or link (attribute 11) that differs or stands on
    // one side only.
    virtual void AddRecord(std::uint8_t cls, std::uint8_t attribute, std::uint16_t number,
                           std::int64_t first, std::int64_t second, bool inSecond,
                           bool onlyInSecond) = 0;
};

// Writes a whole file or nothing: through a temporary file that replaces the
// old one only when every byte was written. False and the system's text
// when it failed; an old file stays as it was.
bool SaveFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                   std::string& error);

}  // namespace kt::transfer

class CConfigSetFile {
  public:
    enum FileState : std::uint32_t { kClosed = 0, kReading = 1, kWriting = 2 };
    // Device kinds of the constructor.
    static constexpr std::uint8_t kPeripheralDevice = 2;
    static constexpr std::uint8_t kProductDevice = 3;
    // BuildInstance: which parameters.
    enum BuildWhich : int { kBuildSelected = 0, kBuildAll = 1, kBuildLinks = 2 };

    // Dialog 423 (instance choice): the chosen index, or -1 when cancelled.
    using InstanceChooser = std::function<int(CConfigInstanceList&)>;

    CConfigSetFile();
    // The compare command's handler.
    explicit CConfigSetFile(std::uint32_t compareKind);
    // Download (content kind 0) and Upload and Save (the kind of content
    // saved): the device is the peripheral at the node's selected port (kind
    // 2) or the node's product (kind 3). The record is the caller's; the text
    // readers fill it and the writer and the builder read it.
    CConfigSetFile(CDevice* device, std::uint8_t node, std::uint8_t deviceKind,
                   MicroRevisionRecord* micros, std::uint16_t contentKind);
    virtual ~CConfigSetFile();
    CConfigSetFile(const CConfigSetFile&) = delete;
    CConfigSetFile& operator=(const CConfigSetFile&) = delete;

    // --- Configuration-set files -------------------------------------------

    // Asks for the file (Save As) and writes one instance. False when nothing
    // was written: no device or blocks, cancelled, or the write failed (then
    // the file error is shown and an old file stays whole).
    bool WriteSetFile(CDevice* device, CTransferBlockList* blocks, const std::string& name,
                      std::uint16_t instance, std::uint8_t connection, std::uint16_t instanceType);
    // The bytes of a one-instance file (the block count of block 0 is set to
    // the blocks there are). Empty without device or blocks.
    std::vector<std::uint8_t> BuildSetFileData(const CDevice& device, CTransferBlockList& blocks,
                                               std::uint16_t instance, std::uint8_t connection,
                                               std::uint16_t instanceType);
    // Reads every instance of a file. `tamlink` says whether the current
    // connection is over the serial peripheral bus (1), not (0), or does not
    // matter (-1); a file saved over it and read otherwise shows a note.
    std::uint32_t ReadSetFile(const std::string& path, CConfigInstanceList& list, int tamlink);
    // The same over bytes already in memory; `fileName` becomes the list's title.
    std::uint32_t ReadSetData(const std::uint8_t* data, std::size_t size,
                              const std::string& fileName, CConfigInstanceList& list, int tamlink);
    // Open dialog, then the reader the extension names.
    std::uint32_t OpenConfigFile(CConfigInstanceList& list, int tamlink);

    // The running CRC.
    void UpdateCrc(std::uint8_t byte);
    void UpdateCrc16(std::uint16_t value);
    void UpdateCrc(const void* data, std::size_t size);
    std::uint16_t GetCrc() const { return m_nCrc; }

    // The path without folder and extension; the path without folder.
    static std::string GetFileTitle(const std::string& path);
    static std::string GetFileName(const std::string& path);
    // The default name of a saved set: the name without the characters a
    // file name cannot hold, and ".csf"; "ConfigSet.csf" when nothing is left.
    static std::string DefaultSetFileName(const std::string& name);

    // --- Text parameter and links files ------------------------------------

    // Reads a .ktp or .ktl file into an element list (identity, micros into
    // the record, one element per data line).
    std::uint32_t ReadParmFile(const std::string& path, CBlockElementList& list);
    std::uint32_t ReadParmData(const std::uint8_t* data, std::size_t size, CBlockElementList& list);
    // Reads a .ktp or .ktl file into one instance of blocks: a values file
    // needs attribute 9, a links file attribute 11.
    std::uint32_t ReadParmFileToInstance(const std::string& path, CConfigInstanceList& list,
                                         std::uint8_t cls, std::uint8_t attribute);
    std::uint32_t ReadParmDataToInstance(const std::uint8_t* data, std::size_t size,
                                         CConfigInstanceList& list, std::uint8_t cls,
                                         std::uint8_t attribute);
    // The number of the line the last text read stopped at (its error line).
    std::uint32_t GetLineNumber() const { return m_nLineNumber; }

    // --- Blocks from a device ----------------------------------------------

    // The parameters Upload and Save collected (records not owned).
    CParmArray& GetParmList() { return m_ParmList; }
    // Builds the blocks of one instance from the device: kBuildSelected the
    // collected parameters, kBuildAll every stored value, kBuildLinks every
    // link. False without device or parameters, or for a missing record.
    bool BuildInstance(int which, CTransferBlockList& blocks, const std::string& name);

    // --- Instances ----------------------------------------------------------

    void SetInstanceChooser(InstanceChooser chooser) { m_chooseInstance = std::move(chooser); }
    // With 2 or more instances the chooser picks one (false when cancelled or
    // there is no chooser); otherwise the first selected. Then it is decoded.
    bool ChooseAndDecodeInstance(CConfigInstanceList& list, CBlockElementList& target,
                                 int& countInIndexOut);
    // Whether two instances may be compared; the text says why not.
    bool CheckCompatible(const CTransferBlockList* first, const CTransferBlockList* second,
                         bool showMessage, std::string& text);
    // The two differing values of the last failed compatibility test.
    std::uint32_t GetMismatchValue(int side) const { return side ? m_nMismatch2 : m_nMismatch1; }
    // Decodes blocks 2 and later of both and reports every difference.
    bool DecodeInstancePair(const CTransferBlockList* first, const CTransferBlockList* second,
                            std::string& text, kt::transfer::CompareRecordSink& records);

    // The compare of two file instances, page by page (compare/CompareWizard.h):
    // IDOK when the results page was closed, IDCANCEL when the wizard was.
    int CompareInstances(kt::compare::CompareWizardPages& pages);

    std::uint32_t GetFileState() const { return m_nFileState; }
    CDevice* GetDevice() const { return m_pDevice; }
    std::uint16_t GetContentKind() const { return m_nContentKind; }
    const MicroRevisionRecord& GetMicros() const { return *m_pMicros; }

  private:
    // Marks the file open for the length of one read or write.
    class FileStateGuard {
      public:
        FileStateGuard(std::uint32_t& state, std::uint32_t open) : m_state(state) {
            m_state = open;
        }
        ~FileStateGuard() { m_state = kClosed; }
        FileStateGuard(const FileStateGuard&) = delete;
        FileStateGuard& operator=(const FileStateGuard&) = delete;

      private:
        std::uint32_t& m_state;
    };
    struct TextIdentity;
    struct TextReader;
    std::uint32_t readText(const std::uint8_t* data, std::size_t size, TextReader& reader);
    std::uint32_t readIdentity(std::uint8_t sectionKind, std::int32_t version,
                               TextIdentity& identity);
    std::uint32_t readDataLine(const std::string& line, bool sizeColumn, bool links,
                               std::uint16_t& number, std::uint8_t& size, std::int64_t& value);
    bool readSectionHeader(std::uint8_t& kind, std::int32_t& version);
    bool atEndOfText() const;
    std::uint32_t loadFile(const std::string& path, std::vector<std::uint8_t>& bytes);
    std::uint16_t firmwareMajorOf(const CDevice& device) const;

    CParmArray m_ParmList{1};
    std::uint32_t m_nFileState = kClosed;
    std::unique_ptr<CAVFile> m_pFile;
    std::vector<std::uint8_t> m_Text;  // the text file being read
    std::uint32_t m_nCompareKind = 0;
    CDevice* m_pDevice = nullptr;
    std::uint8_t m_nNode = 0;
    std::uint8_t m_nDeviceKind = 0;
    MicroRevisionRecord m_OwnMicros;
    MicroRevisionRecord* m_pMicros = &m_OwnMicros;
    std::uint16_t m_nCrc = 0;
    std::uint16_t m_nContentKind = 0;
    std::uint32_t m_nLineNumber = 0;
    InstanceChooser m_chooseInstance;
    std::uint32_t m_nMismatch1 = 0;
    std::uint32_t m_nMismatch2 = 0;
};

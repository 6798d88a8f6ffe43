/*
 * Turns one device's parameter values or links into a set file and turns such files back into
 * lists of instances. For writing, BuildInstance fills the blocks and WriteSetFile asks for a
 * path, lays out the bytes and saves them. For reading, OpenConfigFile picks a reader by
 * extension, and ReadSetData checks the CRC before it uses a count. ChooseAndDecodeInstance,
 * CheckCompatible and DecodeInstancePair then work on loaded instances. Writing and reading share
 * the running CRC in m_nCrc, so it is zeroed around each use, and m_nFileState has to be kClosed
 * before either starts.
 */
#include "transfer/ConfigSetFile.h"

#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "model/Device.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "wire/Crc16.h"

using kt::platform::KtMessageBox;
using kt::platform::LoadString;
using namespace kt::transfer;

namespace {

constexpr std::uint32_t kSetExtension = IDS_CONFIG_SET_EXTENSION;  // "csf"
constexpr std::uint32_t kOpenFilter = IDS_TRANSFER_FILE_FILTER;    // .csf, .ktp, .ktl and all files
constexpr std::uint32_t kSaveFilter = IDS_CONFIG_SET_FILTER;       // .csf only
constexpr std::uint32_t kTamlinkNote =
    IDS_FILE_SAVED_OVER_TAMLINK;  // saved over the serial peripheral bus
constexpr std::uint32_t kParmExtension = IDS_PARM_FILE_EXTENSION;    // "ktp"
constexpr std::uint32_t kLinksExtension = IDS_LINKS_FILE_EXTENSION;  // "ktl"
// No file the program reads is anywhere near this size.
constexpr std::uintmax_t kMaxFileSize = 64u << 20;

// Words are stored low byte first: the bytes 34 12 (hex) give 0x1234. Two readable bytes at p are
// the caller's duty.
std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The sizes are compared first because this form of std::equal would otherwise run past the end of
// a shorter b. The casts are needed since tolower is undefined for negative char values.
bool equalNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Bytes of a file being written, each through the running CRC.
class SetWriter {
  public:
    // The CRC lives in the file object, not here, so the owner must zero it before the first byte
    // goes out.
    explicit SetWriter(CConfigSetFile& file) : m_file(file) {}
    void Byte(std::uint8_t b) {
        m_bytes.push_back(b);
        m_file.UpdateCrc(b);
    }
    // Low byte first, the order get16 reads back. Going through Byte keeps the CRC in step with
    // the stored bytes.
    void Word(std::uint16_t w) {
        Byte(static_cast<std::uint8_t>(w & 0xFF));
        Byte(static_cast<std::uint8_t>(w >> 8));
    }
    void Zeros(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            Byte(0);
    }
    void Bytes(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            Byte(p[i]);
    }
    // The CRC itself does not pass through the CRC.
    std::vector<std::uint8_t> Finish() {
        // Read before the two bytes are appended and stored low byte first, as ReadSetData expects
        // at the end of the file. The buffer is moved out, so the writer is spent after this call.
        const std::uint16_t crc = m_file.GetCrc();
        m_bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        m_bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
        return std::move(m_bytes);
    }

  private:
    CConfigSetFile& m_file;
    std::vector<std::uint8_t> m_bytes;
};

// Reads of a file in memory that never pass its end.
class SetReader {
  public:
    SetReader(const std::uint8_t* data, std::size_t end) : m_data(data), m_end(end) {}
    // Written as a subtraction so that a huge n cannot overflow, which holds as long as m_pos has
    // not passed m_end. Word, Byte, Skip and Take do no check of their own: the caller must first
    // make sure of the bytes with Has or Left.
    bool Has(std::size_t n) const { return n <= m_end - m_pos; }
    std::size_t Left() const { return m_end - m_pos; }
    std::uint16_t Word() {
        const std::uint16_t w = get16(m_data + m_pos);
        m_pos += 2;
        return w;
    }
    std::uint8_t Byte() { return m_data[m_pos++]; }
    void Skip(std::size_t n) { m_pos += n; }
    // Gives a pointer into the caller's buffer, not a copy, so it is valid only as long as that
    // buffer.
    const std::uint8_t* Take(std::size_t n) {
        const std::uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    bool AtEnd() const { return m_pos == m_end; }

  private:
    const std::uint8_t* m_data;
    std::size_t m_end;
    std::size_t m_pos = 0;
};

}  // namespace

namespace kt::transfer {

// Writes through QSaveFile, which puts the data in a temporary file and replaces the target only
// at commit. A failure on the way therefore leaves an existing file at the path as it was. On
// false, `error` holds the text to show.
bool SaveFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                   std::string& error) {
    QSaveFile file(QString::fromStdString(path));
    // Unbuffered: a buffered write that the disk takes only in part can still
    // be committed as if it were whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = file.errorString().toStdString();
        return false;
    }
    const char* p = reinterpret_cast<const char*>(bytes.data());
    auto left = static_cast<qint64>(bytes.size());
    while (left > 0) {
        // Cleared so that a code left by some earlier call is not taken for the reason of this
        // write's failure.
        errno = 0;
        const qint64 n = file.write(p, left);
        // Zero counts as failure too, otherwise a disk that accepts nothing would keep the loop
        // running forever. A partial write is no error: the pointer moves on and the rest is tried
        // again.
        if (n <= 0) {
            error = errno ? std::strerror(errno) : file.errorString().toStdString();
            file.cancelWriting();
            return false;
        }
        p += n;
        left -= n;
    }
    if (!file.commit()) {
        error = file.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace kt::transfer

// ---------------------------------------------------------------------------

CConfigSetFile::CConfigSetFile() = default;

CConfigSetFile::CConfigSetFile(std::uint32_t compareKind) : m_nCompareKind(compareKind) {}

// Without a revision record from the caller the object points at its own m_OwnMicros, so the
// firmware lookups below need no null test.
CConfigSetFile::CConfigSetFile(CDevice* device, std::uint8_t node, std::uint8_t deviceKind,
                               MicroRevisionRecord* micros, std::uint16_t contentKind)
    : m_pDevice(device),
      m_nNode(node),
      m_nDeviceKind(deviceKind),
      m_pMicros(micros ? micros : &m_OwnMicros),
      m_nContentKind(contentKind) {}

CConfigSetFile::~CConfigSetFile() = default;

void CConfigSetFile::UpdateCrc(std::uint8_t byte) {
    m_nCrc = kt::wire::Crc16Update(m_nCrc, byte);
}

// Low byte first, so a word gives the same CRC here as its two bytes do in the file.
void CConfigSetFile::UpdateCrc16(std::uint16_t value) {
    UpdateCrc(static_cast<std::uint8_t>(value & 0xFF));
    UpdateCrc(static_cast<std::uint8_t>(value >> 8));
}

// Continues from the current m_nCrc instead of starting anew; the caller zeroes it for a fresh
// sum.
void CConfigSetFile::UpdateCrc(const void* data, std::size_t size) {
    m_nCrc = kt::wire::Crc16(static_cast<const std::uint8_t*>(data), size, m_nCrc);
}

// Accepts both kinds of slash. A path that ends in one gives an empty name.
std::string CConfigSetFile::GetFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot of the name alone, so dots in folder names do not count: "a.b/c.d.csf"
// gives "c.d".
std::string CConfigSetFile::GetFileTitle(const std::string& path) {
    std::string name = GetFileName(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// Trimming follows the stripping because removed characters can leave blanks at the ends. For "
// Pump 1 " first is 1 and the last non-blank is at 6, so 6 characters remain: "Pump 1". A name
// with nothing left becomes "ConfigSet".
std::string CConfigSetFile::DefaultSetFileName(const std::string& name) {
    std::string text = name;
    StripFileNameChars(text);
    // Blanks at either end make no useful file name.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "ConfigSet." + LoadString(kSetExtension);
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    return text + "." + LoadString(kSetExtension);
}

// Loads the whole file or reports kOpenFailed. The error_code forms keep the filesystem calls from
// throwing, and the size limit is tested before any memory is taken for the content.
std::uint32_t CConfigSetFile::loadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return kOpenFailed;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileSize)
        return kOpenFailed;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary))
        return kOpenFailed;
    bytes.resize(static_cast<std::size_t>(size));
    const std::size_t read = file.Read(bytes.data(), bytes.size());
    file.Close();
    // A short read, for instance when the file shrank after its size was asked, must not pass as a
    // complete file.
    if (read != bytes.size())
        return kOpenFailed;
    return kFileOk;
}

// ---------------------------------------------------------------------------
// Writing

std::uint16_t CConfigSetFile::firmwareMajorOf(const CDevice& device) const {
    if (IsWplLinkKind(device.m_nLinkKind))
        return device.GetFirmwareMajor();
    // The record packs the version as major * 100 + minor: 1204 gives 12 here, and BuildInstance
    // takes the remainder 4 as the minor part.
    return static_cast<std::uint16_t>(m_pMicros->FirstFirmware() / 100);
}

// Lays out one instance: a 14-byte header, a 26-byte instance record, the blocks, then the CRC.
// The widths must match the reads in ReadSetData exactly. An empty result means no blocks, or more
// than the 16-bit block count can express. The caller's block list is changed, as its block count
// is set here.
std::vector<std::uint8_t> CConfigSetFile::BuildSetFileData(const CDevice& device,
                                                           CTransferBlockList& blocks,
                                                           std::uint16_t instance,
                                                           std::uint8_t connection,
                                                           std::uint16_t instanceType) {
    if (blocks.GetSize() == 0 || blocks.GetSize() > 0xFFFF)
        return {};
    // The reader takes exactly the blocks that block 0 announces.
    blocks.SetBlockCount(static_cast<std::uint16_t>(blocks.GetSize()));
    m_nCrc = 0;
    SetWriter out(*this);
    out.Word(kSetFileVersion);
    // The number of instances, which ReadSetData reads back as its loop count.
    out.Word(1);
    out.Word(m_nContentKind);
    out.Byte(connection);
    // Fills the header up to 14 bytes: three words, the connection byte and these seven.
    out.Zeros(7);
    out.Word(device.GetPort());
    out.Word(instance);
    out.Word(instanceType);
    out.Word(device.m_nBrand);
    out.Word(device.m_nFamily);
    out.Word(device.m_nConfig);
    out.Word(firmwareMajorOf(device));
    out.Word(static_cast<std::uint16_t>(device.m_nCustomCode & 0xFFFF));
    out.Word(static_cast<std::uint16_t>(device.GetCustomRev() & 0xFFFF));
    // Ends the instance record: nine words from the port to the custom revision, 18 bytes, and
    // these 8 make 26.
    out.Zeros(8);
    for (int i = 0; i < blocks.GetSize(); ++i)
        out.Bytes(blocks.GetBlockData(i), kBlockSize);
    std::vector<std::uint8_t> bytes = out.Finish();
    m_nCrc = 0;
    return bytes;
}

// Returns false both when the user cancels the dialog and when saving fails, but shows a message
// only for the failure. The device is remembered in m_pDevice even after a cancel.
bool CConfigSetFile::WriteSetFile(CDevice* device, CTransferBlockList* blocks,
                                  const std::string& name, std::uint16_t instance,
                                  std::uint8_t connection, std::uint16_t instanceType) {
    if (!device || !blocks || blocks->GetSize() == 0 || m_nFileState != kClosed)
        return false;
    m_pDevice = device;
    kt::platform::FileDialogRequest request;
    request.save = true;
    request.fileName = DefaultSetFileName(name);
    request.defaultExt = LoadString(kSetExtension);
    request.filter = LoadString(kSaveFilter);
    const std::string path = kt::platform::Modal().FileDialog(request);
    if (path.empty())
        return false;

    FileStateGuard open(m_nFileState, kWriting);
    // Has to come before the bytes are built, or the name chosen in the dialog would miss both the
    // file and its CRC.
    if (m_nContentKind != 0)
        blocks->SetName(GetFileTitle(path).substr(0, kNameLength));
    const std::vector<std::uint8_t> bytes =
        BuildSetFileData(*device, *blocks, instance, connection, instanceType);
    std::string error;
    // An empty image stops here without touching the disk; `error` is then empty.
    if (bytes.empty() || !SaveFileBytes(path, bytes, error)) {
        CFileException exception;
        exception.m_strError = error;
        std::string text;
        GetFileErrorText(exception, text);
        KtMessageBox(text, MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Reading

std::uint32_t CConfigSetFile::ReadSetFile(const std::string& path, CConfigInstanceList& list,
                                          int tamlink) {
    if (path.empty() || m_nFileState != kClosed)
        return kApplicationError;
    std::vector<std::uint8_t> bytes;
    // Relies on kFileOk being zero: any other result is passed straight on.
    if (const std::uint32_t result = loadFile(path, bytes))
        return result;
    return ReadSetData(bytes.data(), bytes.size(), GetFileName(path), list, tamlink);
}

// Parses a file image held in memory. Failures up to the count check leave the instances in `list`
// untouched; a later one leaves it partly filled, so the list is usable only after kFileOk. A
// count of zero with nothing behind it is accepted and gives an empty list.
std::uint32_t CConfigSetFile::ReadSetData(const std::uint8_t* data, std::size_t size,
                                          const std::string& fileName, CConfigInstanceList& list,
                                          int tamlink) {
    if (m_nFileState != kClosed)
        return kApplicationError;
    FileStateGuard open(m_nFileState, kReading);
    m_nCrc = 0;
    // The header and the CRC at least, and the CRC over the whole file,
    // before any count in it is believed.
    if (!data || size < kSetHeaderSize + 2)
        return kFileCorrupted;
    // The last two bytes hold the stored CRC and are kept out of both the sum and the reader's
    // range.
    const std::size_t end = size - 2;
    UpdateCrc(data, end);
    const std::uint16_t stored = get16(data + end);
    const std::uint16_t crc = m_nCrc;
    m_nCrc = 0;
    if (stored != crc)
        return kCrcNotValid;

    SetReader in(data, end);
    const std::uint16_t version = in.Word();
    // Only older versions are refused; a higher number is read with the same layout.
    if (version < kSetFileVersion)
        return kVersionNotSupported;
    list.m_nFileVersion = version;
    const std::uint16_t count = in.Word();
    in.Word();  // the content kind: not needed to read the file
    const std::uint8_t connection = in.Byte();
    in.Skip(7);
    // Each instance needs at least its record and block 0, so a count the remaining bytes cannot
    // hold is refused before the old instances are dropped and room is made for the new ones.
    if (static_cast<std::size_t>(count) * (kInstanceRecordSize + kBlockSize) > in.Left())
        return kFileCorrupted;
    list.RemoveAll();
    list.SetSize(count);

    for (int i = 0; i < count; ++i) {
        // Tested again for each instance, because the check above allowed for one block apiece and
        // the extra blocks of earlier instances may have used up the bytes.
        if (!in.Has(kInstanceRecordSize + kBlockSize))
            return kFileCorrupted;
        const std::uint16_t port = in.Word();
        const std::uint16_t number = in.Word();
        list.CreateInstance(i, port, number);
        const std::uint16_t type = in.Word();
        list.SetInstanceType(i, type);
        // Both branches consume 12 bytes: brand, family, configuration and firmware, 8 in all,
        // then custom code and revision. Type 1 skips the custom pair as well, the others keep it.
        if (type != 1) {
            in.Skip(8);
            list.SetCustomCode(i, in.Word());
            list.SetCustomRev(i, in.Word());
        } else {
            in.Skip(12);
        }
        in.Skip(8);
        const std::uint8_t* block0 = in.Take(kBlockSize);
        // Bytes 2 and 3 of block 0 hold the block count, which includes block 0. A count of 5 thus
        // means 4 more blocks to follow, and zero is impossible.
        const std::uint16_t blocks = get16(block0 + 2);
        if (blocks == 0)
            return kFileCorrupted;
        if (static_cast<std::size_t>(blocks - 1) * kBlockSize > in.Left())
            return kFileCorrupted;
        // Block 0 goes in first because ReadHeaderBlock gets just the index and works on what the
        // instance already holds.
        list.AddRawBlock(i, block0);
        list.ReadHeaderBlock(i);
        list.m_strFileTitle = fileName;
        for (int b = 1; b < blocks; ++b)
            list.AddRawBlock(i, in.Take(kBlockSize));
    }
    // Bytes that no count accounts for: not a file this program wrote.
    if (!in.AtEnd())
        return kFileCorrupted;
    // Reached only when the whole file was accepted, so the note does not appear beside an error.
    if (connection == 1 && tamlink == 0)
        KtMessageBox(kTamlinkNote, MB_OK | MB_ICONINFORMATION);
    return kFileOk;
}

// Chooses the reader by the last three characters of the path, ignoring case, so "X.CSF" is read
// as a set. The two parameter file kinds share one reader and differ in the attribute passed:
// values or links.
std::uint32_t CConfigSetFile::OpenConfigFile(CConfigInstanceList& list, int tamlink) {
    kt::platform::FileDialogRequest request;
    request.defaultExt = LoadString(kSetExtension);
    request.filter = LoadString(kOpenFilter);
    const std::string path = kt::platform::Modal().FileDialog(request);
    if (path.empty())
        return kDownloadCancelled;
    const std::string extension = path.size() >= 3 ? path.substr(path.size() - 3) : path;
    if (equalNoCase(extension, LoadString(kSetExtension)))
        return ReadSetFile(path, list, tamlink);
    if (equalNoCase(extension, LoadString(kParmExtension)))
        return ReadParmFileToInstance(path, list, kParmClass, kValueAttribute);
    if (equalNoCase(extension, LoadString(kLinksExtension)))
        return ReadParmFileToInstance(path, list, kParmClass, kLinkAttribute);
    return kNotValidFileType;
}

// ---------------------------------------------------------------------------
// Blocks from a device

bool CConfigSetFile::BuildInstance(int which, CTransferBlockList& blocks, const std::string&) {
    // Fills `blocks` from the device: kBuildSelected takes the parameters in m_ParmList, the other
    // kinds the device's full array. A false from the first two checks leaves `blocks` untouched,
    // while one from a null record leaves it half built.
    if (!m_pDevice || which < kBuildSelected || which > kBuildLinks)
        return false;
    const CParmArray& parms = which == kBuildSelected ? m_ParmList : m_pDevice->GetParmArray();
    if (parms.GetSize() == 0)
        return false;
    const CDevice& device = *m_pDevice;
    blocks.m_nBrand = device.m_nBrand;
    blocks.m_nFamily = device.m_nFamily;
    blocks.m_nConfig = device.m_nConfig;
    blocks.m_nSeries = device.m_nSeries;
    if (IsWplLinkKind(device.m_nLinkKind)) {
        blocks.m_nFirmwareMajor = static_cast<std::uint8_t>(device.GetFirmwareMajor());
        blocks.m_nFirmwareMinor = static_cast<std::uint8_t>(device.GetFirmwareMinor());
    } else {
        const std::uint16_t firmware = m_pMicros->FirstFirmware();
        blocks.m_nFirmwareMajor = static_cast<std::uint8_t>(firmware / 100);
        blocks.m_nFirmwareMinor = static_cast<std::uint8_t>(firmware % 100);
    }
    blocks.m_nCustomCode = static_cast<std::uint16_t>(device.m_nCustomCode & 0xFFFF);
    blocks.m_nCustomRev = static_cast<std::uint16_t>(device.GetCustomRev() & 0xFFFF);
    // The identity fields above must be set by now, as the header blocks are built from them.
    blocks.BuildHeaderBlocks(std::string());

    for (int i = 0; i < parms.GetSize(); ++i) {
        const CParmRecord* parm = parms.GetAt(i);
        if (!parm)
            return false;
        std::uint8_t data[kMaxValueSize] = {};
        // Links are filtered only by whether the parameter can take one; the writable test further
        // down applies to values alone.
        if (which == kBuildLinks) {
            if (parm->m_nFlags & parmflag::kNotLinkSink)
                continue;
            // The source goes low byte first into three bytes, the third staying zero: 0x0123
            // becomes 23 01 00 (hex).
            data[0] = static_cast<std::uint8_t>(parm->m_nLinkSource & 0xFF);
            data[1] = static_cast<std::uint8_t>(parm->m_nLinkSource >> 8);
            blocks.AddValue(parm->m_nNumber, data, 3, kParmClass, kLinkAttribute);
            continue;
        }
        if (!(parm->m_nFlags & parmflag::kWritable) || (parm->m_nFlags & parmflag::kNotNvsRecall))
            continue;
        // A record whose type gives no size has no value to carry.
        const auto size = static_cast<std::uint8_t>(parm->GetDataSize());
        if (size == 0)
            continue;
        // Made unsigned so the shifts pick plain bytes, lowest first. A value of -2 with size 2
        // gives FE FF (hex).
        const auto raw = static_cast<std::uint64_t>(parm->m_nValue);
        for (std::uint8_t b = 0; b < size; ++b)
            data[b] = static_cast<std::uint8_t>(raw >> (8 * b));
        blocks.AddValue(parm->m_nNumber, data, size, kParmClass, kValueAttribute);
    }
    // Done last, since AddValue can add blocks and the count has to cover them all.
    blocks.SetBlockCount(static_cast<std::uint16_t>(blocks.GetSize()));
    return true;
}

// ---------------------------------------------------------------------------
// Instances

bool CConfigSetFile::ChooseAndDecodeInstance(CConfigInstanceList& list, CBlockElementList& target,
                                             int& countInIndexOut) {
    if (countInIndexOut >= 2) {
        const int chosen = m_chooseInstance ? m_chooseInstance(list) : -1;
        if (chosen < 0 || chosen >= list.GetSize())
            return false;
        countInIndexOut = chosen;
        return list.DecodeInstance(target, chosen);
    }
    countInIndexOut = 0;
    return list.DecodeInstance(target, -1);
}

// Brand is compared first, then family; the first difference sets the text and both mismatch
// values. Null lists give false with an empty text and no message box.
bool CConfigSetFile::CheckCompatible(const CTransferBlockList* first,
                                     const CTransferBlockList* second, bool showMessage,
                                     std::string& text) {
    text.clear();
    if (!first || !second)
        return false;
    if (first->m_nBrand != second->m_nBrand) {
        text = "File Instances not compatible: Brand code values are different.";
        m_nMismatch1 = first->m_nBrand;
        m_nMismatch2 = second->m_nBrand;
    } else if (first->m_nFamily == second->m_nFamily) {
        // Configuration counts only when the shared family is 0 or 255. Family 4 on both sides
        // with configurations 10 and 20 is compatible; family 255 with the same pair is not.
        const bool anyFamily = first->m_nFamily == 0 || first->m_nFamily == 255;
        if (!anyFamily || first->m_nConfig == second->m_nConfig)
            return true;
        text = "File Instances not compatible: Configuration code values are different.";
        m_nMismatch1 = first->m_nConfig;
        m_nMismatch2 = second->m_nConfig;
    } else {
        text = "File Instances not compatible: Family code values are different.";
        m_nMismatch1 = first->m_nFamily;
        m_nMismatch2 = second->m_nFamily;
    }
    if (showMessage)
        KtMessageBox(text, MB_OK | MB_ICONSTOP);
    return false;
}

// Decodes both sides fully before comparing, so a bad block gives false before any record is sent.
// Example: first {41=100, 42=7}, second {41=100, 42=9, 43=1}. 41 is equal and not reported, 42 is
// reported as 7 and 9, and 43 as 0 and 1 with only2 set.
bool CConfigSetFile::DecodeInstancePair(const CTransferBlockList* first,
                                        const CTransferBlockList* second, std::string& text,
                                        CompareRecordSink& records) {
    text.clear();
    if (!first || !second)
        return false;
    CBlockElementList side1;
    CBlockElementList side2;
    const CTransferBlockList* lists[2] = {first, second};
    CBlockElementList* sides[2] = {&side1, &side2};
    for (int s = 0; s < 2; ++s) {
        // Starts at 2 because the first two blocks are not parsed for elements. Blocks go in
        // ascending order, and the error text names the index within the list.
        for (int i = 2; i < lists[s]->GetSize(); ++i) {
            if (!sides[s]->ParseBlock(lists[s]->GetBlockData(i))) {
                text = kt::platform::Format("Error in File at block %d", i);
                return false;
            }
        }
    }
    records.SetCondensed(side1.IsCondensed(), side2.IsCondensed());

    // Elements above 4 bytes are left out because the comparison works on 32-bit values.
    const auto compared = [](const CBlockElement* e) {
        return e->m_nNumber != 0 && e->m_nClass == kParmClass && e->m_nSize <= 4;
    };
    const auto report = [&](const CBlockElement* e, std::int64_t v1, std::int64_t v2, bool in2,
                            bool only2) {
        if (e->m_nAttribute == kValueAttribute || e->m_nAttribute == kLinkAttribute)
            records.AddRecord(e->m_nClass, e->m_nAttribute, e->m_nNumber, v1, v2, in2, only2);
    };
    // Goes through int32_t to extend the sign: 0xFFFFFFFF is reported as -1, not 4294967295.
    const auto signedValue = [](std::uint32_t v) {
        return static_cast<std::int64_t>(static_cast<std::int32_t>(v));
    };
    for (int i = 0; i < side1.GetSize(); ++i) {
        const CBlockElement* e = side1.GetElement(i);
        if (!compared(e))
            continue;
        const std::int64_t v1 = signedValue(e->GetValue32());
        std::uint32_t other = 0;
        // Takes the match out of the second side, which the last loop depends on: whatever it
        // still finds there is reported as present only in the second. An element without a match
        // is reported with 0 and in2 false.
        if (!side2.TakeElement(e->m_nClass, e->m_nAttribute, e->m_nNumber, other))
            report(e, v1, 0, false, false);
        else if (signedValue(other) != v1)
            report(e, v1, signedValue(other), true, false);
    }
    for (int i = 0; i < side2.GetSize(); ++i) {
        const CBlockElement* e = side2.GetElement(i);
        if (compared(e))
            report(e, 0, signedValue(e->GetValue32()), true, true);
    }
    return true;
}

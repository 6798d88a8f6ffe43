/*
 * Packs and checks firmware image files and feeds an image to a device as numbered messages.
 * StartUpdate has a file chosen, parses it and builds the whole message list before the first is
 * announced. From there the event sink drives the exchange: Next announces an id,
 * GetPendingMessage hands out that message, and MessageResponse moves on or gives up. The paths
 * that end a started update go through Finish, which reports 0 for done, 1 for no file chosen and
 * 2 for a failure.
 */
#include "devicedlg/FlashUpdate.h"

#include <QFile>
#include <algorithm>
#include <cstring>

#include "platform/Modal.h"
#include "wire/Crc16.h"

namespace kt::devicedlg {

namespace {

constexpr char kMagic[4] = {'K', 'T', 'F', 'W'};
constexpr std::uint8_t kFormatVersion = 1;
// Magic 4, version 1, flash object 1, revision 2, build 2 and payload length 4 make 14.
// MakeFirmwareImage and ParseFirmwareImage both depend on these offsets.
constexpr std::size_t kHeaderSize = 14;
constexpr std::size_t kCrcSize = 2;
constexpr std::size_t kMaxPayload = 16u * 1024u * 1024u;

// Low byte first: 0x1234 is stored as 34 12. Bits above the sixteenth are dropped, which PutU32
// relies on for neither half.
void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string DefaultChoice() {
    kt::platform::FileDialogRequest r;
    r.save = false;
    r.title = "Flash Update";
    r.filter = "Firmware Images (*.ktfw)|*.ktfw|All Files (*.*)|*.*";
    r.defaultExt = "ktfw";
    return kt::platform::Modal().FileDialog(r);
}

}  // namespace

std::vector<std::uint8_t> MakeFirmwareImage(const FirmwareImage& image) {
    std::vector<std::uint8_t> out(kMagic, kMagic + 4);
    out.push_back(kFormatVersion);
    out.push_back(image.flashObject);
    out.push_back(image.revMajor);
    out.push_back(image.revMinor);
    PutU16(out, image.build);
    PutU32(out, static_cast<std::uint32_t>(image.payload.size()));
    out.insert(out.end(), image.payload.begin(), image.payload.end());
    // The check sum covers header and payload, so it has to be added last.
    PutU16(out, kt::wire::Crc16(out.data(), out.size()));
    return out;
}

bool ParseFirmwareImage(const std::vector<std::uint8_t>& b, FirmwareImage& image,
                        std::string& error) {
    if (b.size() < kHeaderSize + kCrcSize || std::memcmp(b.data(), kMagic, 4) != 0) {
        error = "The file is not a firmware image.";
        return false;
    }
    if (b[4] != kFormatVersion) {
        error = "The firmware image has a format this program does not know.";
        return false;
    }
    const std::uint32_t length = GetU32(b.data() + 10);
    // The size must match exactly: a payload of 100 bytes needs a file of 116. The limit is tested
    // first, which also keeps the sum from wrapping where size_t has 32 bits.
    if (length > kMaxPayload || b.size() != kHeaderSize + length + kCrcSize) {
        error = "The firmware image is cut short or too long.";
        return false;
    }
    const std::size_t body = kHeaderSize + length;
    const std::uint16_t crc = static_cast<std::uint16_t>(b[body] | (b[body + 1] << 8));
    if (kt::wire::Crc16(b.data(), body) != crc) {
        error = "The firmware image is damaged (check sum).";
        return false;
    }
    // The image is filled after every check has passed, so a rejected file leaves the caller's
    // image as it was.
    image.flashObject = b[5];
    image.revMajor = b[6];
    image.revMinor = b[7];
    image.build = static_cast<std::uint16_t>(b[8] | (b[9] << 8));
    image.payload.assign(b.begin() + kHeaderSize, b.begin() + static_cast<std::ptrdiff_t>(body));
    return true;
}

CFirmwareImageUpdater::CFirmwareImageUpdater(Chooser choose)
    : m_choose(choose ? std::move(choose) : Chooser(&DefaultChoice)) {}

void CFirmwareImageUpdater::StartUpdate(std::int16_t) {
    if (m_bRunning || !m_pEvents)
        return;
    m_strError.clear();
    const std::string path = m_choose();
    if (path.empty()) {
        Finish(1);
        return;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        m_strError = "The firmware image could not be opened.";
        kt::platform::KtMessageBox(m_strError, MB_OK | MB_ICONEXCLAMATION);
        Finish(2);
        return;
    }
    // One byte more than the largest valid file is read: a longer file then fails the size test
    // without being loaded whole.
    const QByteArray bytes =
        file.read(static_cast<qint64>(kMaxPayload + kHeaderSize + kCrcSize + 1));
    const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
    if (!ParseFirmwareImage(raw, m_image, m_strError)) {
        kt::platform::KtMessageBox(m_strError, MB_OK | MB_ICONEXCLAMATION);
        Finish(2);
        return;
    }
    m_messages.clear();
    Message begin{kFirmwareBegin, {m_image.revMajor, m_image.revMinor}};
    PutU16(begin.data, m_image.build);
    PutU32(begin.data, static_cast<std::uint32_t>(m_image.payload.size()));
    m_messages.push_back(begin);
    // Each transfer starts with its four-byte offset in the payload. A payload of two and a half
    // chunks gives three transfers, the last one short, and with begin and finish five messages.
    for (std::size_t at = 0; at < m_image.payload.size(); at += kFirmwareChunk) {
        Message chunk{kFirmwareTransfer, {}};
        PutU32(chunk.data, static_cast<std::uint32_t>(at));
        const std::size_t n = std::min(kFirmwareChunk, m_image.payload.size() - at);
        chunk.data.insert(chunk.data.end(),
                          m_image.payload.begin() + static_cast<std::ptrdiff_t>(at),
                          m_image.payload.begin() + static_cast<std::ptrdiff_t>(at + n));
        m_messages.push_back(std::move(chunk));
    }
    Message finish{kFirmwareFinish, {}};
    // This check sum is over the payload alone, unlike the one in the file.
    PutU16(finish.data, kt::wire::Crc16(m_image.payload.data(), m_image.payload.size()));
    m_messages.push_back(finish);
    m_nNext = 0;
    // Set before Next, because a sink that fetches the message from inside the event would
    // otherwise get an empty record.
    m_bRunning = true;
    Next();
}

void CFirmwareImageUpdater::Next() {
    if (m_nNext >= m_messages.size()) {
        Finish(0);
        return;
    }
    // A new id for each message lets late calls for an earlier one be told apart and ignored.
    // m_nNext stays put until the answer arrives.
    ++m_nId;
    m_pEvents->OnFlashPendingMessage(m_nId);
}

void CFirmwareImageUpdater::GetPendingMessage(std::int16_t id, std::uint8_t* record) {
    // Cleared first, so a call with a stale id gets a record of zeros.
    std::memset(record, 0, kFlashBufferSize);
    if (!m_bRunning || id != m_nId || m_nNext >= m_messages.size())
        return;
    const Message& m = m_messages[m_nNext];
    // The message's index travels in bytes 4 and 5, low byte first, and MessageResponse expects it
    // back.
    record[4] = static_cast<std::uint8_t>(m_nNext);
    record[5] = static_cast<std::uint8_t>(m_nNext >> 8);
    record[6] = static_cast<std::uint8_t>(kFirmwareClass);
    record[7] = static_cast<std::uint8_t>(kFirmwareClass >> 8);
    record[8] = m.service;
    record[9] = m_image.flashObject;
    record[10] = 0;
    record[11] = 0;
    const std::size_t n = std::min(m.data.size(), kPendingDataMax);
    const auto length = static_cast<std::uint32_t>(n);
    std::memcpy(record + 16, &length, 4);
    std::memcpy(record + kPendingDataOffset, m.data.data(), n);
}

void CFirmwareImageUpdater::GetMessageData(std::uint8_t* buffer) {
    // No data is handed out here; a message's bytes are already in its pending record.
    std::memset(buffer, 0, kFlashBufferSize);
}

void CFirmwareImageUpdater::MessageResponse(std::int16_t id, const std::uint8_t* answer) {
    if (!m_bRunning || id != m_nId)
        return;
    const std::uint16_t echo = static_cast<std::uint16_t>(answer[0] | (answer[1] << 8));
    // A nonzero third byte or a wrong index ends the update. The index is compared in 16 bits, so
    // message 65536 is answered with 0.
    if (answer[2] != 0 || echo != static_cast<std::uint16_t>(m_nNext)) {
        m_strError = "The device refused the firmware image.";
        Finish(2);
        return;
    }
    ++m_nNext;
    Next();
}

void CFirmwareImageUpdater::Finish(std::int16_t code) {
    // The state is reset before the event, so a handler of OnFlashDone can start another update.
    m_bRunning = false;
    m_messages.clear();
    if (m_pEvents)
        m_pEvents->OnFlashDone(code);
}

}  // namespace kt::devicedlg

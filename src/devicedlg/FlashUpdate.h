// The flash update's boundary. The page hosts a flash-update control: it
// starts the control with the device's port + 1, carries every message the
// control asks for to the device as a generic CIP message, and hands each
// answer back in a 260-byte buffer. IFlashUpdateControl is what the page
// calls, IFlashUpdateEvents what the control raises on the page.
//
// Layouts (all little-endian):
//   pending-message record (GetPendingMessage, 260 bytes): 4-5 echo word,
//     6-7 class, 8 service, 9-10 instance, 11 attribute, 16-19 data length,
//     data from 20 (at most 240 bytes);
//   answer buffer (MessageResponse, 260 bytes): 0-1 echo word, 2 general
//     status, 3-5 additional status, 6-9 data length, data from 10 (at most
//     250 bytes).
//
// CFirmwareImageUpdater is this program's own control: it takes a firmware
// image in the format of docs/firmware-image.md and sends it to the device
// with three services of the firmware update object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wire/Mapping.h"

namespace kt::devicedlg {

constexpr std::size_t kFlashBufferSize = 260;
constexpr std::size_t kPendingDataOffset = 20;
constexpr std::size_t kPendingDataMax = kFlashBufferSize - kPendingDataOffset;  // 240
constexpr std::size_t kAnswerDataOffset = 10;
constexpr std::size_t kAnswerDataMax = kFlashBufferSize - kAnswerDataOffset;  // 250
// The general status a failed message is answered with.
constexpr std::uint8_t kFlashFailedStatus = 8;

class IFlashUpdateEvents {
  public:
    virtual ~IFlashUpdateEvents() = default;
    // 1: a message waits; fetch it with GetPendingMessage(id).
    virtual bool OnFlashPendingMessage(std::int16_t id) = 0;
    // 2: a message without data.
    virtual bool OnFlashMessage(std::int16_t p1, std::int16_t p2, std::int16_t p3, std::int16_t p4,
                                std::int16_t p5, std::int16_t p6) = 0;
    // 3: a message with two longs as data; l3 is the link time-out in seconds.
    virtual bool OnFlashMessageWithData(std::int16_t p1, std::int16_t p2, std::int16_t p3,
                                        std::int16_t p4, std::int16_t p5, std::int16_t p6,
                                        std::int32_t l1, std::int32_t l2, std::int32_t l3) = 0;
    // 4: a message whose data is fetched with GetMessageData.
    virtual bool OnFlashMessageWithBuffer(std::int16_t p1, std::int16_t p2, std::int16_t p3,
                                          std::int16_t p4, std::int16_t p5, std::int16_t p6,
                                          std::int32_t l7, std::int16_t length) = 0;
    // 5: a message after which the link is connected again.
    virtual bool OnFlashMessageThenReconnect(std::int16_t p1, std::int16_t p2, std::int16_t p3,
                                             std::int16_t p4, std::int16_t p5) = 0;
    // 6: the update ended: 0 done, 1 to 4 failed or cancelled, 5 and 6 the
    // device still updating.
    virtual bool OnFlashDone(std::int16_t code) = 0;
};

class IFlashUpdateControl {
  public:
    virtual ~IFlashUpdateControl() = default;
    virtual void SetEvents(IFlashUpdateEvents* events) = 0;
    virtual void StartUpdate(std::int16_t port) = 0;
    virtual void MessageResponse(std::int16_t id, const std::uint8_t* answer) = 0;
    virtual void GetPendingMessage(std::int16_t id, std::uint8_t* record) = 0;
    virtual void GetMessageData(std::uint8_t* buffer) = 0;
};

// The firmware update object of the simulated drive and of this program's
// images.
constexpr std::uint16_t kFirmwareClass = kt::wire::cls::kFirmwareUpdate;
constexpr std::uint8_t kFirmwareBegin = 0x4B;
constexpr std::uint8_t kFirmwareTransfer = 0x4C;
constexpr std::uint8_t kFirmwareFinish = 0x4D;
constexpr std::size_t kFirmwareChunk = 200;

struct FirmwareImage {
    std::uint8_t flashObject = 1;
    std::uint8_t revMajor = 0, revMinor = 0;
    std::uint16_t build = 0;
    std::vector<std::uint8_t> payload;
};

// The bytes of an image file; false (and why) when they are not one.
bool ParseFirmwareImage(const std::vector<std::uint8_t>& bytes, FirmwareImage& image,
                        std::string& error);
std::vector<std::uint8_t> MakeFirmwareImage(const FirmwareImage& image);

class CFirmwareImageUpdater : public IFlashUpdateControl {
  public:
    // Chooses the image file; empty: the user cancelled. By default the
    // program's file dialog.
    using Chooser = std::function<std::string()>;
    explicit CFirmwareImageUpdater(Chooser choose = {});

    void SetEvents(IFlashUpdateEvents* events) override { m_pEvents = events; }
    void StartUpdate(std::int16_t port) override;
    void MessageResponse(std::int16_t id, const std::uint8_t* answer) override;
    void GetPendingMessage(std::int16_t id, std::uint8_t* record) override;
    void GetMessageData(std::uint8_t* buffer) override;

    bool IsRunning() const { return m_bRunning; }
    const std::string& LastError() const { return m_strError; }

  private:
    struct Message {
        std::uint8_t service = 0;
        std::vector<std::uint8_t> data;
    };
    void Next();
    void Finish(std::int16_t code);

    Chooser m_choose;
    IFlashUpdateEvents* m_pEvents = nullptr;
    bool m_bRunning = false;
    FirmwareImage m_image;
    std::vector<Message> m_messages;
    std::size_t m_nNext = 0;
    std::int16_t m_nId = 0;
    std::string m_strError;
};

}  // namespace kt::devicedlg

// The device at port 0 of a node: the drive (or other product) the node is.
// Besides the device data it keeps the custom revision, link support, write
// protection and the state of the drive control bar.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/ControlItem.h"
#include "model/Device.h"

class CProductDevice;

// What the product asks of the main frame and its dialogs while it builds,
// shows and hides its control bar. The main frame installs it; without one
// the caution is taken as answered OK and no bar is shown.
class IControlBarHost {
  public:
    virtual ~IControlBarHost() = default;
    // The frame's load-caution flag: set once the user asked not to be
    // warned again during this session.
    virtual bool GetLoadCautionFlag() const = 0;
    virtual void SetLoadCautionFlag(bool on) = 0;
    // Caution dialog 378 "Load Control Bar": IDOK or IDCANCEL, and the state
    // of its check box.
    virtual int RunLoadCaution(bool& doNotShowAgain) = 0;
    // Dialog 221 "Locating File Error" with the missing file and the page the
    // file can be downloaded from.
    virtual void ShowLocatingFileError(const std::string& fileName, const std::string& page) = 0;
    // Exit caution dialog 377: IDYES or IDNO.
    virtual int RunExitCaution() = 0;
    // Dialog 379: the bar cannot be created.
    virtual void ShowCannotCreateBar() = 0;
    virtual void ShowControlBar(CProductDevice& product) = 0;
    virtual void RemoveControlBar(CProductDevice& product) = 0;
    virtual void ReleaseControl(CProductDevice& product) = 0;
};

void SetControlBarHost(IControlBarHost* host);
IControlBarHost* GetControlBarHost();

// Lock states of a product with write protection.
enum ProductLockState : std::uint32_t {
    kLockNone = 0,
    kLockLocked = 1,
    kLockUnlocked = 2,
};

// What a read of a write-protect word leaves behind. A failed read tells
// nothing about the protection, so it is taken as locked: no value typed can
// unlock it, and the node has to be read again.
struct WriteProtectState {
    std::uint32_t word = 0;
    std::uint32_t lockState = kLockNone;
    bool unread = false;
};
constexpr WriteProtectState WriteProtectRead(std::uint16_t word) {
    return {word, word != 0 ? kLockLocked : kLockNone, false};
}
constexpr WriteProtectState WriteProtectNotRead() {
    return {0, kLockLocked, true};
}

class CProductDevice : public CDevice {
  public:
    CProductDevice();
    ~CProductDevice() override;

    CParmRecord* SetParmFull(std::uint16_t number, const std::uint8_t* answer) override;
    void RequestParmFull(HWND wnd, UserValue user, std::uint16_t tag,
                         std::uint16_t number) override;
    void RequestParmLink(HWND wnd, UserValue user, std::uint16_t tag,
                         std::uint16_t number) override;
    void RequestParmEnumText(HWND wnd, UserValue user, std::uint16_t tag, std::uint16_t number,
                             std::uint16_t value) override;
    void SetCustomRev(std::uint32_t revision) override { m_nCustomRev = revision; }
    std::uint32_t GetCustomRev() const override { return m_nCustomRev; }
    std::uint8_t GetInterfaceClass() const override { return m_nInterfaceClass; }
    bool IsProduct() const override { return true; }
    void SetSupportsLinks(bool on) override { m_bSupportsLinks = on ? 1 : 0; }
    bool SupportsLinks() const override { return m_bSupportsLinks != 0; }
    // The write protection as read (or not) from the device.
    void SetWriteProtect(const WriteProtectState& state) {
        m_nWriteProtect = state.word;
        m_nLockState = state.lockState;
        m_bWriteProtectUnread = state.unread;
    }

    // Links.
    CParmRecord* StoreParmLink(std::uint16_t number, const std::uint8_t* answer);
    void WriteParmLink(HWND wnd, UserValue user, std::uint16_t tag, std::uint16_t number,
                       std::uint16_t source);
    void ClearAllLinks(HWND wnd, UserValue user, std::uint16_t tag);

    // Control bar. LoadControlBar builds the control items once; false when
    // there is no bar to show (with the error text when a file failed).
    bool LoadControlBar(std::string& errorText);
    void ShowControlBar(bool on, bool quiet);

    const CControlItemList* GetControlItems() const { return m_pControlItems.get(); }
    int GetControlItemCount() const;
    int GetControlItemKind(int i) const;
    const std::string* GetControlItemText(int i) const;
    const std::string* GetControlItemTip(int i) const;
    const std::string* GetControlItemIconFile(int i) const;
    int GetControlButtonCount() const;
    int GetControlButtonStyle(int i) const;

    std::uint32_t m_nCustomRev = 0;
    std::unique_ptr<CControlItemList> m_pControlItems;
    std::uint32_t m_nReference = 0;
    std::uint16_t m_nCommandWord = 0;
    std::uint16_t m_nStatusWord = 0;
    std::uint32_t m_bControlBarShown = 0;
    std::uint8_t m_nInterfaceClass = 0;
    std::uint32_t m_bSupportsLinks = 0;
    std::uint32_t m_nWriteProtect = 0;
    std::uint32_t m_nLockState = kLockNone;
    // The write-protect word could not be read: the product stays locked.
    bool m_bWriteProtectUnread = false;

  private:
    void buildControlItems(const CControlConfig& config);
};

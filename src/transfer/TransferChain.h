// The transfer of parameter data between one device and the program, as a
// chain of requests (chain/RequestChain.h).
//
// Standard mode works value by value. A download first checks that the file
// data belong to the device (brand, family, configuration, revisions, custom
// code), then writes every value or link; an upload reads the values (and,
// when asked, the links) into the device's parameter records. Block mode
// moves the 66-byte blocks of one configuration-set instance, and a block
// download compares the instance's error count before and after.
//
// The chain ends with IDOK only when every step it took succeeded: a
// mismatch, a failed identity read, a failed read or write (even one the user
// continued past), a rejected block element and a device that went away all
// end it with IDCANCEL. A mismatch or a failed identity read ends it before
// anything is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chain/RequestChain.h"
#include "model/Device.h"
#include "model/DeviceTree.h"
#include "model/ItemRef.h"
#include "transfer/MicroRevision.h"
#include "transfer/TransferBlock.h"

namespace kt::transfer {

enum TransferDirection : std::uint32_t { kTransferDownload = 0, kTransferUpload = 1 };

// The tags of the transfer's requests.
namespace tag {
constexpr std::uint16_t kWho = 1;
constexpr std::uint16_t kFamilyCode = 3;
constexpr std::uint16_t kConfigCode = 5;
constexpr std::uint16_t kReadFull = 30;
constexpr std::uint16_t kReadValue = 31;
constexpr std::uint16_t kWrite = 36;
constexpr std::uint16_t kReadLink = 37;
constexpr std::uint16_t kNumMicros = 42;
constexpr std::uint16_t kMicroFirmware = 43;
constexpr std::uint16_t kMicroLanguage = 44;
constexpr std::uint16_t kAdapterValue6 = 45;
constexpr std::uint16_t kCustomCode = 57;
constexpr std::uint16_t kCustomRev = 58;
constexpr std::uint16_t kProductRevision = 65;
constexpr std::uint16_t kPeripheralFamilyCode = 68;
constexpr std::uint16_t kPeripheralVendorCode = 70;
constexpr std::uint16_t kProductVendorCode = 74;
constexpr std::uint16_t kRemoteIdentity = 87;
constexpr std::uint16_t kDescriptor = 92;
constexpr std::uint16_t kFamilyCodeList = 121;
constexpr std::uint16_t kErrorCount = 127;
constexpr std::uint16_t kWriteBlock = 128;
constexpr std::uint16_t kReadBlock = 138;
constexpr std::uint16_t kWriteFileData = 141;
}  // namespace tag

// The kinds of mismatch the identity checks report (the mismatch dialog's).
constexpr std::uint16_t kMismatchFamilyKind = 0;
constexpr std::uint16_t kMismatchConfigurationKind = 1;
constexpr std::uint16_t kMismatchFirmwareKind = 3;
constexpr std::uint16_t kMismatchCustomRevKind = 5;
constexpr std::uint16_t kMismatchCustomCodeKind = 6;
constexpr std::uint16_t kMismatchMajorRevisionKind = 7;
constexpr std::uint16_t kMismatchBrandKind = 8;

// A file value that stands for any device value.
constexpr std::uint32_t kAnyValue = 254;
// The device error code of a block write to a full storage memory.
constexpr std::uint16_t kStorageFullCode = 7;

// What the transfer asks its user. Without an answerer every question is
// answered with Cancel, so nothing is written on a guess.
class TransferQuestions {
  public:
    virtual ~TransferQuestions() = default;
    // A note with Continue and Cancel; true for Continue.
    virtual bool Note(std::uint32_t noteId) = 0;
    // A file value differs from the device's; true when the user chose
    // Continue (only a caution offers it).
    virtual bool Mismatch(bool caution, std::uint16_t kind, std::uint16_t fileValue,
                          std::uint16_t deviceValue) = 0;
    // The file family is not in the device's family code list (count, codes).
    virtual void FamilyCodeError(std::uint16_t fileFamily,
                                 const std::vector<std::uint8_t>& list) = 0;
    // The communication error dialog for a failure record, its node field set
    // to `node`. With `offerContinue`, true when the user chose Continue.
    virtual bool CommError(const std::uint8_t* record, std::uint16_t node,
                           const std::string& message, const std::string& caption,
                           bool offerContinue) = 0;
    // A plain message box.
    virtual void Message(const std::string& text) = 0;
};

}  // namespace kt::transfer

class CTransferChain : public kt::chain::CRequestChain {
  public:
    // Finds the device when the chain starts (null: nothing is sent).
    using DeviceLookup = std::function<CDevice*()>;

    // Standard mode. kind: the selection's tree item kind (2 peripheral, 3
    // product, 4 file, 5 group). The record, the selection (0-based parameter
    // indices, null for every parameter) and the element list are the
    // caller's and must outlive the chain.
    CTransferChain(DeviceLookup findDevice, std::uint8_t kind, std::uint32_t direction,
                   MicroRevisionRecord* micros, const std::vector<std::uint32_t>* selection,
                   CBlockElementList* elements);
    // Block mode: the blocks of one instance to or from the device. blockCount
    // is the count to read for an upload and is taken from the list for a
    // download. setFlag: a download starts at block 2.
    CTransferChain(std::uint16_t instance, std::uint16_t blockCount, const std::string& setName,
                   CTransferBlockList* blocks, CDevice* device, std::uint32_t direction,
                   std::uint8_t setFlag);
    ~CTransferChain() override;

    void SetQuestions(kt::transfer::TransferQuestions* questions) { m_pQuestions = questions; }
    // After the values, an upload also reads the links.
    void SetLinksPass(bool on) { m_bLinksPass = on ? 1 : 0; }

    const std::string& GetCaption() const { return m_strCaption; }
    int GetLow() const { return 0; }
    int GetHigh() const { return m_nHigh; }
    int GetPosition() const { return m_nPosition; }
    // A block write found the device's storage full: the window offers help.
    bool WantsHelpButton() const { return m_bHelpWanted; }
    CDevice* GetDevice() const { return m_pDevice.Get(); }
    std::uint16_t GetErrorCount() const { return m_nErrorCount; }
    std::uint32_t GetDirection() const { return m_nDirection; }
    bool IsBlockMode() const { return m_bBlockMode != 0; }
    // The reads or writes that failed and were passed with Continue.
    int GetSkippedCount() const { return m_nSkipped; }

  protected:
    void OnStart() override;
    // An answer of a tag the transfer did not ask for.
    void OnOtherAnswer(std::uint16_t tag, const std::uint8_t* record) override;
    void OnOtherFailure(std::uint16_t tag, const std::uint8_t* record) override;

  private:
    kt::chain::DeviceAddress Address() const;
    bool IsPeripheral() const;
    std::uint8_t LinkKind() const;
    bool HasNumMicros() const;
    bool HasProdRev() const;
    std::uint16_t NodeNumber() const;
    // Every answer is read through here: false (the chain ended) once the
    // device has gone.
    bool DeviceThere();
    void Status(std::uint32_t textId, int number = -1);
    // Ends as failed with this text shown.
    void Fail(std::uint32_t textId);
    // The chain's own end: IDOK only when nothing was passed over.
    void Finish();

    // Download identity chain.
    void StartDownload();
    void OnVendor(std::uint16_t t, const std::uint8_t* r);
    void OnFamily(const std::uint8_t* r);
    void OnFamilyList(const std::uint8_t* r);
    void OnConfig(const std::uint8_t* r);
    void OnProductRevision(const std::uint8_t* r);
    void OnNumMicros(const std::uint8_t* r);
    void OnMicroFirmware(const std::uint8_t* r);
    void OnMicroLanguage(const std::uint8_t* r);
    void OnCustomCode(const std::uint8_t* r);
    void OnCustomRev(const std::uint8_t* r);
    void OnRemoteIdentity(const std::uint8_t* r);
    void OnWho(const std::uint8_t* r);
    void OnAdapterValue6(const std::uint8_t* r);
    void OnDescriptor(const std::uint8_t* r);
    void ReadConfigCode();
    void ReadMicroFirmware(int micro);
    void AfterMicros();
    // An abort (an error: the chain ends) or a caution (false when the user
    // stopped it).
    void Abort(std::uint16_t kind, std::uint32_t fileValue, std::uint32_t deviceValue);
    bool Caution(std::uint16_t kind, std::uint32_t fileValue, std::uint32_t deviceValue);
    static bool Differs(std::uint32_t fileValue, std::uint32_t deviceValue) {
        return fileValue != kt::transfer::kAnyValue && fileValue != deviceValue;
    }

    // Write stage.
    void BeginWrites();
    bool WriteNextItem();
    void OnWritten();
    void OnWriteFailed(const std::uint8_t* r);

    // Upload.
    void StartUpload();
    bool ReadNextItem();
    bool ReadNextLink();
    void ReadFirstValues();
    void OnRead(std::uint16_t t, const std::uint8_t* r);
    void OnReadFailed(std::uint16_t t, const std::uint8_t* r);
    void AfterValues();
    int SelectedCount() const;
    std::uint16_t SelectedNumber(int index) const;

    // Block mode.
    void StartBlockMode();
    void RequestNextBlock();
    void OnBlock(const std::uint8_t* r);
    void StartBlockDownload();
    void OnErrorCount(const std::uint8_t* r);
    void WriteNextBlock();
    void OnBlockWritten();
    void OnBlockWriteFailed(const std::uint8_t* r);
    void ShowBlockProgress();

    // A failure with the communication error dialog, "Error during load".
    void LoadError(const std::uint8_t* r);

    DeviceLookup m_findDevice;
    DeviceHandle m_pDevice;
    CDeviceTree::Watch m_deviceGone;
    kt::transfer::TransferQuestions* m_pQuestions = nullptr;
    std::uint8_t m_nKind = 0;
    std::uint32_t m_nDirection = kt::transfer::kTransferDownload;
    int m_nNextItem = 0;
    int m_nDescriptorIndex = 0;
    const std::uint8_t* m_pWriteValue = nullptr;
    std::uint8_t m_nWriteSize = 0;
    std::uint16_t m_nWriteNumber = 0;
    MicroRevisionRecord* m_pMicros = nullptr;
    MicroRevisionRecord m_DeviceMicros;
    std::uint16_t m_nErrorCount = 0;
    const std::vector<std::uint32_t>* m_pSelection = nullptr;
    std::uint32_t m_bLinksPass = 0;
    bool m_bReadingLinks = false;
    CBlockElementList* m_pElements = nullptr;
    CTransferBlockList* m_pBlocks = nullptr;
    std::string m_strSetName;
    std::uint16_t m_nInstance = 0;
    std::uint16_t m_nBlockIndex = 0;
    std::uint16_t m_nBlockCount = 0;
    std::uint8_t m_bBlockMode = 0;
    std::uint8_t m_bSetFlag = 0;
    bool m_bErrorCountRead = false;
    bool m_bHelpWanted = false;
    bool m_bWriting = false;
    int m_nSkipped = 0;
    int m_nHigh = 0;
    int m_nPosition = 0;
    std::string m_strCaption;
};

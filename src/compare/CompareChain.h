// The compare of one device with a file or with its own defaults, as a chain
// of requests (chain/RequestChain.h). Every parameter the source names is
// read from the device; each one whose device value differs becomes a
// CCompareItem of the result view, with the texts of both values when the
// parameter has enumeration texts.
//
// Sources: the parameters' defaults (every writable parameter in display
// order), or the elements of a decoded file instance or text parameter file
// (values, and links when the device has them).
//
// The chain ends with kCompareComplete only when every parameter was
// compared. A read the user chose not to continue past, a cancel and a
// device that went away end it with kCompareStopped or kCompareFailed, so
// that an empty result is never taken for "no differences".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "chain/RequestChain.h"
#include "compare/CompareView.h"
#include "model/Device.h"
#include "model/DeviceTree.h"
#include "model/ItemRef.h"
#include "transfer/TransferBlock.h"

namespace kt::compare {

// Complete: every parameter compared. Incomplete: it ran to its end, but at
// least one read failed and was passed over at the user's word.
enum CompareResult : int {
    kCompareComplete = 1,
    kCompareStopped = 2,
    kCompareFailed = 3,
    kCompareIncomplete = 4
};

// The tags of the compare's requests.
namespace tag {
constexpr std::uint16_t kReadFull = 30;
constexpr std::uint16_t kFileValueText = 32;
constexpr std::uint16_t kDeviceValueText = 33;
constexpr std::uint16_t kReadDefault = 34;
constexpr std::uint16_t kDefaultDeviceText = 35;
constexpr std::uint16_t kDefaultText = 36;
constexpr std::uint16_t kReadLink = 37;
constexpr std::uint16_t kReadBeforeLink = 159;
}  // namespace tag

class CCompareChain : public kt::chain::CRequestChain {
  public:
    // Asked after a failed read: true to go on with the next parameter.
    using ContinueQuestion = std::function<bool(std::uint16_t number)>;

    // Compare with the defaults when `elements` is null, else with the
    // elements (not owned; they must outlive the chain). `skipHidden`: the
    // hidden parameters are passed over. The view (not owned) receives the
    // differences and its name and time stamp; `sourceLabel` is what the
    // device is compared to ("a.csf - 0:1:Set1"), unused for the defaults.
    CCompareChain(CDevice* device, std::uint8_t node, CCompareView& view,
                  const CBlockElementList* elements, const std::string& sourceLabel,
                  bool skipHidden);
    ~CCompareChain() override;

    // The default asks message 40059 (Yes/No, No the default).
    void SetContinueQuestion(ContinueQuestion question) { m_continue = std::move(question); }
    bool IsDefaultsCompare() const { return m_pElements == nullptr; }
    // The values of a text file are compared as they were read; those of a
    // set instance are first extended by the parameter's data type.
    void SetFileValuesAsRead(bool asRead) { m_bAsRead = asRead; }
    // How many parameters were compared (read and looked at).
    int ComparedCount() const { return m_nCompared; }
    int SkippedCount() const { return m_nSkipped; }

    // The view's name for a compare of this device: "5:0 [Drive] to [Defaults]"
    // or "5:0 [Drive] to [a.csf - 0:1:Set1]".
    static std::string ViewName(std::uint8_t node, std::uint8_t port, const std::string& deviceName,
                                bool defaults, const std::string& sourceLabel);
    // What a file instance is called in a view name: the file name (the path
    // after its last "\" or "/", else after its last ":"), and, for an
    // instance, " - port:instance:name".
    static std::string SourceLabel(const std::string& path, int port = -1, int instance = -1,
                                   const std::string& instanceName = {});

    // The first line of a text parameter file, before it is read: 0, or the
    // message that refuses it (no "[Product]" or "[Peripheral]" tag, or a
    // product file for a peripheral or the other way round).
    static std::uint32_t CheckTextHeader(const std::string& text, bool product);
    // A text file read into elements: 0, or the message that refuses a file
    // of another family ("*" in the file stands for any family).
    static std::uint32_t CheckTextFile(const CBlockElementList& file, const CDevice& device);

  protected:
    void OnStart() override;

  private:
    void Next();
    bool NextDefault();
    bool NextElement();
    void OnValue(std::uint16_t t, const std::uint8_t* r);
    void OnBeforeLink(const std::uint8_t* r);
    void OnLink(const std::uint8_t* r);
    void OnText(std::uint16_t t, const std::uint8_t* r);
    void OnReadFailed(const std::uint8_t* r);
    void OnTextFailed();
    bool Skipped(const CParmRecord& r) const;
    void RecordValue(const CParmRecord& r, std::int64_t other, bool defaults);
    void FinishIfDone();
    void Status(std::uint32_t id, std::uint16_t number);

    DeviceHandle m_pDevice;
    CDeviceTree::Watch m_deviceGone;
    std::uint8_t m_nNode = 0;
    CCompareView& m_view;
    const CBlockElementList* m_pElements = nullptr;
    std::string m_strSource;
    bool m_bSkipHidden = false;
    bool m_bAsRead = false;
    ContinueQuestion m_continue;

    std::uint16_t m_nNumber = 0;    // parameter being compared
    std::int64_t m_nFileValue = 0;  // raw file value of an element
    int m_nIndex = 0;               // next display position or element
    int m_nPending = 0;             // enumeration texts outstanding
    bool m_bFinished = false;       // the last parameter has been handled
    int m_nCompared = 0;
    int m_nSkipped = 0;  // failed reads passed over
};

}  // namespace kt::compare

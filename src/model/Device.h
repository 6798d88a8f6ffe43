// A device under a node: the node's own product at port 0, or a peripheral on
// one of its ports. It holds the identity the exploration read, the product
// options mask, its route below the node, its parameter records and the order
// they are listed in, and its control configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/ControlConfig.h"
#include "model/ParmRecord.h"
#include "model/TreeItem.h"
#include "platform/Types.h"
#include "wire/Record.h"

// Bits of the product options mask that the program tests.
namespace option {
constexpr int kBootMode = 3;
constexpr int kParmFiles = 5;
constexpr int kAlarmsPage = 7;
constexpr int kDetails = 9;
constexpr int kFastUpload = 17;
constexpr int kDiagnosticsPage = 18;
constexpr int kFamilyCodeList = 24;
constexpr int kNoLanguagePage = 25;
constexpr int kCustomCode = 32;
constexpr int kNvsSave = 37;
constexpr int kNvsRecall = 38;
constexpr int kParmLinks = 40;
constexpr int kRemoteReset = 51;
constexpr int kSerialNumber = 57;
constexpr int kInstanceRefFbk = 58;
}  // namespace option

class CParmOrderEntry {
  public:
    explicit CParmOrderEntry(std::uint32_t index = 0) : m_nIndex(index) {}
    std::uint32_t m_nIndex;  // index into the device's parameter array
};

// The order in which a device's parameters are listed.
class CParmOrderList {
  public:
    explicit CParmOrderList(CParmArray* parms = nullptr) : m_pParms(parms) {}
    int GetSize() const { return static_cast<int>(m_Entries.size()); }
    const CParmOrderEntry* GetAt(int position) const;
    void Add(std::uint32_t index) { m_Entries.emplace_back(index); }
    void RemoveAll() { m_Entries.clear(); }
    void Reserve(std::size_t count) { m_Entries.reserve(count); }
    CParmArray* GetParmArray() const { return m_pParms; }

  private:
    CParmArray* m_pParms;
    std::vector<CParmOrderEntry> m_Entries;
};

class CDevice : public CNodeItem {
  public:
    using UserValue = kt::wire::UserValue;

    CDevice();
    ~CDevice() override;

    // Operations the product and the peripheral answer each in their way.
    virtual CParmRecord* SetParmFull(std::uint16_t number, const std::uint8_t* answer);
    virtual void RequestParmFull(HWND wnd, UserValue user, std::uint16_t tag, std::uint16_t number);
    virtual void RequestParmValue(HWND wnd, UserValue user, std::uint16_t tag,
                                  std::uint16_t number);
    virtual void RequestParmLink(HWND wnd, UserValue user, std::uint16_t tag, std::uint16_t number);
    virtual void RequestParmEnumText(HWND wnd, UserValue user, std::uint16_t tag,
                                     std::uint16_t number, std::uint16_t value);
    virtual void SetCustomRev(std::uint32_t revision);
    virtual std::uint32_t GetCustomRev() const;
    virtual std::uint8_t GetInterfaceClass() const;
    virtual bool IsProduct() const;
    virtual void SetSupportsLinks(bool on);
    virtual bool SupportsLinks() const;
    // The value write with this device's addressing (size 1, 2 or 4, value
    // bytes little-endian); the peripheral answers it for its own sorts.
    virtual void WriteParmValue(HWND wnd, UserValue user, std::uint16_t tag, std::uint16_t number,
                                std::uint8_t size, const std::uint8_t* bytes);
    void WriteFileDataValue(HWND wnd, UserValue user, std::uint16_t tag, std::uint16_t number,
                            std::uint8_t size, const std::uint8_t* bytes, std::uint8_t x1,
                            std::uint8_t x2);

    // Parameters.
    int GetParmCount() const { return m_Parms.GetSize(); }
    CParmArray& GetParmArray() { return m_Parms; }
    CParmRecord* GetParm(int index) const { return m_Parms.GetAt(index); }
    // The record of a parameter number (1 to count), null otherwise.
    CParmRecord* GetParmByNumber(std::uint16_t number) const;
    CParmRecord* GetParmByDisplayIndex(int position) const;
    int GetArrayIndex(int position) const;
    int FindDisplayIndex(std::uint16_t number) const;
    void InitDisplayOrder(std::uint16_t count);
    void AddDisplayOrderEntry(std::uint32_t index);
    CParmOrderList* GetDisplayOrder() const { return m_pOrder.get(); }

    // Answers.
    CParmRecord* StoreParmValue(std::uint16_t number, const std::uint8_t* answer);
    CParmRecord* StoreValueText(std::uint16_t number, const std::uint8_t* answer);
    CParmRecord* SetParmEnumText(std::uint16_t number, std::uint16_t index,
                                 const std::uint8_t* answer);

    // Identity.
    void SetFirmwareRev(std::uint16_t major, std::uint16_t minor) {
        m_nFirmwareMajor = major;
        m_nFirmwareMinor = minor;
    }
    void GetFirmwareRev(std::uint16_t& major, std::uint16_t& minor) const {
        major = m_nFirmwareMajor;
        minor = m_nFirmwareMinor;
    }
    std::uint16_t GetFirmwareMajor() const { return m_nFirmwareMajor; }
    std::uint16_t GetFirmwareMinor() const { return m_nFirmwareMinor; }
    // "%d.%03d" of major and minor.
    void FormatFirmwareRev(std::string& text) const;
    std::string FormatFirmwareRev() const;
    void SetOptions(std::uint32_t low, std::uint32_t high) {
        m_nOptions = low | (static_cast<std::uint64_t>(high) << 32);
    }
    std::uint64_t GetOptions() const { return m_nOptions; }
    bool HasOption(int bit) const { return bit >= 0 && bit < 64 && ((m_nOptions >> bit) & 1); }
    const std::string& GetDeviceName() const { return m_strDeviceName; }

    // Addressing.
    void SetRoute(const std::uint8_t* route);
    void SetRoute(const AddressRecord& route) { m_Route = route; }
    const std::uint8_t* GetRoute() const { return m_Route.data(); }
    void SetPort(std::uint8_t port);
    std::uint8_t GetPort() const { return m_nPort; }
    void SetAdapterRoute(const AddressRecord& route) { m_AdapterRoute = route; }
    const AddressRecord& GetAdapterRoute() const { return m_AdapterRoute; }
    // From the owning node; null or 0 without one.
    const std::uint8_t* GetCommAddress() const;
    std::uint8_t GetStation() const;
    const std::uint8_t* GetNodeRoute() const;
    std::uint8_t GetNodeRouteByte() const;
    // The station, routes and communication address from the node, this
    // device's route and link kind.
    kt::comm::DeviceAddress Address() const override;
    void SetStation(std::uint8_t station);
    void SetNodeRoute(const AddressRecord& route);

    // Files named from the identity.
    bool GetHelpFileName(std::string& text) const;
    bool GetControlConfigFileName(std::string& text, std::uint16_t selector) const;
    bool GetControlPath(std::string& text) const;
    // Loads the control configuration file into a new CControlConfig; on any
    // failure the message is shown and the device keeps no configuration.
    bool LoadControlConfig();
    void CreateControlConfig();
    CControlConfig* GetControlConfig() const { return m_pControlConfig.get(); }
    void DeleteControlConfig() { m_pControlConfig.reset(); }

    CParmArray m_Parms;
    std::unique_ptr<CParmOrderList> m_pOrder;
    std::uint8_t m_nSeries = 0;
    std::uint8_t m_nFamily = 0;
    std::uint8_t m_nConfig = 0;
    std::uint16_t m_nFirmwareNumber = 0;  // link kinds 2 to 7: revision x 100
    std::uint8_t m_nPort = 0;
    std::uint8_t m_nLanguage = 0;
    std::uint32_t m_bBootMode = 0;
    std::uint16_t m_nFirmwareMajor = 0;
    std::uint16_t m_nFirmwareMinor = 0;
    std::uint64_t m_nOptions = 0;
    AddressRecord m_Route;
    CNodeItem* m_pNode = nullptr;
    std::uint8_t m_nBrand = 1;
    std::uint32_t m_nCustomCode = 0;
    std::uint32_t m_bBlockDownload = 0;
    std::uint32_t m_bFastUpload = 0;
    std::uint32_t m_bRunStateCheck = 0;
    std::uint32_t m_bParmFiles = 0;
    std::uint32_t m_bDetailsOption = 0;
    std::unique_ptr<CControlConfig> m_pControlConfig;
    AddressRecord m_AdapterRoute;
    // The device's display name, at most 16 characters (the node's user name
    // is CNodeItem::m_strName).
    std::string m_strDeviceName;
    std::string m_strConfigText;  // at most 16 characters

  protected:
    // Opens and loads the control configuration file `path` into a fresh
    // configuration. 0 and the configuration on success; otherwise no
    // configuration and the error text.
    bool loadControlFile(const std::string& path, std::unique_ptr<CControlConfig>& config,
                         std::string& errorText) const;
};

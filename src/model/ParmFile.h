// Parameter files and groups as a device reports them. A group maps its
// element positions (0-based) to the device's parameter numbers and forwards
// every request for the parameter behind an element to its device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/TreeItem.h"
#include "platform/Types.h"
#include "wire/Record.h"

class CDevice;
class CParmArray;
class CParmRecord;

class CParmFile : public CNodeItem {
  public:
    explicit CParmFile(std::uint32_t ofProduct);

    std::uint8_t m_nFileNumber = 0;
    std::uint32_t m_bOfProduct;
    std::string m_strFileName;  // at most 16 characters
};

// The most elements a group holds.
constexpr std::size_t kMaxGroupElements = 255;
// The tag of the read that learns an element's parameter number.
constexpr std::uint16_t kElementInstanceTag = 64;

class CParmGroup : public CParmFile {
  public:
    using UserValue = kt::wire::UserValue;

    CParmGroup();

    // Sizes the element map (at most 255 elements; new entries 0 = not known).
    void SetElementCount(std::size_t count);
    int GetElementCount() const { return static_cast<int>(m_ElementMap.size()); }
    // The element's parameter number, 0 when not known or outside the map.
    std::uint16_t GetElementParmNumber(int element) const;
    // True when the element lies in the map and its number is 1 to the
    // device's parameter count.
    bool IsElementKnown(int element) const;
    // The record behind an element whose number is known, else null.
    CParmRecord* GetElementParm(int element) const;

    virtual std::uint8_t GetPort() const;
    virtual CParmRecord* SetElementValueText(int element, const std::uint8_t* answer);
    virtual CParmRecord* SetElementLink(int element, const std::uint8_t* answer);
    virtual CParmRecord* SetElementParmFull(int element, const std::uint8_t* answer);
    virtual CParmRecord* SetParmEnumText(std::uint16_t number, std::uint16_t index,
                                         const std::uint8_t* answer);
    virtual CParmRecord* SetParmFull(std::uint16_t number, const std::uint8_t* answer);
    virtual void RequestElementEnumText(HWND wnd, UserValue user, std::uint16_t tag, int element,
                                        std::uint16_t value);
    virtual void RequestElementFull(HWND wnd, UserValue user, std::uint16_t tag, int element);
    // Direct calls of the serial library, addressed by the group's node number.
    virtual void ReadElementLinkDirect(HWND wnd, UserValue user, std::uint16_t tag, int element);
    virtual void ReadParmFullDirect(HWND wnd, UserValue user, std::uint16_t tag,
                                    std::uint16_t number);
    virtual void ReadParmLinkDirect(HWND wnd, UserValue user, std::uint16_t tag,
                                    std::uint16_t number);
    virtual void WriteParmLinkDirect(HWND wnd, UserValue user, std::uint16_t tag,
                                     std::uint16_t number, std::uint16_t source);
    virtual void WriteParmValueDirect(HWND wnd, UserValue user, std::uint16_t tag,
                                      std::uint16_t number, std::uint32_t value);
    virtual bool SetElementParmNumber(int element, std::uint16_t number);
    virtual bool IsProductGroup() const;
    virtual CParmArray* GetParmArray() const;
    virtual CParmRecord* GetParm(int index) const;
    virtual CDevice* GetDevice() const;
    virtual std::uint8_t GetFamilyCode() const;
    virtual int GetLinkKind() const;
    virtual std::uint8_t GetBrandCode() const;
    virtual std::uint8_t GetConfigCode() const;
    virtual std::uint32_t GetCustomCode() const;
    virtual std::uint8_t GetNodeRouteByte() const;
    virtual std::uint8_t GetStation() const;
    virtual const std::uint8_t* GetRoute() const;
    virtual bool SupportsLinks() const;
    virtual std::uint32_t GetOptionFlag() const;

    std::vector<std::uint16_t> m_ElementMap;
    std::string m_strGroupName;
    std::uint8_t m_nGroupNumber = 0;

  protected:
    // The descriptor of an element whose number was still 0 is read in the
    // 16-bit layout (it carries the number) when true, else the number comes
    // from the element-instance answer.
    virtual bool readsNumberWithDescriptor() const { return false; }
    // Fills the record from a descriptor answer by the layout this group uses.
    virtual void loadDescriptor(CParmRecord& record, std::uint16_t number,
                                const std::uint8_t* answer) const;
    bool inMap(int element) const {
        return element >= 0 && static_cast<std::size_t>(element) < m_ElementMap.size();
    }
    // The node-number address the direct serial calls carry.
    AddressRecord directAddress() const;
};

class CPeripheralParmGroup : public CParmGroup {
  public:
    explicit CPeripheralParmGroup(CDevice* device);
    CDevice* GetDevice() const override { return m_pDevice; }
    int GetLinkKind() const override;

    CDevice* m_pDevice;

  protected:
    void loadDescriptor(CParmRecord& record, std::uint16_t number,
                        const std::uint8_t* answer) const override;
};

class CProductParmGroup : public CParmGroup {
  public:
    explicit CProductParmGroup(CDevice* device);
    CDevice* GetDevice() const override { return m_pDevice; }
    bool IsProductGroup() const override { return true; }
    int GetLinkKind() const override;
    bool SupportsLinks() const override;
    void RequestElementFull(HWND wnd, UserValue user, std::uint16_t tag, int element) override;

    CDevice* m_pDevice;

  protected:
    bool readsNumberWithDescriptor() const override;
    void loadDescriptor(CParmRecord& record, std::uint16_t number,
                        const std::uint8_t* answer) const override;
};

// Records of differences found by a compare. A device compare collects them
// as CCompareItem objects in a CCompareView, a tree item under "Compare
// Results" that the list view shows like a parameter list; the compare of
// two file instances collects them in a CCompareItemList.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/ViewItem.h"
#include "model/ParmRecord.h"

class CCompareItem {
  public:
    // A difference found on a device: the record is filled by copying.
    explicit CCompareItem(std::uint32_t linkKind) : m_nLinkKind(linkKind) {}
    // A difference between two file instances.
    CCompareItem(std::int64_t firstValue, std::int64_t secondValue, std::uint16_t number,
                 std::uint32_t linkKind, std::uint32_t inFile2, std::uint32_t missingInFile1)
        : m_nFirstValue(firstValue),
          m_nSecondValue(secondValue),
          m_nLinkKind(linkKind),
          m_nParmNumber(number),
          m_bInFile2(inFile2),
          m_bMissingInFile1(missingInFile1) {}

    bool IsLink() const { return m_nLinkKind != 0; }

    // File 1 value of a file-instance compare.
    std::int64_t m_nFirstValue = 0;
    // The file value, the default, or the File 2 value.
    std::int64_t m_nSecondValue = 0;
    // The parameter's record at compare time; its number is the compared one.
    CParmRecord m_Parm;
    std::uint32_t m_nLinkKind = 0;  // 0 value difference, 1 link difference
    std::uint16_t m_nParmNumber = 0;
    std::uint32_t m_bInFile2 = 0;
    std::uint32_t m_bMissingInFile1 = 0;
};

// The differences of a file-instance compare, in the order found.
class CCompareItemList {
  public:
    static constexpr std::uint32_t kAttributeValue = 9;
    static constexpr std::uint32_t kAttributeLink = 11;

    std::size_t GetSize() const { return m_items.size(); }
    const CCompareItem* GetAt(std::size_t index) const {
        return index < m_items.size() ? m_items[index].get() : nullptr;
    }
    // Fields by index; past the end every field reads 0 except "missing in
    // File 1", which reads 1.
    std::int64_t GetFirstValue(std::size_t index) const;
    std::int64_t GetSecondValue(std::size_t index) const;
    std::uint16_t GetParmNumber(std::size_t index) const;
    std::uint32_t GetInFile2(std::size_t index) const;
    std::uint32_t GetMissingInFile1(std::size_t index) const;
    std::uint32_t GetLinkKind(std::size_t index) const;

    // Only value (9) and link (11) attributes make an item; others are passed over.
    void AddRecord(std::uint32_t elementClass, std::uint32_t attribute, std::uint16_t number,
                   std::int64_t firstValue, std::int64_t secondValue, std::uint32_t inFile2,
                   std::uint32_t missingInFile1);

    void SetCondensed(bool first, bool second) {
        m_bCondensed[0] = first;
        m_bCondensed[1] = second;
    }
    // Whether File 1 (0) or File 2 (1) was a condensed instance.
    bool IsCondensed(int side) const { return m_bCondensed[side ? 1 : 0]; }
    void RemoveAll() { m_items.clear(); }

  private:
    std::vector<std::unique_ptr<CCompareItem>> m_items;
    bool m_bCondensed[2] = {false, false};
};

// Tree item of kind 8: the differences of one device compare.
class CCompareView : public CViewItem {
  public:
    CCompareView();

    void AddItem(std::unique_ptr<CCompareItem> item);
    const CCompareItem* GetItem(std::uint16_t index) const;
    CCompareItem* FindItemByParmNum(std::uint16_t number);
    std::size_t EntryCount() const override { return m_items.size(); }

    const std::string& GetTimeStamp() const { return m_strTimeStamp; }
    void SetTimeStamp(const std::string& stamp) { m_strTimeStamp = stamp; }
    // The view's name is not cut to the length of a custom view's name.
    const std::string& GetName() const { return m_strName; }
    void SetName(const std::string& name);
    // The label of the view in the tree: its name, "  @ " and its time stamp.
    std::string TreeLabel() const;

    // The cell text of a row of the list view's compare mode (columns 0 to
    // 4); `linkRow` is set for a link difference, whose row is drawn in the
    // link colour.
    std::string CellText(std::uint16_t row, int column, bool& linkRow) const;

    // Compare results are not written into files.
    std::uint32_t WriteToFile(const std::string& path) override;

  private:
    std::vector<std::unique_ptr<CCompareItem>> m_items;
    std::string m_strName;
    std::string m_strTimeStamp;
};

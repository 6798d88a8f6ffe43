// The chain of "Updating Values Before Print": reads a set of values from a
// device, with the text of an enumerated value not known yet, before the
// caller uses them. The sets, by the kind of the tree selection:
//   2 / 3  every parameter of a peripheral or a product, in number order (in
//          the hidden-parameter mode it also builds the device's display
//          order from the parameters that are not hidden; the exploration
//          uses that mode);
//   5      every element of a parameter group;
//   7      every entry of a custom view;
// and, in the diagnostics mode, every diagnostic item of a list, after which
// the diagnostics report is saved.
//
// A value that cannot be read ends the chain with IDCANCEL and a message
// naming it; a caller that can use the rest lets the chain move on instead
// (SetMoveOnFailure), and the values not read are named once at the end.
// The diagnostics report is never saved with a value that was not read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chain/RequestChain.h"
#include "customview/CustomView.h"
#include "model/Device.h"
#include "model/ItemRef.h"
#include "model/ParmFile.h"

class CDevice;
class CParmArray;

class CParmRefreshChain : public kt::chain::CRequestChain {
  public:
    // What the chain reads, found when it starts.
    struct Source {
        CDevice* device = nullptr;
        CParmGroup* group = nullptr;  // kind 5
        CCustomView* view = nullptr;  // kind 7
        std::uint8_t node = 0;        // of the report's lines
        std::uint8_t port = 0;
    };
    using SourceLookup = std::function<Source()>;
    using DeviceLookup = std::function<CDevice*()>;

    // kind: 2 peripheral, 3 product, 5 parameter group, 7 custom view. With
    // diagnosticItems, the diagnostics mode: the items of the list, whose
    // enumeration texts are at enumOffset + item number (kind not used).
    CParmRefreshChain(SourceLookup find, std::uint8_t kind, int hiddenMode,
                      CParmArray* diagnosticItems = nullptr, std::uint16_t enumOffset = 0);
    CParmRefreshChain(DeviceLookup findDevice, std::uint8_t kind, int hiddenMode);

    // A value that cannot be read is passed over instead of ending the chain.
    void SetMoveOnFailure(bool on) { m_bMoveOnFailure = on; }

    const std::string& GetTitle() const { return m_strTitle; }
    int GetLow() const { return 0; }
    int GetHigh() const { return m_nHigh; }
    int GetPosition() const { return m_nPosition; }
    CDevice* GetDevice() const { return m_pDevice; }
    bool IsDiagnostics() const { return m_pItems != nullptr; }
    // The numbers of the values passed over (SetMoveOnFailure).
    const std::vector<int>& Unread() const { return m_unread; }
    // The path of the report saved by the last run ("" when none was).
    const std::string& ReportPath() const { return m_strReportPath; }

    // The diagnostics report of the items, without the file around it.
    struct ReportHeader {
        std::string appName;
        std::string time;  // hh:mm:ss
        std::string date;  // mm/dd/yy
        std::string name;  // the device's name and family, as in the file name
        std::string family;
        char series = 'A';
        bool newerInterface = false;  // the revision as the firmware text
        int revision = 0;             // x 100
        std::string firmware;         // "%d.%03d"
    };
    static std::string DiagnosticsReport(const ReportHeader& header, const CParmArray& items,
                                         std::uint8_t node, std::uint8_t port);
    // The line of one item.
    static std::string DiagnosticsLine(const CParmRecord& item, std::uint8_t node,
                                       std::uint8_t port);
    // "Diagnostics - <name> <family>.txt" without the characters a file
    // name cannot hold.
    static std::string ReportFileName(const std::string& name, const std::string& family);

  protected:
    void OnStart() override;
    // An answer of any other tag: a message, and the chain ends with IDCANCEL.
    void OnOtherAnswer(std::uint16_t tag, const std::uint8_t* record) override;
    void OnOtherFailure(std::uint16_t tag, const std::uint8_t* record) override;

  private:
    void OnDescriptor(const std::uint8_t* record);
    void OnValueText(const std::uint8_t* record);
    void OnGroupElement(const std::uint8_t* record);
    void OnViewEntry(const std::uint8_t* record);
    void OnViewText(const std::uint8_t* record);
    void OnDiagnosticItem(const std::uint8_t* record);
    void OnDiagnosticText(const std::uint8_t* record);

    void StartDevice();
    void StartGroup();
    void StartView();
    void StartDiagnostics();
    // Reads the parameter at this array index, or ends when there is none.
    void ReadFrom(int index);
    // Reads the group's next element, or ends after the last.
    void ReadNextElement();
    void ReadElement(int element);
    void ReadEntry(std::size_t start);
    bool ReadDiagnosticStep(int position);
    void AdvanceDiagnostics();
    void Finish();
    // A value that could not be read: the message and the end, or the next.
    void NotRead(std::uint32_t messageId, int number, const std::function<void()>& next);
    void SaveDiagnosticsReport();
    // False (and the chain ended) when the device has gone meanwhile.
    bool DeviceStillThere();

    SourceLookup m_find;
    // Null once the device has left the tree: the chain then ends.
    DeviceHandle m_pDevice;
    ItemRef<CParmGroup> m_pGroup;
    ItemRef<CCustomView> m_pView;
    CParmArray* m_pItems = nullptr;
    std::uint16_t m_nEnumOffset = 0;
    std::uint8_t m_nKind;
    std::uint8_t m_nNode = 0;
    std::uint8_t m_nPort = 0;
    int m_bHiddenMode;
    bool m_bMoveOnFailure = false;
    std::uint16_t m_nDescriptorTag;
    std::uint16_t m_nTextTag;
    bool m_bTextPending = false;
    bool m_bFinishPending = false;
    int m_nNextElement = 1;
    int m_nElementCount = 0;
    int m_nItemPosition = 0;
    int m_nHigh = 0;
    int m_nPosition = 0;
    std::vector<int> m_unread;
    std::string m_strTitle;
    std::string m_strReportPath;
};

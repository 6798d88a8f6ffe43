/*
 * Runs a chain of device reads in which one answer triggers the next request, until the set is
 * read or the chain ends. OnStart resolves device, group and view afresh and picks a start method
 * by kind; the answer handlers then store the value, ask for a missing enumeration text and
 * request the following value. For devices, groups and views a text may still be on its way while
 * the next value is being read, so Finish waits for it. Diagnostic items go strictly one at a
 * time, and their report is written once the last has been read. Failures come in through
 * OnOtherFailure, where NotRead either stops the chain or notes the number and goes on.
 */
#include "parmdlg/RefreshChain.h"

#include <QDateTime>
#include <cctype>

#include "comm/CommDispatcher.h"
#include "discovery/InterfaceCode.h"
#include "model/AVFile.h"
#include "model/Device.h"
#include "model/ModelTypes.h"
#include "model/ParmRecord.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "wire/Record.h"

using kt::platform::Format;
using kt::platform::LoadString;

namespace {

// Tags of the refresh's requests, with its own window.
enum RefreshTag : std::uint16_t {
    kTagPeripheralDescriptor = 24,
    kTagPeripheralText = 26,
    kTagViewEntry = 27,
    kTagViewText = 29,
    kTagProductDescriptor = 30,
    kTagProductText = 32,
    kTagGroupElement = 64,
    kTagDiagnosticItem = 153,
    kTagDiagnosticText = 154,
};

constexpr std::uint8_t kKindGroup = 5;
constexpr std::uint8_t kKindView = 7;
constexpr std::uint8_t kKindDiagnostics = 255;

// Puts the arguments in place of the %-conversions of a text from the string
// table, one after the other ("%d", "%02d", "%c", "%s").
std::string Substitute(const std::string& text, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        std::size_t j = i + 1;
        std::string width;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
            width.push_back(text[j++]);
        // With no letter or no argument left, only the percent sign is copied here; the digits and
        // letter after it follow as ordinary characters in the next rounds.
        if (j >= text.size() || next >= args.size()) {
            out.push_back(text[i]);
            continue;
        }
        std::string arg = args[next++];
        if (!width.empty() && width[0] == '0') {
            const auto w = static_cast<std::size_t>(std::stoi(width));
            if (arg.size() < w)
                arg.insert(0, w - arg.size(), '0');
        }
        out += arg;
        // Moves to the conversion letter, which the loop's own increment then steps over.
        i = j;
    }
    return out;
}

void TrimBlanks(std::string& text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
}

// Characters are stripped first and blanks second, so blanks laid bare at the end by the stripping
// go as well.
std::string FileNamePart(std::string text) {
    StripFileNameChars(text);
    TrimBlanks(text);
    return text;
}

// True for an enumerated value whose current number has no text stored yet. The descriptor
// handlers use it to ask only for texts that are still needed, so a text already known costs no
// further request.
bool IsTextMissing(const CParmRecord& r) {
    return r.IsEnum() && !r.HasEnumText(static_cast<std::uint16_t>(r.m_nValue));
}

}  // namespace

// A list of diagnostic items overrides the kind and turns the hidden mode off. The kind also fixes
// the tag pair: peripherals have their own descriptor and text tags, and the other kinds take the
// product tags, which is why the group reads can name the product tags directly and still reach
// OnDescriptor and OnValueText.
CParmRefreshChain::CParmRefreshChain(SourceLookup find, std::uint8_t kind, int hiddenMode,
                                     CParmArray* diagnosticItems, std::uint16_t enumOffset)
    : CRequestChain(IDCANCEL),
      m_find(std::move(find)),
      m_pItems(diagnosticItems),
      m_nEnumOffset(enumOffset),
      m_nKind(diagnosticItems ? kKindDiagnostics : kind),
      m_bHiddenMode(diagnosticItems ? 0 : hiddenMode),
      m_nDescriptorTag(kind == kTreePeripheral ? kTagPeripheralDescriptor : kTagProductDescriptor),
      m_nTextTag(kind == kTreePeripheral ? kTagPeripheralText : kTagProductText) {
    if (diagnosticItems) {
        m_strTitle = LoadString(IDS_UPDATING_DIAGNOSTICS_VALUES);
        On(kTagDiagnosticItem,
           [this](std::uint16_t, const std::uint8_t* r) { OnDiagnosticItem(r); });
        On(kTagDiagnosticText,
           [this](std::uint16_t, const std::uint8_t* r) { OnDiagnosticText(r); });
        // Leaves before the other handlers are registered, so in diagnostics mode an answer with a
        // device, group or view tag is not taken as a value.
        return;
    }
    switch (kind) {
        case kKindView:
            m_strTitle = LoadString(IDS_UPDATING_VIEW_PARAMETERS);
            break;
        case kKindGroup:
            m_strTitle = LoadString(IDS_UPDATING_GROUP_PARAMETER_VALUES);
            break;
        default:
            m_strTitle = LoadString(hiddenMode ? IDS_READING_PARAMETERS_FOR_HIDDEN_SUPPORT
                                               : IDS_UPDATING_ALL_PARAMETER_VALUES);
            break;
    }
    On(m_nDescriptorTag, [this](std::uint16_t, const std::uint8_t* r) { OnDescriptor(r); });
    On(m_nTextTag, [this](std::uint16_t, const std::uint8_t* r) { OnValueText(r); });
    On(kTagGroupElement, [this](std::uint16_t, const std::uint8_t* r) { OnGroupElement(r); });
    On(kTagViewEntry, [this](std::uint16_t, const std::uint8_t* r) { OnViewEntry(r); });
    On(kTagViewText, [this](std::uint16_t, const std::uint8_t* r) { OnViewText(r); });
}

// Wraps a plain device lookup as a source without group or view. It therefore suits the
// whole-device kinds; with kind 5 or 7 the start method finds no group or view and ends with
// IDCANCEL.
CParmRefreshChain::CParmRefreshChain(DeviceLookup findDevice, std::uint8_t kind, int hiddenMode)
    : CParmRefreshChain(
          [findDevice = std::move(findDevice)] {
              Source s;
              s.device = findDevice ? findDevice() : nullptr;
              return s;
          },
          kind, hiddenMode) {}

// Looks the source up at the start and not in the constructor, so the chain works on what is there
// when it runs. The skipped numbers and the report path are cleared so that a second run does not
// show results of the first.
void CParmRefreshChain::OnStart() {
    const Source source = m_find ? m_find() : Source{};
    m_pDevice = source.device;
    m_pGroup = source.group;
    m_pView = source.view;
    m_nNode = source.node;
    m_nPort = source.port;
    m_unread.clear();
    m_strReportPath.clear();
    // The item list is tested before the kind, because the diagnostics kind has no case in the
    // switch and would end the chain.
    if (m_pItems) {
        StartDiagnostics();
        return;
    }
    switch (m_nKind) {
        case kTreePeripheral:
        case kTreeProduct:
            StartDevice();
            return;
        case kKindGroup:
            StartGroup();
            return;
        case kKindView:
            StartView();
            return;
        default:
            End(IDCANCEL);
            return;
    }
}

// Answers arrive some time after their requests, and the device may have left the tree in between.
// Call this before using m_pDevice in a handler, and return at once on false, because the chain
// has already been ended.
bool CParmRefreshChain::DeviceStillThere() {
    if (m_pDevice)
        return true;
    End(IDCANCEL);
    return false;
}

// ---- Every parameter of a device ----

void CParmRefreshChain::StartDevice() {
    // A device without a parameter at index 0 has nothing to read, which ends as IDCANCEL and not
    // as an empty success.
    if (!m_pDevice || !m_pDevice->GetParm(0)) {
        End(IDCANCEL);
        return;
    }
    m_nHigh = m_pDevice->GetParmCount();
    m_nPosition = 0;
    CParmRecord* first = m_pDevice->GetParm(0);
    // The parameter number is passed twice: as the number to read and as the user value that comes
    // back with the answer. OnDescriptor relies on that user value to know which parameter the
    // record belongs to.
    m_pDevice->RequestParmFull(GetSafeHwnd(), first->m_nNumber, m_nDescriptorTag, first->m_nNumber);
    Progress(LoadString(IDS_READING_PARAMETERS));
}

void CParmRefreshChain::OnDescriptor(const std::uint8_t* record) {
    if (!DeviceStillThere())
        return;
    const kt::wire::UserValue user = kt::wire::RecordUserValue(record);
    const auto number = static_cast<std::uint16_t>(user);
    CParmRecord* parm = m_pDevice->SetParmFull(number, record);
    // In the hidden mode the display order is built up while reading: a parameter not hidden adds
    // its number less one, so parameter 12 adds entry 11.
    if (parm && m_bHiddenMode && !parm->IsHidden())
        m_pDevice->AddDisplayOrderEntry(static_cast<std::uint32_t>(number - 1));
    // The text is requested without holding up the next parameter; the pending flag makes Finish
    // wait if the text is still out when the values are done.
    if (parm && IsTextMissing(*parm)) {
        m_pDevice->RequestParmEnumText(GetSafeHwnd(), user, m_nTextTag, number,
                                       static_cast<std::uint16_t>(parm->m_nValue));
        m_bTextPending = true;
    }
    // Group elements with a known number are answered under this same tag, so the kind decides
    // whether to go on by element or by parameter number.
    if (m_nKind == kKindGroup) {
        ReadNextElement();
        return;
    }
    // The next parameter by number is the one at the array index of the
    // number just read.
    ReadFrom(static_cast<int>(number));
}

// Takes an array index, not a number: after parameter 5 it is called with 5, which holds parameter
// 6. A missing record at the index is the normal end of the walk.
void CParmRefreshChain::ReadFrom(int index) {
    CParmRecord* next = m_pDevice->GetParm(index);
    if (!next) {
        Finish();
        return;
    }
    m_pDevice->RequestParmFull(GetSafeHwnd(), next->m_nNumber, m_nDescriptorTag, next->m_nNumber);
    m_nPosition = next->m_nNumber;
    Progress(LoadString(IDS_READING_PARAMETER) + Format(" %d", next->m_nNumber));
}

void CParmRefreshChain::OnValueText(const std::uint8_t* record) {
    if (!DeviceStillThere())
        return;
    m_pDevice->StoreValueText(static_cast<std::uint16_t>(kt::wire::RecordUserValue(record)),
                              record);
    // The flag must be cleared before Finish is called, or Finish would see a text still pending
    // and put the end off again.
    m_bTextPending = false;
    if (m_bFinishPending)
        Finish();
}

// ---- A parameter group ----

void CParmRefreshChain::StartGroup() {
    CParmGroup* group = m_pGroup;
    if (!group || !m_pDevice) {
        End(IDCANCEL);
        return;
    }
    // Element 0 is requested here directly, so the next-element counter starts at 1. With three
    // elements, ReadNextElement reads 1 and 2 and finishes when the counter reaches 3.
    m_nElementCount = group->GetElementCount();
    m_nHigh = m_nElementCount;
    m_nPosition = 0;
    m_nNextElement = 1;
    // An empty group counts as done and ends with IDOK, unlike a missing group or device.
    if (m_nElementCount == 0) {
        End(IDOK);
        return;
    }
    Progress(LoadString(IDS_READING_PARAMETERS));
    ReadElement(0);
}

// The element's parameter by number when the number is known and the device
// has it; otherwise the element itself, whose answer gives the number.
void CParmRefreshChain::ReadElement(int element) {
    CParmGroup* group = m_pGroup;
    if (!group || !DeviceStillThere())
        return;
    const std::uint16_t number = group->GetElementParmNumber(element);
    if (number != 0 && m_pDevice->GetParmByNumber(number)) {
        m_pDevice->RequestParmFull(GetSafeHwnd(), number, kTagProductDescriptor, number);
        if (element > 0)
            Progress(LoadString(IDS_READING_PARAMETER) + Format(" %d", number));
    } else {
        // The user value here is the element index and not a parameter number, so OnGroupElement
        // can find the element although its number is not known yet.
        group->RequestElementFull(GetSafeHwnd(), static_cast<kt::wire::UserValue>(element),
                                  kTagGroupElement, element);
    }
}

void CParmRefreshChain::ReadNextElement() {
    if (m_nNextElement >= m_nElementCount) {
        Finish();
        return;
    }
    // The counter moves on before the request is made, so the position shown is the element's
    // number counted from one: element index 1 shows as 2.
    const int element = m_nNextElement++;
    m_nPosition = m_nNextElement;
    ReadElement(element);
}

// Handles the answer to a read by element. With a full descriptor stored, it asks for a missing
// text and goes on to the next element. With only a number, it sends a second request by that
// number, and the chain continues from OnDescriptor when that answer comes.
void CParmRefreshChain::OnGroupElement(const std::uint8_t* record) {
    CParmGroup* group = m_pGroup;
    if (!group || !DeviceStillThere())
        return;
    const auto element = static_cast<int>(kt::wire::RecordUserValue(record));
    // The answer gives the element's number (the element-instance read) or
    // its whole descriptor (where the device answers both at once).
    CParmRecord* parm = group->SetElementParmFull(element, record);
    const std::uint16_t number = group->GetElementParmNumber(element);
    if (parm) {
        if (IsTextMissing(*parm)) {
            m_pDevice->RequestParmEnumText(GetSafeHwnd(), number, kTagProductText, number,
                                           static_cast<std::uint16_t>(parm->m_nValue));
            m_bTextPending = true;
        }
        ReadNextElement();
        return;
    }
    // The element gave no number, or one the device has no parameter for. The message counts
    // elements from one, hence the added 1.
    if (number == 0 || !m_pDevice->GetParmByNumber(number)) {
        NotRead(IDS_REFRESH_ELEMENT_NOT_READ, element + 1, [this] { ReadNextElement(); });
        return;
    }
    m_pDevice->RequestParmFull(GetSafeHwnd(), number, kTagProductDescriptor, number);
    Progress(LoadString(IDS_READING_PARAMETER) + Format(" %d", number));
}

// ---- A custom view ----

void CParmRefreshChain::StartView() {
    CCustomView* view = m_pView;
    if (!view || view->EntryCount() == 0) {
        End(IDCANCEL);
        return;
    }
    m_nHigh = static_cast<int>(view->EntryCount());
    m_nPosition = 0;
    Progress(LoadString(IDS_READING_PARAMETERS));
    ReadEntry(0);
}

// Asks the view to request an entry, beginning the search at the given index. A negative result
// means there was nothing more to request, so this is where the walk over a view finishes.
// Otherwise the result is the index of the entry asked for, shown from one: index 4 gives position
// 5.
void CParmRefreshChain::ReadEntry(std::size_t start) {
    CCustomView* view = m_pView;
    if (!view) {
        End(IDCANCEL);
        return;
    }
    const int found = view->RequestItemParmFull(GetSafeHwnd(), kTagViewEntry, start,
                                                g_CommDispatcher.m_nConnectionKind == 1);
    if (found < 0) {
        Finish();
        return;
    }
    if (found > 0)
        Progress(LoadString(IDS_READING_PARAMETER) + Format(" %d", found + 1));
    m_nPosition = found + 1;
}

void CParmRefreshChain::OnViewEntry(const std::uint8_t* record) {
    CCustomView* view = m_pView;
    if (!view) {
        End(IDCANCEL);
        return;
    }
    // The user value is the entry's index in the view. Reading goes on from the index after it, so
    // the order of the walk rests on the answer and not on a counter.
    const auto index = static_cast<std::size_t>(kt::wire::RecordUserValue(record));
    CParmRecord* parm = view->StoreParmFull(index, record);
    if (parm && IsTextMissing(*parm)) {
        view->RequestItemEnumText(GetSafeHwnd(), kTagViewText, index,
                                  static_cast<std::uint16_t>(parm->m_nValue));
        m_bTextPending = true;
    }
    ReadEntry(index + 1);
}

void CParmRefreshChain::OnViewText(const std::uint8_t* record) {
    CCustomView* view = m_pView;
    if (!view) {
        End(IDCANCEL);
        return;
    }
    view->StoreCurrentEnumText(static_cast<std::size_t>(kt::wire::RecordUserValue(record)),
                               kt::wire::AnswerView(record).Text(4));
    m_bTextPending = false;
    if (m_bFinishPending)
        Finish();
}

// ---- Diagnostic items ----

void CParmRefreshChain::StartDiagnostics() {
    m_nHigh = m_pItems->GetCount();
    m_nPosition = 0;
    // A first item that is missing or cannot be asked for ends the chain here, so an empty list
    // produces no report.
    if (!ReadDiagnosticStep(0))
        End(IDCANCEL);  // nothing to read
}

// Requests the item at this position and returns false, sending nothing, when there is no item, no
// device or no node. It does not end the chain itself; the caller does that.
bool CParmRefreshChain::ReadDiagnosticStep(int position) {
    CParmRecord* item = m_pItems->GetAt(position);
    if (!item || !m_pDevice || !m_pDevice->m_pNode)
        return false;
    // The handlers find their item through this position, not through the record. That holds
    // because just one item is being read at a time.
    m_nItemPosition = position;
    Send(&CCommDispatcher::ReadDiagnosticItem, m_pDevice->Address(), 0, kTagDiagnosticItem,
         item->m_nNumber);
    m_nPosition = position + 1;
    Progress(LoadString(IDS_READING_PARAMETER) + Format(" %d", item->m_nNumber));
    return true;
}

void CParmRefreshChain::OnDiagnosticItem(const std::uint8_t* record) {
    if (!DeviceStillThere())
        return;
    CParmRecord* item = m_pItems->GetAt(m_nItemPosition);
    if (!item) {
        End(IDCANCEL);
        return;
    }
    item->ReloadDescriptor32(record);
    if (IsTextMissing(*item)) {
        // Unlike the other sets, the next item waits until this text has come. OnDiagnosticText
        // still needs the current position to store it.
        m_bTextPending = true;
        // The text is asked for under the offset plus the item's position counted from one: with
        // an offset of 100, the item at position 2 is asked for as 103.
        Send(&CCommDispatcher::ReadParmEnum, m_pDevice->Address(), 0, kTagDiagnosticText,
             static_cast<std::uint16_t>(m_nEnumOffset + m_nItemPosition + 1),
             static_cast<std::uint16_t>(item->m_nValue));
        return;
    }
    AdvanceDiagnostics();
}

void CParmRefreshChain::OnDiagnosticText(const std::uint8_t* record) {
    if (!DeviceStillThere())
        return;
    m_bTextPending = false;
    if (CParmRecord* item = m_pItems->GetAt(m_nItemPosition))
        item->SetEnumText(static_cast<std::uint16_t>(item->m_nValue),
                          kt::wire::AnswerView(record).Text(4));
    AdvanceDiagnostics();
}

// Moves to the next item, or, when the list has no item at that position, saves the report and
// ends. The device is checked again before saving because the report's heading is built from it.
void CParmRefreshChain::AdvanceDiagnostics() {
    const int next = m_nItemPosition + 1;
    if (m_pItems->GetAt(next)) {
        // An item that cannot be asked for leaves the report unwritten.
        if (!ReadDiagnosticStep(next))
            End(IDCANCEL);
        return;
    }
    if (!DeviceStillThere())
        return;
    // Every item has been read: only now is the report written.
    SaveDiagnosticsReport();
    // The chain ends with IDOK even if the user cancels the file dialog or the file cannot be
    // written. An empty ReportPath is how a caller tells that no report was saved.
    End(IDOK);
}

// ---- Ending ----

// The last value text still on its way ends the chain when it comes.
void CParmRefreshChain::Finish() {
    // The handler of the outstanding text, or its failure, calls Finish again because of this
    // flag, and that second call goes on to the end.
    if (m_bTextPending) {
        m_bFinishPending = true;
        return;
    }
    // Names the skipped values in one message, for example "3, 7, 12". The result is still IDOK,
    // so a caller that needs all of them must look at Unread.
    if (!m_unread.empty()) {
        std::string list;
        for (int n : m_unread)
            list += (list.empty() ? "" : ", ") + std::to_string(n);
        kt::platform::KtMessageBox(Substitute(LoadString(IDS_REFRESH_PARMS_SKIPPED), {list}),
                                   MB_OK | MB_ICONEXCLAMATION);
    }
    End(IDOK);
}

void CParmRefreshChain::NotRead(std::uint32_t messageId, int number,
                                const std::function<void()>& next) {
    // The choice to move on is ignored for diagnostic items, since the report must not be written
    // with a gap. That is also why the diagnostic failures may pass an empty function for the next
    // step: it is not called in that mode.
    if (m_bMoveOnFailure && !m_pItems) {
        m_unread.push_back(number);
        next();
        return;
    }
    kt::platform::KtMessageBox(LoadString(IDS_ERROR_UPDATING_PRINT_VALUES) + "\n" +
                                   Substitute(LoadString(messageId), {std::to_string(number)}),
                               MB_OK | MB_ICONEXCLAMATION);
    End(IDCANCEL);
}

void CParmRefreshChain::OnOtherAnswer(std::uint16_t, const std::uint8_t*) {
    kt::platform::KtMessageBox(IDS_ERROR_UPDATING_PRINT_VALUES);
    End(IDCANCEL);
}

void CParmRefreshChain::OnOtherFailure(std::uint16_t tag, const std::uint8_t* record) {
    // The user value means what the request put there: a parameter number for descriptors and
    // value texts, an index for group elements and view entries. Indexes are raised by one for the
    // messages.
    const auto user = static_cast<int>(kt::wire::RecordUserValue(record));
    switch (tag) {
        case kTagPeripheralDescriptor:
        case kTagProductDescriptor:
            NotRead(IDS_REFRESH_PARM_NOT_READ, user, [this, user] {
                if (!DeviceStillThere())
                    return;
                // Not known to be hidden: it stays listed.
                if (m_bHiddenMode && user >= 1)
                    m_pDevice->AddDisplayOrderEntry(static_cast<std::uint32_t>(user - 1));
                // Goes on just as OnDescriptor does after a good answer. For a whole device, a
                // failed parameter 5 leads to index 5, which is parameter 6.
                if (m_nKind == kKindGroup)
                    ReadNextElement();
                else
                    ReadFrom(user);
            });
            return;
        case kTagPeripheralText:
        case kTagProductText:
            // A failed text counts as settled, so the flag is cleared before NotRead. The
            // following value was already requested along with the text, so nothing new is sent
            // here; the chain is only finished if it was waiting for this text.
            m_bTextPending = false;
            NotRead(IDS_REFRESH_PARM_NOT_READ, user, [this] {
                if (m_bFinishPending)
                    Finish();
            });
            return;
        case kTagGroupElement:
            NotRead(IDS_REFRESH_ELEMENT_NOT_READ, user + 1, [this] { ReadNextElement(); });
            return;
        case kTagViewEntry:
            NotRead(IDS_REFRESH_ENTRY_NOT_READ, user + 1,
                    [this, user] { ReadEntry(static_cast<std::size_t>(user) + 1); });
            return;
        case kTagViewText:
            m_bTextPending = false;
            NotRead(IDS_REFRESH_ENTRY_NOT_READ, user + 1, [this] {
                if (m_bFinishPending)
                    Finish();
            });
            return;
        case kTagDiagnosticItem:
        case kTagDiagnosticText: {
            // The item comes from the current position and not from the user value. If it is gone,
            // its place in the list, counted from one, is named instead.
            const CParmRecord* item = m_pItems ? m_pItems->GetAt(m_nItemPosition) : nullptr;
            NotRead(IDS_REFRESH_ITEM_NOT_READ, item ? item->m_nNumber : m_nItemPosition + 1, {});
            return;
        }
        default:
            End(IDCANCEL);
            return;
    }
}

// ---- The diagnostics report ----

std::string CParmRefreshChain::DiagnosticsLine(const CParmRecord& item, std::uint8_t node,
                                               std::uint8_t port) {
    std::string line =
        Format("\r\n\t%s %u: %u.%u", item.IsWritable() ? "*\t" : "R\t", static_cast<unsigned>(node),
               static_cast<unsigned>(port), static_cast<unsigned>(item.m_nNumber));
    // The device pads its texts with blanks; the report leaves them off.
    auto trimmed = [](std::string text) {
        TrimBlanks(text);
        return text;
    };
    line += "\t\t" + trimmed(item.m_strName) + "\t";
    line += trimmed(item.FormatValue(item.m_nValue)) + "\t\t";
    line += trimmed(item.m_strUnits) + "\t";
    return line;
}

std::string CParmRefreshChain::DiagnosticsReport(const ReportHeader& h, const CParmArray& items,
                                                 std::uint8_t node, std::uint8_t port) {
    std::string out = "\r\n" + h.appName + "\t\t\t\t\t";
    out += h.time + "\t\t";
    out += h.date + "\r\n\r\n";
    out += LoadString(IDS_DIAGNOSTICS_REPORT_TITLE);
    out += h.name + " " + h.family + "\r\n";
    // Substitute takes strings, so the single letter is made into a string of length one.
    const std::string series(1, h.series);
    if (h.newerInterface)
        out += Substitute(LoadString(IDS_DIAGNOSTICS_SERIES_FIRMWARE), {series, h.firmware});
    else
        out += Substitute(
            LoadString(IDS_DIAGNOSTICS_SERIES_REVISION),
            {series, std::to_string(h.revision / 100), std::to_string(h.revision % 100)});
    for (int i = 0; i < items.GetCount(); ++i)
        if (const CParmRecord* item = items.GetAt(i))
            out += DiagnosticsLine(*item, node, port);
    return out;
}

// Cleans both parts itself, so it can be called with raw device names. The extension comes from
// the string table, the same entry the save dialog uses as its default.
std::string CParmRefreshChain::ReportFileName(const std::string& name, const std::string& family) {
    return Format("Diagnostics - %s %s", FileNamePart(name).c_str(), FileNamePart(family).c_str()) +
           "." + LoadString(IDS_TEXT_EXTENSION);
}

void CParmRefreshChain::SaveDiagnosticsReport() {
    CDevice* d = m_pDevice;
    ReportHeader h;
    h.appName = kt::platform::kAppTitle;
    // Time and date come from one reading of the clock, so they cannot fall on different sides of
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    h.time = now.toString("hh:mm:ss").toStdString();
    h.date = now.toString("MM/dd/yy").toStdString();
    // The name is cut to its first 16 characters before cleaning, so the result may be shorter
    // still.
    h.name = FileNamePart(d->m_strName.substr(0, 16));
    h.family = FileNamePart(d->GetDeviceName());
    // Series 1 becomes 'A', since 64 + 1 is the character code of 'A', series 2 becomes 'B', and
    // so on.
    h.series = static_cast<char>(64 + d->m_nSeries);
    h.newerInterface = g_nIfClass == 139;
    // Without a stored firmware number the revision is put together from its parts: major 4 and
    // minor 12 give 412. The remainder keeps the minor part below 100 so that it cannot spill into
    // the major part.
    h.revision = d->m_nFirmwareNumber ? d->m_nFirmwareNumber
                                      : d->GetFirmwareMajor() * 100 + d->GetFirmwareMinor() % 100;
    h.firmware = d->FormatFirmwareRev();

    kt::platform::FileDialogRequest r;
    r.save = true;
    r.fileName = ReportFileName(h.name, h.family);
    r.defaultExt = LoadString(IDS_TEXT_EXTENSION);
    r.filter = LoadString(IDS_TEXT_FILE_FILTER);
    const std::string path = kt::platform::Modal().FileDialog(r);
    // An empty path means no file was chosen; the report is then not built at all.
    if (path.empty())
        return;
    const std::string report = DiagnosticsReport(h, *m_pItems, m_nNode, m_nPort);
    if (!kt::platform::SaveTextFile(path, report))
        return;
    // Set only after the file was written, so a path here stands for a saved report.
    m_strReportPath = path;
}

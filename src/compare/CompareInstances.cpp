// The driver of the file-instance compare and the texts of its results.
#include <memory>
#include <vector>

#include "compare/CompareWizard.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "transfer/ConfigInstance.h"
#include "transfer/ConfigSetFile.h"

using kt::platform::Format;
using kt::platform::LoadString;

namespace kt::compare {

namespace {

// Strips blanks and NULs from the end in whatever mix they come; those inside the name stay.
std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// Keeps the low 32 bits and reads them as signed, so 4294967295 is shown as -1.
int Signed32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// The value is appended in hexadecimal: 255 becomes " (FF)".
std::string Instance(const InstanceSide& side, bool withValue) {
    std::string text =
        Format("%s -%d : %d : %s", side.path.c_str(), side.port, side.instance, side.name.c_str());
    if (withValue)
        text += Format(" (%X)", side.value);
    return text;
}

// The decoder reports into the results list.
class ListSink : public kt::transfer::CompareRecordSink {
  public:
    explicit ListSink(CCompareItemList& list) : m_list(list) {}
    void SetCondensed(bool first, bool second) override { m_list.SetCondensed(first, second); }
    void AddRecord(std::uint8_t cls, std::uint8_t attribute, std::uint16_t number,
                   std::int64_t first, std::int64_t second, bool inSecond,
                   bool onlyInSecond) override {
        m_list.AddRecord(std::uint32_t{cls}, std::uint32_t{attribute}, number, first, second,
                         inSecond ? 1u : 0u, onlyInSecond ? 1u : 0u);
    }

  private:
    CCompareItemList& m_list;
};

}  // namespace

// The kind decides how much of a side is known. Kind 0 names both instances, kind 1 has no chosen
// instance for the second side and gives its path alone, kind 2 adds the mismatching values, and
// the rest, such as -1 for a file that could not be read, show just the paths.
std::string MessageFileText(const CompareResultsInfo& info, int side) {
    const InstanceSide& s = info.file[side ? 1 : 0];
    switch (info.messageKind) {
        case 0:
            return Instance(s, false);
        case 1:
            return side ? s.path : Instance(s, false);
        case 2:
            return Instance(s, true);
        default:
            return s.path;
    }
}

std::string FileHeading(const CompareResultsInfo& info, int side) {
    const InstanceSide& s = info.file[side ? 1 : 0];
    return Format("File %d :   %s - %d : %d : %s", side ? 2 : 1, s.path.c_str(), s.port, s.instance,
                  s.name.c_str());
}

// Column 1 is the number, with an "L" before it for a link ("L12"); columns 2 and 3 are the values
// of File 1 and File 2. A side without the parameter shows "-", which keeps it apart from a value
// of 0. A row past the end or another column gives an empty text.
std::string ResultCell(const CCompareItemList& results, std::size_t row, int column) {
    if (row >= results.GetSize())
        return {};
    switch (column) {
        case 1:
            return Format(results.GetLinkKind(row) ? "L%d" : "%d", int(results.GetParmNumber(row)));
        case 2:
            return results.GetMissingInFile1(row)
                       ? "-"
                       : Format("%d", Signed32(results.GetFirstValue(row)));
        case 3:
            return results.GetInFile2(row) ? Format("%d", Signed32(results.GetSecondValue(row)))
                                           : "-";
        default:
            return {};
    }
}

std::string CompareResultsText(const CompareResultsInfo& info, const std::tm& when) {
    char time[16] = {};
    char date[16] = {};
    std::strftime(time, sizeof time, "%H:%M:%S", &when);
    std::strftime(date, sizeof date, "%m/%d/%y", &when);
    std::string text = Format("\r\n%s\t\t", kt::platform::kAppTitle);
    text += Format("%s\t\t", time);
    text += Format("%s\r\n\r\n", date);
    text += Format("%s\r\n\r\n", LoadString(IDS_COMPARE_RESULTS_FOR).c_str());
    text += FileHeading(info, 0) + "\r\n\r\n";
    text += FileHeading(info, 1) + "\r\n\r\n";
    text += Format("\r\n\r\n%s\t%s\t\t%s\r\n\r\n", "Parm/Link #", "File 1 Value", "File 2 Value");
    // Without a result list the text ends after the column headings.
    if (!info.results)
        return text;
    const CCompareItemList& r = *info.results;
    for (std::size_t i = 0; i < r.GetSize(); ++i) {
        text += ResultCell(r, i, 1) + "\t\t" + ResultCell(r, i, 2) + "\t\t\t" +
                ResultCell(r, i, 3) + "\r\n";
    }
    return text;
}

}  // namespace kt::compare

// Runs the wizard as a loop over `page`: each case shows or skips its page and sets the next one.
// Cancelling a page before the results returns IDCANCEL; leaving the results page other than by
// Back returns IDOK, even when that page only carries a message.
int CConfigSetFile::CompareInstances(kt::compare::CompareWizardPages& pages) {
    using namespace kt::compare;
    enum Page { kFiles, kFirst, kSecond, kResults };
    std::vector<Page> shown;  // the pages <Back returns to, last on top
    std::string path[2];
    std::string readPath[2];
    std::unique_ptr<CConfigInstanceList> lists[2];
    int row[2] = {-1, -1};
    int chosen[2] = {-1, -1};
    int compared1 = -1;  // the File 1 instance File 2's choice was made for
    CCompareItemList results;
    CompareResultsInfo info;

    // Describes a side as it stands at the moment of the call, so chosen[] must be set before.
    // With no instance chosen, or no list, only the path is filled.
    const auto side = [&](int s) {
        InstanceSide d;
        d.path = path[s];
        if (lists[s] && chosen[s] >= 0) {
            d.port = lists[s]->GetPort(chosen[s]);
            d.instance = lists[s]->GetInstanceNumber(chosen[s]);
            std::string name;
            lists[s]->GetName(chosen[s], name);
            d.name = TrimRight(name);
        }
        return d;
    };
    // Rebuilds `info` from scratch, so extra fields must be set after the call. It returns
    // kResults so that the caller can assign the page in the same statement.
    const auto message = [&](int kind, const std::string& text) {
        info = CompareResultsInfo{};
        info.resultsMode = false;
        info.messageKind = kind;
        info.message = text;
        info.file[0] = side(0);
        info.file[1] = side(1);
        return kResults;
    };
    // Decodes the chosen pair into the results: the results page, or a
    // message page when nothing differs or a block is damaged.
    const auto compare = [&]() {
        // The list outlives one compare: after Back and another choice, the old records would
        // otherwise mix with the new ones.
        results.RemoveAll();
        ListSink sink(results);
        std::string text;
        if (!DecodeInstancePair(lists[0]->GetBlockList(chosen[0]),
                                lists[1]->GetBlockList(chosen[1]), text, sink))
            return message(0, text);
        if (results.GetSize() == 0)
            return message(0, LoadString(IDS_NO_INSTANCE_DIFFERENCES));
        if (results.IsCondensed(0) || results.IsCondensed(1))
            pages.Message(IDS_COMPARE_FILES_CONDENSED);
        info = CompareResultsInfo{};
        // Points at the local list, so `info` is usable only while this function runs.
        info.results = &results;
        info.file[0] = side(0);
        info.file[1] = side(1);
        return kResults;
    };

    Page page = kFiles;
    // The instance page of one side: IDOK with an instance chosen (the page
    // is then one <Back returns to), kBack with `page` turned to the page
    // before it, else IDCANCEL.
    const auto chooseInstance = [&](int s, bool selectedOnly, Page self) {
        const int r = pages.SelectInstance(s, *lists[s], selectedOnly, row[s], chosen[s]);
        if (r == IDOK && chosen[s] >= 0 && chosen[s] < lists[s]->GetSize()) {
            shown.push_back(self);
            return IDOK;
        }
        if (r == CompareWizardPages::kBack) {
            // The stack is not empty here, since kFiles is put on it before either instance page
            // can open. A page that was skipped was not pushed, so Back passes over it instead of
            // being sent forward again at once.
            page = shown.back();
            shown.pop_back();
            return r;
        }
        return IDCANCEL;
    };
    for (;;) {
        switch (page) {
            case kFiles: {
                if (pages.SelectFiles(path[0], path[1]) != IDOK)
                    return IDCANCEL;
                // Starts the history anew, dropping whatever an earlier round left on it.
                shown.assign(1, kFiles);
                chosen[0] = chosen[1] = -1;
                page = kFirst;
                // Stops at the first file that fails, because message() has then turned the page
                // to kResults.
                for (int s = 0; s < 2 && page == kFirst; ++s) {
                    if (lists[s] && readPath[s] == path[s])
                        continue;  // the same file again: its choice is kept
                    lists[s] = std::make_unique<CConfigInstanceList>();
                    // Cleared before the read, so that a failed read is not taken for a loaded
                    // file the next time.
                    readPath[s].clear();
                    row[s] = -1;
                    // compared1 is an index into the old list. Index 0 of the new file would
                    // otherwise pass for the same instance, and File 2's row would be kept.
                    if (s == 0)
                        compared1 = -1;
                    const std::uint32_t r = ReadSetFile(path[s], *lists[s], -1);
                    // A file that reads without error but holds no instance is reported as
                    // corrupted. The list is dropped before message() is called, so the page shows
                    // paths only and the next try reads the file again.
                    if (r != 0 || lists[s]->GetSize() == 0) {
                        lists[s].reset();
                        page = message(-1, LoadString(r ? r : kt::transfer::kFileCorrupted));
                    } else {
                        readPath[s] = path[s];
                    }
                }
                break;
            }
            case kFirst: {
                // A single instance leaves nothing to choose. The page is not pushed, so Back from
                // the next one leads to the file page.
                if (lists[0]->GetSize() == 1) {
                    chosen[0] = 0;
                    page = kSecond;
                    break;
                }
                const int r = chooseInstance(0, false, kFirst);
                if (r == IDCANCEL)
                    return IDCANCEL;
                if (r == IDOK)
                    page = kSecond;
                break;
            }
            case kSecond: {
                // File 2's row belongs to one choice in File 1, so it is forgotten when that
                // choice changes and kept when the user merely steps back and forth.
                if (compared1 != chosen[0]) {
                    row[1] = -1;
                    compared1 = chosen[0];
                }
                // Only the instances File 1's instance may be compared with
                // stay selected.
                const CTransferBlockList* first = lists[0]->GetBlockList(chosen[0]);
                CConfigInstanceList& second = *lists[1];
                int count = 0;
                int last = -1;
                std::string refusal;
                for (int i = 0; i < second.GetSize(); ++i) {
                    std::string text;
                    const bool ok = CheckCompatible(first, second.GetBlockList(i), false, text);
                    // The flag is rewritten for each instance on every visit, as the compatible
                    // set depends on File 1's choice. The page opened below with selectedOnly set
                    // relies on it.
                    if (CConfigInstance* instance = second.GetInstance(i))
                        instance->m_bSelected = ok ? 1 : 0;
                    if (ok) {
                        ++count;
                        last = i;
                    } else if (refusal.empty()) {
                        refusal = text;
                    }
                }
                if (count == 0) {
                    if (second.GetSize() == 1) {
                        chosen[1] = 0;
                        page = message(2, refusal);
                        // Set after message(), which clears `info`. With one instance in File 2,
                        // the refused check was the only one made in this visit, so the mismatch
                        // values belong to this pair.
                        info.file[0].value = GetMismatchValue(0);
                        info.file[1].value = GetMismatchValue(1);
                    } else {
                        // No single instance is to blame here, so File 2 is shown by its path
                        // alone.
                        chosen[1] = -1;
                        page = message(1, LoadString(IDS_NO_COMPATIBLE_INSTANCE));
                    }
                    break;
                }
                // One compatible instance is compared without asking, even when File 2 holds more.
                if (count == 1) {
                    chosen[1] = last;
                    page = compare();
                    break;
                }
                const int r = chooseInstance(1, true, kSecond);
                if (r == IDCANCEL)
                    return IDCANCEL;
                if (r == IDOK)
                    page = compare();
                break;
            }
            case kResults: {
                const int r = pages.ShowResults(info);
                // Back works from a message page as well: after an unreadable file the stack still
                // holds kFiles, so the user can pick another.
                if (r != CompareWizardPages::kBack || shown.empty())
                    return IDOK;
                page = shown.back();
                shown.pop_back();
                break;
            }
        }
    }
}

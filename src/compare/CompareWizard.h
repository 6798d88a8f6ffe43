// The compare of two configuration-set file instances: File 1's chosen
// instance against the compatible instance of File 2. The driver
// (CConfigSetFile::CompareInstances) reads both files, lets the user pick the
// instances, checks that they may be compared, decodes the pair and lists
// every value or link that differs or stands on one side only. The pages it
// shows are behind CompareWizardPages, so that the driver needs no windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "compare/CompareView.h"

class CConfigInstanceList;

namespace kt::compare {

// One side of the compare: the file and the instance taken from it.
struct InstanceSide {
    std::string path;
    std::string name;  // the instance's name without trailing blanks
    int port = 0;
    int instance = 0;
    std::uint32_t value = 0;  // the differing identity value of message kind 2
};

// What the results page shows: the differences (results mode), or a message
// with the two files or instances it is about.
struct CompareResultsInfo {
    bool resultsMode = true;
    // -1 both paths, 0 both instances, 1 File 1's instance and File 2's
    // path, 2 both instances with their differing values in hexadecimal.
    int messageKind = -1;
    std::string message;
    const CCompareItemList* results = nullptr;  // not owned
    InstanceSide file[2];
};

// The text of the File 1 (side 0) or File 2 (side 1) field of the message page.
std::string MessageFileText(const CompareResultsInfo& info, int side);
// The head line of a side in the saved file and the printout:
// "File 1 :   path - port : instance : name".
std::string FileHeading(const CompareResultsInfo& info, int side);
// A cell of the results list: column 0 is empty, 1 "Parm/Link #", 2 "File1
// Value", 3 "File2 Value".
std::string ResultCell(const CCompareItemList& results, std::size_t row, int column);
// The content of "Compare Results.txt" at that local time (24-hour clock).
std::string CompareResultsText(const CompareResultsInfo& info, const std::tm& when);

// The three pages of the wizard. Each returns the page's result.
class CompareWizardPages {
  public:
    static constexpr int kBack = 1361;

    virtual ~CompareWizardPages() = default;
    // "Select Files To Compare": IDOK with both paths, or IDCANCEL.
    virtual int SelectFiles(std::string& file1, std::string& file2) = 0;
    // "Select Instance ": side 0 for File 1, 1 for File 2; with `selectedOnly`
    // only the selected instances are listed. `row` is the selected row,
    // kept between visits (-1 none). IDOK with `chosen` the instance index,
    // IDCANCEL, or kBack.
    virtual int SelectInstance(int side, CConfigInstanceList& list, bool selectedOnly, int& row,
                               int& chosen) = 0;
    // "Compare Results of Unformatted Data": IDCANCEL (Close) or kBack.
    virtual int ShowResults(const CompareResultsInfo& info) = 0;
    // A message box between pages.
    virtual void Message(std::uint32_t textId) = 0;
};

}  // namespace kt::compare

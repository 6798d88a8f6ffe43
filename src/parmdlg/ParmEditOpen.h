// Opening the parameter editor from a list of parameters, and moving an open
// editor to another row of that list.
//
// The list view opens the editor on a double-clicked row with OpenParmEditor;
// the call returns when the editor is closed (it runs through the modal
// service, so tests may drive the open editor from a scripted dialog answer).
// While it is open, GetOpenParmEditor returns it. The editor's Next and
// Previous (and the main frame's write completion) call the list view's
// EditNextParameter / EditPreviousParameter with its first selected row; the
// list view picks the neighbouring row with NeighbourRow (wrapping at both
// ends) and reloads the open editor with ReloadParmEditor.
#pragma once

#include <cstdint>

class QWidget;
class CDevice;
class CDrvListView;
class CParmRecord;
class CParmEditSheet;

struct ParmEditorArgs {
    QWidget* parent = nullptr;         // the list view's widget, or the Diagnostics page
    CParmRecord* parm = nullptr;       // the row's record (loaded)
    CDrvListView* listView = nullptr;  // null when opened from the Diagnostics page
    std::uint8_t node = 0;             // the row's node number
    bool fromDiagnostics = false;      // the record is a diagnostic item
    std::uint16_t enumOffset = 0;      // diagnostic items: offset of their text numbers
    CDevice* device = nullptr;         // the device that owns the parameter
    bool resumeDeferral = false;       // 1 for custom-view rows
    std::uint32_t lockState = 0;       // the product's lock state; 1 = read-only
};

// Runs the editor on a parameter and returns when it closes (the modal
// service's result). Nothing is opened, and -1 returned, while an editor is
// already open or without a record.
int OpenParmEditor(const ParmEditorArgs& args);

// The editor that is open now, null when none.
CParmEditSheet* GetOpenParmEditor();

// Loads another record into the open editor (all pages rebuilt, first page
// active). False when no editor is open or without a record.
bool ReloadParmEditor(const ParmEditorArgs& args);

// The row after (next) or before (previous) `row` in a list of `rowCount`
// rows, wrapping from the last row to row 0 and from row 0 to the last row.
// A row outside the list (-1: none selected) gives row 0 for next and the
// last row for previous; -1 for an empty list.
int NeighbourRow(int row, int rowCount, bool next);

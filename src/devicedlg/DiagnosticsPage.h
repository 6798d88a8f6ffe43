// The Diagnostics page of the device property sheet: the device's
// diagnostic items with their values, the rows in view kept fresh by a chain
// of reads, the parameter editor on a double-clicked item (moved by its Next
// and Previous), and Save to File, which refreshes every item and writes the
// diagnostics report.
#pragma once

#include "devicedlg/DevicePropertySheet.h"
#include "devicedlg/DiagnosticsChain.h"

class QPushButton;
class QTreeWidget;
struct ParmEditorArgs;

class CDeviceDiagnosticsPage : public CDevicePropertyPage {
  public:
    static constexpr int IDD = 193;
    CDeviceDiagnosticsPage(CDevicePropertySheet& sheet, std::uint32_t captionId, std::uint8_t node,
                           std::uint8_t port, CDevice* device);

    void OnSetActive() override;
    void OnPageActivate(bool active) override;

    kt::devicedlg::CDiagnosticsChain& Chain() { return m_chain; }
    QTreeWidget* List() const { return m_pList; }
    QPushButton* SaveButton() const { return m_pSave; }
    // The first selected row, -1 when none.
    int SelectedRow() const;

    // Double-click on a row: the editor on its item, run modally.
    void OnEditRow(int row);
    // The open editor moves to the next or previous item (wrapping).
    void EditNextItem(int row);
    void EditPreviousItem(int row);
    // Save to File: the value refresh dialog reads every item and saves the
    // report.
    void OnSaveToFile();
    // The marker column shows the writability marks (it blinks while the
    // rows are read).
    bool MarkersShown() const { return !m_bMarkerFlag; }

  protected:
    void OnInitPage() override;

  private:
    void ShowRow(int row);
    void FillRows();
    void UpdateVisibleRows();
    void MoveEditor(int row, bool next);
    void LoadEditor(int row);
    ParmEditorArgs EditorArgs(int row);

    kt::devicedlg::CDiagnosticsChain m_chain;
    std::uint8_t m_nNode;
    std::uint8_t m_nPort;
    bool m_bMarkerFlag = false;
    bool m_bEditorOpen = false;
    QTreeWidget* m_pList = nullptr;
    QPushButton* m_pSave = nullptr;
};

void RegisterDiagnosticsPage();

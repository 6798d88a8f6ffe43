/*
 * Shows the diagnostic items in a list that the chain refreshes, and lets the user edit an item or
 * save the items to a file. Row changes come from the chain through onRowChanged and are drawn
 * from its records; in return the page tells the chain which rows are in view, so scrolling steers
 * what is read. The editor steps through rows by way of MoveEditor and LoadEditor, which act only
 * while m_bEditorOpen is set.
 */
#include "devicedlg/DiagnosticsPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "frame/ArvntDoc.h"
#include "model/ProductDevice.h"
#include "parmdlg/ParmEditOpen.h"
#include "parmdlg/RefreshDlg.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::devicedlg::ChosenPage;
using kt::devicedlg::PageKind;
using kt::platform::Format;
using kt::platform::LoadString;

namespace {

constexpr std::uint32_t kHelpDiagnostics = 193;
constexpr std::uint8_t kDiagnosticsKind = 255;

enum Column { kColMark, kColItem, kColName, kColValue, kColUnits, kColumns };

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A device text without the blanks that pad it.
QString T(const std::string& s) {
    return Q(kt::devicedlg::TrimRight(s));
}

}  // namespace

// The callbacks are set before the list exists, so the methods they reach test m_pList first.
// Requests wait for OnInitPage.
CDeviceDiagnosticsPage::CDeviceDiagnosticsPage(CDevicePropertySheet& sheet, std::uint32_t captionId,
                                               std::uint8_t node, std::uint8_t port,
                                               CDevice* device)
    : CDevicePropertyPage(sheet, captionId, kHelpDiagnostics),
      m_chain(device),
      m_nNode(node),
      m_nPort(port) {
    WatchChain(m_chain);
    m_chain.onRowChanged = [this](int row) {
        if (row < 0)
            FillRows();
        else
            ShowRow(row);
    };
    m_chain.onEditLoaded = [this](int row) { LoadEditor(row); };
}

void CDeviceDiagnosticsPage::OnInitPage() {
    auto* top = new QVBoxLayout(this);
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName("list1169");
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setUniformRowHeights(true);
    m_pList->setColumnCount(kColumns);
    m_pList->setHeaderLabels(
        {" ", Q(LoadString(IDS_DIAG_COLUMN_ITEM)), Q(LoadString(IDS_DIAG_COLUMN_NAME)),
         Q(LoadString(IDS_DIAG_COLUMN_VALUE)), Q(LoadString(IDS_DIAG_COLUMN_UNITS))});
    const int widths[kColumns] = {20, 40, 140, 120, 60};
    for (int c = 0; c < kColumns; ++c)
        m_pList->header()->resizeSection(c, widths[c]);
    m_pList->setMinimumSize(400, 220);
    top->addWidget(m_pList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_pSave = new QPushButton("&Save to File...", this);
    m_pSave->setObjectName("button1223");
    buttons->addWidget(m_pSave);
    top->addLayout(buttons);
    QObject::connect(m_pSave, &QPushButton::clicked, this, [this] { OnSaveToFile(); });
    QObject::connect(
        m_pList, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem* item, int) { OnEditRow(m_pList->indexOfTopLevelItem(item)); });
    QObject::connect(m_pList->verticalScrollBar(), &QScrollBar::valueChanged, this,
                     [this](int) { UpdateVisibleRows(); });
    // Without a device or its node the list stays empty. Begin comes last, when the list that its
    // answers fill has been built.
    if (!Sheet().GetDevice() || !Sheet().GetDevice()->m_pNode)
        return;
    m_chain.Begin();
}

void CDeviceDiagnosticsPage::OnSetActive() {
    // The rows in view are measured first, because Resume picks its next row from them at once.
    UpdateVisibleRows();
    // Shown again: the reads go on at the next row in view.
    m_chain.Resume();
}

// Only the hiding half is handled here; OnSetActive starts the reads again. An answer still on its
// way is stored and shown, but asks for nothing further.
void CDeviceDiagnosticsPage::OnPageActivate(bool active) {
    if (!active)
        m_chain.Pause();
}

void CDeviceDiagnosticsPage::UpdateVisibleRows() {
    if (!m_pList)
        return;
    const int count = m_pList->topLevelItemCount();
    if (count == 0)
        return;
    // The item just inside the viewport's corner is the top row, and its height gives the number
    // of whole rows: a viewport 205 pixels high with rows of 20 gives 10. The chain adds the
    // partly visible row itself. A height of 0 would divide by zero, so the full row count is used
    // instead.
    QTreeWidgetItem* first = m_pList->itemAt(QPoint(1, 1));
    const int top = first ? m_pList->indexOfTopLevelItem(first) : 0;
    const int rowHeight =
        m_pList->visualItemRect(m_pList->topLevelItem(top < 0 ? 0 : top)).height();
    const int perPage =
        rowHeight > 0 ? std::max(1, m_pList->viewport()->height() / rowHeight) : count;
    m_chain.SetVisibleRows(top < 0 ? 0 : top, perPage);
}

void CDeviceDiagnosticsPage::FillRows() {
    if (!m_pList)
        return;
    m_pList->clear();
    for (int row = 0; row < m_chain.ItemCount(); ++row) {
        auto* item = new QTreeWidgetItem(m_pList);
        // The row's position stands in until its record is read; ShowRow then writes the number
        // the record holds.
        item->setText(kColItem, QString::number(row + 1));
    }
    UpdateVisibleRows();
}

void CDeviceDiagnosticsPage::ShowRow(int row) {
    if (!m_pList)
        return;
    QTreeWidgetItem* item = m_pList->topLevelItem(row);
    const CParmRecord* r = m_chain.Item(row);
    if (!item || !r)
        return;
    // The marks blink each time the chain comes round to the top row in view.
    QTreeWidgetItem* first = m_pList->itemAt(QPoint(1, 1));
    // Flipping the flag only at the top row ties the blinking to the pace of the reads. All loaded
    // rows are redrawn with the same flag, so their marks appear and vanish together, while rows
    // not yet read keep an empty mark. Row 0 stands in when no item is found at the corner.
    if (first == item || (!first && row == 0)) {
        m_bMarkerFlag = !m_bMarkerFlag;
        for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
            const CParmRecord* ri = m_chain.Item(i);
            if (ri && ri->m_bLoaded)
                m_pList->topLevelItem(i)->setText(
                    kColMark, m_bMarkerFlag
                                  ? QString(" ")
                                  : Q(LoadString(ri->IsWritable() ? IDS_DIAG_WRITABLE_MARK
                                                                  : IDS_DIAG_READ_ONLY_MARK)));
        }
    }
    // A row read for the first time in mid-cycle takes the current phase here, so it blinks in
    // step with the others.
    item->setText(kColMark, m_bMarkerFlag
                                ? QString(" ")
                                : Q(LoadString(r->IsWritable() ? IDS_DIAG_WRITABLE_MARK
                                                               : IDS_DIAG_READ_ONLY_MARK)));
    item->setText(kColItem, Q(Format("%u", static_cast<unsigned>(r->m_nNumber))));
    item->setText(kColName, T(r->m_strName));
    item->setText(kColValue, T(r->FormatValue(r->m_nValue)));
    item->setText(kColUnits, T(r->m_strUnits));
}

int CDeviceDiagnosticsPage::SelectedRow() const {
    if (!m_pList)
        return -1;
    const auto selected = m_pList->selectedItems();
    return selected.isEmpty() ? -1 : m_pList->indexOfTopLevelItem(selected.front());
}

ParmEditorArgs CDeviceDiagnosticsPage::EditorArgs(int row) {
    ParmEditorArgs args;
    args.parent = this;
    args.parm = m_chain.Item(row);
    args.node = m_nNode;
    args.fromDiagnostics = true;
    args.enumOffset = m_chain.EnumOffset();
    args.device = m_chain.GetDevice();
    args.lockState = Sheet().GetLockState();
    return args;
}

void CDeviceDiagnosticsPage::OnEditRow(int row) {
    CParmRecord* r = m_chain.Item(row);
    // The flag refuses a second editor while one is open, for example after a double click on
    // another row. It is set before OpenParmEditor and cleared after it, so moves and late answers
    // are accepted only during that call.
    if (!r || m_bEditorOpen || !Sheet().GetProductDevice() || !m_chain.GetDevice())
        return;
    m_bEditorOpen = true;
    OpenParmEditor(EditorArgs(row));
    m_bEditorOpen = false;
}

void CDeviceDiagnosticsPage::EditNextItem(int row) {
    MoveEditor(row, true);
}

void CDeviceDiagnosticsPage::EditPreviousItem(int row) {
    MoveEditor(row, false);
}

void CDeviceDiagnosticsPage::MoveEditor(int row, bool next) {
    if (!m_bEditorOpen || !m_pList)
        return;
    // The old row is deselected before the new one is ready. A loaded record moves the editor at
    // once; otherwise the selection stays empty until the read is answered through onEditLoaded,
    // which calls LoadEditor.
    if (QTreeWidgetItem* item = m_pList->topLevelItem(row))
        item->setSelected(false);
    const int to = NeighbourRow(row, m_chain.ItemCount(), next);
    CParmRecord* r = m_chain.Item(to);
    if (!r)
        return;
    if (r->m_bLoaded)
        LoadEditor(to);
    else
        m_chain.ReadForEditor(to);  // the answer moves the editor
}

void CDeviceDiagnosticsPage::LoadEditor(int row) {
    // An answer may arrive after the editor was closed, and is then dropped here.
    if (!m_bEditorOpen || !m_pList || !Sheet().GetProductDevice())
        return;
    ReloadParmEditor(EditorArgs(row));
    if (QTreeWidgetItem* item = m_pList->topLevelItem(row)) {
        m_pList->setCurrentItem(item);
        item->setSelected(true);
        // Scrolling to the row moves the scroll bar, which runs UpdateVisibleRows, so the chain's
        // reads follow the editor to the new rows.
        m_pList->scrollToItem(item);
    }
}

void CDeviceDiagnosticsPage::OnSaveToFile() {
    CArvntDoc* doc = Sheet().GetDocument();
    if (!doc || m_chain.ItemCount() == 0)
        return;
    // The dialog works on the chain's own item array, not on a copy, so every row is drawn again
    // from the records once it has closed.
    CParmRefreshDlg dlg(doc, doc->m_selection.node, kDiagnosticsKind, 0, &m_chain.Items(),
                        m_chain.EnumOffset());
    kt::platform::Modal().RunModal(dlg);
    for (int row = 0; row < m_chain.ItemCount(); ++row)
        ShowRow(row);
}

void RegisterDiagnosticsPage() {
    CDevicePropertySheet::RegisterPage(
        PageKind::Diagnostics, [](CDevicePropertySheet& s, const ChosenPage& chosen, CDevice& d) {
            // A caption id of 0 in the chosen page selects the standard Diagnostics caption.
            return new CDeviceDiagnosticsPage(
                s, chosen.captionId ? chosen.captionId : IDS_CAPTION_DIAGNOSTICS, s.GetNode(),
                d.GetPort(), &d);
        });
}

/*
 * Shows the links of a product in a window and turns clicks into link writes. The window keeps no
 * link data of its own: CLinksDlg listens to the chain and has the window redrawn from it on
 * progress and changes, or closed when the chain ends. A double click on a row opens the source
 * list, and the number chosen there goes to WriteLink. Monitoring in the list view is stopped
 * while the dialog is open and resumed by OnClose, which the Close button, the window's cancel and
 * the destructor share.
 */
#include "parmdlg/LinksDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "comm/CommErrorDlg.h"
#include "frame/DrvListView.h"
#include "model/ProductDevice.h"
#include "parmdlg/DeviceDlgIds.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::platform::Format;
using kt::platform::LoadString;
using namespace kt::parmdlg;

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The list belongs to its Qt parent, so callers keep a plain pointer and never delete it.
QTreeWidget* MakeList(QWidget* parent, const QStringList& headers, const std::vector<int>& widths) {
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHeaderLabels(headers);
    for (std::size_t i = 0; i < widths.size(); ++i)
        list->setColumnWidth(static_cast<int>(i), widths[i]);
    return list;
}

}  // namespace

// The window of the Links dialog: status 1062, progress 1092, the list 1027,
// Clear All Links 1063 and Close.
class CLinksView : public CKtDialog {
  public:
    CLinksView(CLinksDlg& dialog, QWidget* parent)
        : CKtDialog(CLinksDlg::IDD, parent), m_dialog(dialog) {
        auto* layout = new QVBoxLayout(this);
        m_status1062 = new QLabel(this);
        layout->addWidget(m_status1062);
        m_progress1092 = new QProgressBar(this);
        m_progress1092->setTextVisible(false);
        layout->addWidget(m_progress1092);
        m_list1027 = MakeList(
            this, {qs(LoadString(kIdsLinkSinks)), qs(LoadString(kIdsLinkLinkedTo))}, {160, 155});
        m_list1027->setMinimumSize(340, 260);
        layout->addWidget(m_list1027, 1);
        auto* buttons = new QHBoxLayout;
        m_clear1063 = new QPushButton("Clear All Links", this);
        auto* close = new QPushButton("Close", this);
        buttons->addWidget(m_clear1063);
        buttons->addStretch();
        buttons->addWidget(close);
        layout->addLayout(buttons);
        QObject::connect(m_clear1063, &QPushButton::clicked, this,
                         [this] { m_dialog.OnClearAllLinks(); });
        QObject::connect(close, &QPushButton::clicked, this, [this] { m_dialog.OnClose(); });
        QObject::connect(m_list1027, &QTreeWidget::itemDoubleClicked, this,
                         [this](QTreeWidgetItem* item, int) {
                             m_dialog.OnRowDoubleClicked(m_list1027->indexOfTopLevelItem(item));
                         });
    }

    // Redraws everything from the chain's present state, so it can be called at any phase, even
    // before there are rows.
    void Show(const CLinksChain& chain) {
        setWindowTitle(qs(chain.GetTitle()));
        const bool idle = chain.GetPhase() == CLinksChain::Phase::kIdle;
        m_status1062->setText(qs(chain.GetProgressText()));
        m_status1062->setVisible(!idle);
        m_progress1092->setVisible(!idle);
        // The upper end is at least 1 because QProgressBar shows a busy indicator for the range 0
        // to 0.
        m_progress1092->setRange(0, std::max(chain.GetProgressHigh(), 1));
        m_progress1092->setValue(chain.GetProgressPos());
        m_clear1063->setEnabled(!chain.IsLocked() && idle);
        // Existing items are reused so that a refresh does not lose the selection or scroll
        // position. Surplus ones go from the end; takeTopLevelItem hands over ownership, hence the
        // delete.
        while (m_list1027->topLevelItemCount() > chain.GetRowCount())
            delete m_list1027->takeTopLevelItem(m_list1027->topLevelItemCount() - 1);
        for (int row = 0; row < chain.GetRowCount(); ++row) {
            QTreeWidgetItem* item = m_list1027->topLevelItem(row);
            if (!item) {
                // Constructing the item with the list as parent appends it, which keeps item index
                // and chain row equal. Double clicks rely on that.
                item = new QTreeWidgetItem(m_list1027);
            }
            item->setText(0, qs(chain.SinkText(row)));
            item->setText(1, qs(chain.LinkText(row)));
        }
    }

    // Accepting does nothing, so this window is not closed by a default OK; leaving goes through
    // OnClose.
    void OnOK() override {}
    void OnCancel() override { m_dialog.OnClose(); }

    CLinksDlg& m_dialog;
    QLabel* m_status1062 = nullptr;
    QProgressBar* m_progress1092 = nullptr;
    QTreeWidget* m_list1027 = nullptr;
    QPushButton* m_clear1063 = nullptr;
};

// Lets the user pick a source for one sink. The row index is the parameter number, with row 0
// meaning no link, so the selection can be used directly as the source. Name and selection have to
// be set before the dialog runs, because OnInitDialog reads them.
CLinkSourceDlg::CLinkSourceDlg(const CLinksChain& sources, QWidget* parent)
    : CKtDialog(IDD, parent), m_sources(sources) {
    setWindowTitle("Sources");
    auto* layout = new QVBoxLayout(this);
    m_name1044 = new QLabel(this);
    layout->addWidget(m_name1044);
    m_list1060 = MakeList(this, {qs(LoadString(kIdsLinkSources))}, {160});
    m_list1060->setMinimumSize(220, 260);
    layout->addWidget(m_list1060, 1);
    auto* buttons = new QHBoxLayout;
    auto* link = new QPushButton("Link", this);
    link->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    auto* clear = new QPushButton("Clear", this);
    buttons->addWidget(link);
    buttons->addWidget(cancel);
    buttons->addWidget(clear);
    layout->addLayout(buttons);
    QObject::connect(link, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    QObject::connect(clear, &QPushButton::clicked, this, [this] { OnClear(); });
    QObject::connect(m_list1060, &QTreeWidget::itemClicked, this,
                     [this](QTreeWidgetItem* item, int) {
                         OnRowClicked(m_list1060->indexOfTopLevelItem(item));
                     });
    QObject::connect(m_list1060, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem* item, int) {
                         // The row is stored first because OnOK decides by m_nSelection.
                         OnRowClicked(m_list1060->indexOfTopLevelItem(item));
                         OnOK();
                     });
}

// A link outside the list is ignored and the earlier selection stays: with a source count of 120,
// link 300 changes nothing.
void CLinkSourceDlg::SetSelection(int link) {
    if (link >= 0 && link <= m_sources.GetSourceCount())
        m_nSelection = link;
}

void CLinkSourceDlg::OnInitDialog() {
    m_name1044->setText(qs(m_strParmName));
    m_list1060->clear();
    new QTreeWidgetItem(m_list1060,
                        {qs(Format("%u  %s", 0u, LoadString(kIdsSourceNoLink).c_str()))});
    // Numbers without a name still get a row, with only the number in it. Skipping them would
    // shift later rows away from their parameter numbers.
    for (std::uint16_t i = 1; i <= m_sources.GetSourceCount(); ++i)
        new QTreeWidgetItem(
            m_list1060,
            {qs(Format("%u  %s", static_cast<unsigned>(i), m_sources.SourceName(i).c_str()))});
    // topLevelItem gives null for an index outside the list, so without a valid selection no row
    // is highlighted.
    if (QTreeWidgetItem* item = m_list1060->topLevelItem(m_nSelection)) {
        m_list1060->setCurrentItem(item);
        m_list1060->scrollToItem(item);
        m_list1060->setFocus();
    }
}

void CLinkSourceDlg::OnRowClicked(int row) {
    if (row >= 0 && row <= m_sources.GetSourceCount())
        m_nSelection = row;
}

// Ends as OK with source 0, which the caller writes like any other choice and which removes the
// link.
void CLinkSourceDlg::OnClear() {
    m_nSelection = 0;
    EndDialog(IDOK);
}

void CLinkSourceDlg::OnOK() {
    // With nothing selected, OK counts as cancel and no link is written.
    EndDialog(m_nSelection >= 0 ? IDOK : IDCANCEL);
}

// The chain gets a lookup instead of a pointer, so the product is fetched when the chain starts,
// not when the dialog is constructed.
CLinksDlg::CLinksDlg(CProductDevice* device, CDrvListView* listView, QWidget* parent)
    : CChainDialog(m_chain, parent),
      m_chain([this]() -> CProductDevice* { return m_pDevice.Get(); }),
      m_pDevice(device),
      m_pListView(listView) {
    m_chain.SetListener(this);
    m_chain.m_changed = [this] { Refresh(); };
    m_chain.m_showCommError = [this](const kt::wire::ErrorBlock& block, std::uint32_t messageId) {
        CCommErrorDlg dlg(block, messageId, 0, 0, 0, GetParentWidget());
        kt::platform::Modal().RunModal(dlg);
    };
    // Remembers that monitoring was on, so that OnClose resumes it only in that case.
    if (m_pListView && m_pListView->m_bMonitor) {
        m_bMonitorWasOn = true;
        m_pListView->StopMonitor();
    }
}

// The callbacks are taken away first: OnClose may still end the chain, which would otherwise
// report into a dialog that is being destroyed. If the dialog was closed before, OnClose does
// nothing.
CLinksDlg::~CLinksDlg() {
    m_chain.SetListener(nullptr);
    m_chain.m_changed = nullptr;
    OnClose();
}

CKtDialog* CLinksDlg::GetWindow() const {
    return m_pWindow;
}

std::unique_ptr<CKtDialog> CLinksDlg::MakeWindow(QWidget* parent) {
    auto view = std::make_unique<CLinksView>(*this, parent);
    // The caller owns the window; this plain pointer is for redrawing and closing it. It must be
    // set before Refresh, which does nothing without a window.
    m_pWindow = view.get();
    Refresh();
    return view;
}

void CLinksDlg::Refresh() {
    if (m_pWindow)
        m_pWindow->Show(m_chain);
}

void CLinksDlg::OnProgress(const std::string&) {
    Refresh();
}

// The chain's result becomes the window's result: IDOK after Close, IDABORT when the product is
// gone.
void CLinksDlg::OnEnded(int result) {
    if (m_pWindow)
        m_pWindow->done(result);
    ChainEnded();
}

void CLinksDlg::OnRowDoubleClicked(int row) {
    if (m_chain.IsLocked() || m_chain.GetPhase() != CLinksChain::Phase::kIdle || row < 0 ||
        row >= m_chain.GetRowCount())
        return;
    CLinkSourceDlg dlg(m_chain, m_pWindow);
    const std::uint16_t number = m_chain.GetRowParm(row);
    dlg.SetParmName(m_chain.SourceName(number));
    dlg.SetSelection(m_chain.GetRowLink(row));
    // The chain can change while the source list is open, for instance when the product leaves the
    // tree. WriteLink therefore tests lock, phase and row again.
    if (kt::platform::Modal().RunModal(dlg) != IDOK || dlg.GetSelection() < 0)
        return;
    // The selection lies between 0 and the 16-bit source count, so the cast loses nothing.
    m_chain.WriteLink(row, static_cast<std::uint16_t>(dlg.GetSelection()));
}

void CLinksDlg::OnClearAllLinks() {
    if (m_chain.IsLocked() || m_chain.GetPhase() != CLinksChain::Phase::kIdle)
        return;
    // The second button, No, is the default, so pressing Enter by reflex clears nothing.
    if (kt::platform::KtMessageBox(kIdsLinksClearAsk,
                                   MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
        return;
    m_chain.ClearAll();
}

void CLinksDlg::OnClose() {
    if (m_bClosed)
        return;
    // Set before the chain is closed, so a call that arrives during the ending, or later from the
    // destructor, returns at once.
    m_bClosed = true;
    m_chain.Close();
    if (m_bMonitorWasOn && m_pListView)
        m_pListView->RequestNextValue();
}

/*
 * Shows the network search on screen and turns its outcome into a list to choose from, a question,
 * or the end of the dialog. OnInitDialog starts the chain, the chain reports to OnEnded, and
 * FinishSearch acts on the records from the event loop. All ways out go through finish, which lets
 * only the first result count. After an OK, the caller reads the network from Chosen, and
 * m_bDropNodes tells whether the user agreed to drop the connected nodes.
 */
#include "discovery/NetworkDiscoveryDlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "comm/CommErrorDlg.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::platform::KtMessageBox;

namespace {

constexpr std::uint32_t kIdsCommError = 207;
constexpr std::uint32_t kIdsNoNetworkCard = IDS_NO_NETWORK_CARD;
constexpr const char* kSearching = "Determining the type of networks available.";
constexpr const char* kChoose = "Select one network for connection";
constexpr const char* kChangeQuestion =
    "You have changed the network.\nPreviously connected nodes will be removed from the "
    "display.\nDo you wish to continue?";

}  // namespace

CNetworkDiscoveryDlg::CNetworkDiscoveryDlg(std::uint8_t connectedPort, QWidget* parent)
    : CKtDialog(IDD, parent), m_nConnectedPort(connectedPort) {
    setWindowTitle("Network Discovery Dialog");
    auto* layout = new QVBoxLayout(this);
    m_status1270 = new QLabel(kSearching, this);
    layout->addWidget(m_status1270);
    m_group1272 = new QGroupBox("Select Network", this);
    auto* groupLayout = new QHBoxLayout(m_group1272);
    m_list1163 = new QListWidget(m_group1272);
    m_list1163->setMinimumWidth(240);
    m_list1163->setSelectionMode(QAbstractItemView::SingleSelection);
    groupLayout->addWidget(m_list1163, 1);
    m_select1223 = new QPushButton("Select", m_group1272);
    groupLayout->addWidget(m_select1223, 0, Qt::AlignTop);
    layout->addWidget(m_group1272, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_cancel = new QPushButton("Cancel", this);
    row->addWidget(m_cancel);
    layout->addLayout(row);
    connect(m_select1223, &QPushButton::clicked, this, [this] { OnSelect(); });
    connect(m_list1163, &QListWidget::itemDoubleClicked, this, [this] { OnSelect(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    m_chain.SetListener(this);
    // Runs inside the chain's failure handling: the chain ends the search only after this returns,
    // so the error dialog comes before the end of this one.
    m_chain.SetErrorShower([this](const kt::wire::ErrorBlock& block) {
        CCommErrorDlg dlg(block, kIdsCommError, 0, 0, 0, this);
        kt::platform::Modal().RunModal(dlg);
    });
}

CNetworkDiscoveryDlg::~CNetworkDiscoveryDlg() {
    // The listener goes first, so that nothing caused by Cancel can call OnEnded on a dialog being
    // destroyed. A call already queued there is dropped by Qt along with its context object.
    m_chain.SetListener(nullptr);
    m_chain.Cancel();
}

int CNetworkDiscoveryDlg::DoModal() {
    return kt::platform::Modal().RunModal(*this);
}

void CNetworkDiscoveryDlg::OnInitDialog() {
    // Puts the dialog in its searching state before the first request, which may fail at once when
    // the port is not open.
    ShowSelection(false);
    m_chain.Start();
}

void CNetworkDiscoveryDlg::ShowSelection(bool choose) {
    m_bChoosing = choose;
    // While searching the dialog is on screen but takes no input.
    setEnabled(choose);
    m_group1272->setVisible(choose);
    m_status1270->setText(choose ? kChoose : kSearching);
}

void CNetworkDiscoveryDlg::OnEnded(int result) {
    // Decided after the handler that ended the search has returned.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            // The dialog may have ended between the queueing and this call, for instance through
            // OnCancel; a late result is then ignored.
            if (m_nEndResult >= 0)
                return;
            if (result == kt::discovery::kSearchDone) {
                FinishSearch();
            } else {
                // A search that failed leaves a dialog that can be closed.
                setEnabled(true);
                finish(IDCANCEL);
            }
        },
        Qt::QueuedConnection);
}

void CNetworkDiscoveryDlg::FinishSearch() {
    using kt::discovery::DiscoveryChoice;
    const auto& records = m_chain.Records();
    switch (kt::discovery::ChooseAfterSearch(records, m_nConnectedPort).kind) {
        case DiscoveryChoice::kChoose:
            m_list1163->clear();
            // Rows are added in record order and the list must stay unsorted: OnSelect and Chosen
            // use the row number as the index into the records.
            for (const auto& r : records)
                m_list1163->addItem(QString::fromStdString(r.RowText()));
            ShowSelection(true);
            // Preselects the first network; without a current row, currentRow is -1 and Select
            // would do nothing.
            m_list1163->setCurrentRow(0);
            break;
        case DiscoveryChoice::kAskDrop:
            setEnabled(true);
            if (!AgreeToDrop()) {
                finish(IDCANCEL);
                break;
            }
            // Set only after a yes, and before finish, so it is in place when the caller gets
            // IDOK.
            m_bDropNodes = 1;
            finish(IDOK);
            break;
        case DiscoveryChoice::kEndWithFirst:
            finish(IDOK);
            break;
        case DiscoveryChoice::kNoNetwork:
            setEnabled(true);
            // Here the gateway has peripherals but none gave a record. When it has none at all,
            // the chain shows this message itself and ends with IDCANCEL, so it appears once
            // either way.
            KtMessageBox(kIdsNoNetworkCard, MB_OK | MB_ICONEXCLAMATION);
            finish(IDCANCEL);
            break;
    }
}

bool CNetworkDiscoveryDlg::AgreeToDrop() {
    // The second button, No, is the default, and any answer but Yes counts as a refusal.
    return KtMessageBox(kChangeQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CNetworkDiscoveryDlg::OnSelect() {
    const int row = m_list1163->currentRow();
    const auto& records = m_chain.Records();
    // A double click arrives here as well as the button, so the state and the row are checked
    // before the records are indexed.
    if (!m_bChoosing || row < 0 || row >= static_cast<int>(records.size()))
        return;
    if (kt::discovery::ChangesNetwork(records[static_cast<std::size_t>(row)], m_nConnectedPort)) {
        // A refusal leaves the list open, and another network can still be picked.
        if (!AgreeToDrop())
            return;
        m_bDropNodes = 1;
    }
    m_nChosen = static_cast<std::uint8_t>(row);
    finish(IDOK);
}

void CNetworkDiscoveryDlg::OnCancel() {
    m_chain.Cancel();
    finish(IDCANCEL);
}

void CNetworkDiscoveryDlg::finish(int result) {
    if (m_nEndResult >= 0)
        return;
    m_nEndResult = result;
    EndDialog(result);
}

// Returns a copy, which outlives the dialog and its chain. If the index fits no record the result
// is an empty one, recognisable by port 0, as real ports start at 1.
kt::discovery::NetworkRecord CNetworkDiscoveryDlg::Chosen() const {
    const auto& records = m_chain.Records();
    return m_nChosen < records.size() ? records[m_nChosen] : kt::discovery::NetworkRecord{};
}

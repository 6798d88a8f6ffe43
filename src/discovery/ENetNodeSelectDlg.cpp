#include "discovery/ENetNodeSelectDlg.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "comm/CommDispatcher.h"
#include "model/ModelServices.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

using kt::discovery::ENetNode;
using kt::discovery::ENetNodeTable;
using kt::platform::KtMessageBox;
using kt::platform::LoadString;

namespace {

constexpr std::uint32_t kIdsNodeColumn = IDS_NODE_COLUMN;
constexpr std::uint32_t kIdsAddressColumn = IDS_ADDRESS_COLUMN;
constexpr std::uint32_t kIdsOnline = IDS_ONLINE;
constexpr std::uint32_t kIdsNotAnswering = IDS_NOT_ANSWERING;
constexpr std::uint32_t kIdsSaveChanges = IDS_SAVE_NETWORK_CHANGES;
constexpr std::uint32_t kIdsCouldNotCreateFile = 166;
constexpr std::uint16_t kPathNetworkFile = 4;
constexpr const char* kNetworkPathValue = "Network Path";
constexpr const char* kCheckingText = "...";
constexpr int kStatusColumn = 2;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The network file the list opens with: the last one opened or saved, else
// the one the common paths name.
std::string startFile() {
    std::string path = kt::platform::GetCommonKeyValue(kNetworkPathValue);
    if (!path.empty() && QFileInfo(qs(path)).isFile())
        return path;
    path.clear();
    if (kt::model::GetCommonPath(path, kPathNetworkFile) && QFileInfo(qs(path)).isFile())
        return path;
    return {};
}

}  // namespace

CENetNodeSelectDlg::CENetNodeSelectDlg(std::uint8_t* resultCount, ENetNodeTable* result,
                                       int* hidden, std::uint8_t routePort, std::uint8_t station,
                                       QWidget* parent)
    : CKtDialog(IDD, parent), m_pResultCount(resultCount), m_pResult(result), m_pHidden(hidden) {
    if (m_pResult)
        m_pResult->fill(ENetNode{});
    if (m_pResultCount)
        *m_pResultCount = 0;
    setWindowTitle("Network Connection - Node Selection - Ethernet");
    m_check = std::make_unique<kt::discovery::CNodeCheckChain>(
        *this, g_CommDispatcher.m_nConnectionKind != 0, routePort, station);

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* nameRow = new QHBoxLayout;
    m_name = new QLineEdit(this);
    // Longer names could not be read back from the network file.
    m_name->setMaxLength(static_cast<int>(kt::discovery::kMaxNetworkNameLength));
    nameRow->addWidget(new QLabel("Network Name:", this));
    nameRow->addWidget(m_name, 1);
    left->addLayout(nameRow);
    m_list = new kt::discovery::CSortListCtrl(this);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setMinimumSize(270, 220);
    left->addWidget(m_list, 1);
    m_showHidden = new QCheckBox("Show Hidden Parameters", this);
    left->addWidget(m_showHidden);
    layout->addLayout(left, 1);

    auto* buttons = new QVBoxLayout;
    auto button = [&](const char* text) {
        auto* b = new QPushButton(text, this);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_connect = button("Connect");
    m_connect->setDefault(true);
    buttons->addSpacing(8);
    m_newNetwork = button("New Network");
    m_openNetwork = button("Open Network");
    m_saveNetwork = button("Save Network");
    buttons->addSpacing(8);
    m_addNodeButton = button("Add Node");
    m_removeNode = button("Remove Node");
    m_editNode = button("Edit Node");
    buttons->addStretch(1);
    m_close = button("Close");
    layout->addLayout(buttons);

    m_addNode = std::make_unique<CAddNodeDlg>(this);

    connect(m_connect, &QPushButton::clicked, this, [this] { OnConnect(); });
    connect(m_newNetwork, &QPushButton::clicked, this, [this] { OnNewNetwork(); });
    connect(m_openNetwork, &QPushButton::clicked, this, [this] { OnOpenNetwork(); });
    connect(m_saveNetwork, &QPushButton::clicked, this, [this] { OnSaveNetwork(); });
    connect(m_addNodeButton, &QPushButton::clicked, this, [this] { OnAddNode(); });
    connect(m_removeNode, &QPushButton::clicked, this, [this] { OnRemoveNode(); });
    connect(m_editNode, &QPushButton::clicked, this, [this] { OnEditNode(); });
    connect(m_close, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& t) { OnNameEdited(t); });
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { OnConnect(); });
    connect(m_list, &kt::discovery::CSortListCtrl::VScroll, this,
            [this](int code, int) { OnListScroll(code); });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnSelectionChanged(); });
}

CENetNodeSelectDlg::~CENetNodeSelectDlg() {
    m_check->Stop();
}

void CENetNodeSelectDlg::OnInitDialog() {
    m_list->SetColumnHeadings(LoadString(kIdsNodeColumn) + ",50;" + LoadString(kIdsAddressColumn) +
                              ",130;Status,73");
    resetButtons();
    m_showHidden->setChecked(m_pHidden && *m_pHidden == 0);
    const std::string path = startFile();
    bool loaded = true;
    if (!path.empty()) {
        std::uint8_t code = kt::discovery::kNetworkFileLoaded;
        loaded = m_file.LoadNetworkFile(path, code);
        if (!loaded) {
            KtMessageBox(kIdsCouldNotCreateFile, MB_OK | MB_ICONSTOP);
            m_file.NewNetwork();
        }
    } else {
        m_file.NewNetwork();
    }
    fillList();
    // A network that could not be read is not checked.
    if (loaded)
        m_check->Start();
}

void CENetNodeSelectDlg::resetButtons() {
    m_file.SetChanged(false);
    m_connect->setEnabled(false);
    m_editNode->setEnabled(false);
    m_removeNode->setEnabled(false);
    m_saveNetwork->setEnabled(false);
}

void CENetNodeSelectDlg::fillList() {
    const QSignalBlocker block(m_list->selectionModel());
    m_list->DeleteAllItems();
    for (int index : m_file.Network().rows)
        addRow(index);
    m_name->setText(qs(m_file.Name()));
}

int CENetNodeSelectDlg::addRow(int tableIndex) {
    const ENetNode& e = m_file.Network().table[static_cast<std::size_t>(tableIndex)];
    const int row = m_list->AddRow(
        {std::to_string(e.node), kt::discovery::FormatNodeAddress(e.address), kCheckingText});
    m_list->SetItemData(row, static_cast<std::uint32_t>(tableIndex));
    return row;
}

void CENetNodeSelectDlg::takeListOrder() {
    std::vector<int>& rows = m_file.Network().rows;
    rows.clear();
    for (int r = 0; r < m_list->GetItemCount(); ++r)
        rows.push_back(static_cast<int>(m_list->GetItemData(r)));
}

std::vector<int> CENetNodeSelectDlg::VisibleEntries(bool firstOnly) const {
    std::vector<int> entries;
    const int count = m_list->GetItemCount();
    const int top = std::max(0, m_list->GetTopIndex());
    const int last =
        firstOnly ? top : std::min(count - 1, top + std::max(1, m_list->GetCountPerPage()) - 1);
    for (int r = top; r <= last && r < count; ++r)
        entries.push_back(static_cast<int>(m_list->GetItemData(r)));
    return entries;
}

ENetNode CENetNodeSelectDlg::Entry(int tableIndex) const {
    if (tableIndex < 0 || tableIndex >= static_cast<int>(kt::discovery::kNodeTableSize))
        return {};
    return m_file.Network().table[static_cast<std::size_t>(tableIndex)];
}

void CENetNodeSelectDlg::ShowStatus(int tableIndex, bool online) {
    const int row = m_list->FindItemData(static_cast<std::uint32_t>(tableIndex));
    if (row >= 0)
        m_list->SetItemText(row, kStatusColumn, LoadString(online ? kIdsOnline : kIdsNotAnswering));
}

void CENetNodeSelectDlg::ColourToggled(bool toggle) {
    QPalette p = m_list->palette();
    const QColor text = palette().color(QPalette::Text);
    p.setColor(QPalette::Text, m_check->IsEthernet() && !toggle ? QColor(0, 0, 255) : text);
    m_list->setPalette(p);
}

std::string CENetNodeSelectDlg::StatusOf(std::uint8_t node) const {
    if (node == 0)
        return {};
    const int row = m_list->FindItemData(static_cast<std::uint32_t>(node - 1));
    return row < 0 ? std::string() : m_list->GetItemText(row, kStatusColumn);
}

void CENetNodeSelectDlg::OnSelectionChanged() {
    m_check->CancelPending();
    stopChecking();
    const std::size_t selected = m_list->GetSelectedRows().size();
    m_connect->setEnabled(selected > 0);
    m_removeNode->setEnabled(selected > 0);
    m_editNode->setEnabled(selected == 1);
}

void CENetNodeSelectDlg::OnAddNode() {
    stopChecking();
    m_addNode->SetNode(0, 0, &m_file.Network().table, 1);
    if (kt::platform::Modal().RunModal(*m_addNode) == IDOK && m_addNode->m_nNode != 0) {
        const std::uint8_t node = m_addNode->m_nNode;
        const bool listed = m_file.Network().RowOf(node) >= 0;
        takeListOrder();
        m_file.Network().SetNode(node, m_addNode->m_nAddress);
        if (!listed)
            addRow(node - 1);
        m_list->SortByColumn(0, true);
        m_file.SetChanged(true);
        m_saveNetwork->setEnabled(true);
    }
    resumeChecking();
}

void CENetNodeSelectDlg::OnEditNode() {
    stopChecking();
    const std::vector<int> rows = m_list->GetSelectedRows();
    if (!rows.empty()) {
        const int row = rows.front();
        const ENetNode e = Entry(static_cast<int>(m_list->GetItemData(row)));
        m_addNode->SetNode(e.node, e.address, &m_file.Network().table, 0);
        if (e.node != 0 && kt::platform::Modal().RunModal(*m_addNode) == IDOK &&
            m_addNode->m_nAddress != e.address) {
            takeListOrder();
            m_file.Network().SetNode(e.node, m_addNode->m_nAddress);
            m_list->SetItemText(row, 1, kt::discovery::FormatNodeAddress(m_addNode->m_nAddress));
            m_list->SetItemText(row, kStatusColumn, kCheckingText);
            m_file.SetChanged(true);
            m_saveNetwork->setEnabled(true);
        }
    }
    resumeChecking();
}

void CENetNodeSelectDlg::OnRemoveNode() {
    stopChecking();
    std::vector<int> rows = m_list->GetSelectedRows();
    // From the bottom up, so that the rows above keep their positions.
    std::sort(rows.rbegin(), rows.rend());
    {
        const QSignalBlocker block(m_list->selectionModel());
        for (int row : rows) {
            const auto index = m_list->GetItemData(row);
            m_file.Network().RemoveNode(static_cast<std::uint8_t>(index + 1));
            m_list->DeleteItem(row);
        }
    }
    m_list->SortByColumn(0, true);
    takeListOrder();
    m_saveNetwork->setEnabled(true);
    m_file.SetChanged(true);
    const int current = m_list->currentIndex().row();
    if (current >= 0)
        m_list->SetItemSelected(current, true);
    if (m_list->GetItemCount() == 0) {
        m_editNode->setEnabled(false);
        m_removeNode->setEnabled(false);
    }
    resumeChecking();
}

void CENetNodeSelectDlg::OnNameEdited(const QString& text) {
    const std::string name = text.toStdString();
    if (name == m_file.Name())
        return;
    m_file.SetName(name);
    m_saveNetwork->setEnabled(true);
}

void CENetNodeSelectDlg::askToSave() {
    if (m_file.IsChanged() && KtMessageBox(kIdsSaveChanges, MB_YESNO | MB_ICONQUESTION) == IDYES)
        OnSaveNetwork();
}

void CENetNodeSelectDlg::OnNewNetwork() {
    stopChecking();
    askToSave();
    m_file.NewNetwork();
    fillList();
    resetButtons();
    resumeChecking();
    // A list that opened on an unreadable file starts its checks now.
    m_check->Start();
}

void CENetNodeSelectDlg::OnOpenNetwork() {
    stopChecking();
    askToSave();
    if (m_file.OpenNetwork()) {
        fillList();
        resetButtons();
        resumeChecking();
        if (m_check->HasStarted())
            m_check->CheckFirstVisible();
        else
            m_check->Start();
    }
}

void CENetNodeSelectDlg::OnSaveNetwork() {
    stopChecking();
    takeListOrder();
    if (m_file.SaveNetwork()) {
        m_saveNetwork->setEnabled(false);
        resumeChecking();
    }
}

void CENetNodeSelectDlg::OnConnect() {
    const std::vector<int> rows = m_list->GetSelectedRows();
    if (rows.empty())
        return;
    askToSave();
    if (m_pHidden)
        *m_pHidden = m_showHidden->isChecked() ? 0 : 1;
    std::size_t n = 0;
    if (m_pResult) {
        m_pResult->fill(ENetNode{});
        for (int row : rows) {
            const ENetNode e = Entry(static_cast<int>(m_list->GetItemData(row)));
            if (e.node != 0 && n < m_pResult->size())
                (*m_pResult)[n++] = e;
        }
    }
    if (m_pResultCount)
        *m_pResultCount = static_cast<std::uint8_t>(n);
    m_check->Stop();
    EndDialog(IDOK);
}

void CENetNodeSelectDlg::OnCancel() {
    // Whatever is still on its way is dropped once the check has ended.
    m_check->Stop();
    askToSave();
    EndDialog(IDCANCEL);
}

void CENetNodeSelectDlg::OnListScroll(int code) {
    m_check->CancelPending();
    if (code == kt::discovery::CSortListCtrl::kScrollEnd) {
        resumeChecking();
        m_check->CheckFirstVisible();
    } else if (m_check->IsEthernet()) {
        stopChecking();
    }
}

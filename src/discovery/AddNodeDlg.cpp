#include "discovery/AddNodeDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/Strings.h"

using kt::discovery::ENetNodeTable;
using kt::discovery::kNodeTableSize;
using kt::platform::LoadString;

namespace {

constexpr std::uint32_t kAddNewNode = IDS_ADD_NEW_NODE;
constexpr std::uint32_t kChangeIpAddress = IDS_CHANGE_IP_ADDRESS;
constexpr std::uint32_t kAvailable = IDS_ADDRESS_AVAILABLE;
constexpr std::uint32_t kNotAvailable = IDS_ADDRESS_NOT_AVAILABLE;

}  // namespace

CAddNodeDlg::CAddNodeDlg(QWidget* parent) : CKtDialog(IDD, parent) {
    setWindowTitle("Add Node");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_node1279 = new QSpinBox(this);
    m_node1279->setRange(1, static_cast<int>(kNodeTableSize));
    m_available1290 = new QLabel("Available", this);
    m_available1290->setMinimumWidth(m_available1290->fontMetrics().horizontalAdvance(
                                         QString::fromStdString(LoadString(kNotAvailable))) +
                                     8);
    m_address1302 = new CIPAddressField(true, kFirstOctetId, this);
    grid->addWidget(new QLabel("Node # :", this), 0, 0);
    grid->addWidget(m_node1279, 0, 1);
    grid->addWidget(m_available1290, 0, 2);
    grid->addWidget(new QLabel("IP Address :", this), 1, 0);
    grid->addWidget(m_address1302, 1, 1, 1, 2);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QDialogButtonBox::Ok);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_ok->setDefault(true);
    layout->addWidget(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_node1279, &QSpinBox::textChanged, this, [this] { OnChangeNode(); });
    setTabOrder(m_address1302->Octet(0), m_node1279);
}

CAddNodeDlg::~CAddNodeDlg() = default;

std::uint8_t CAddNodeDlg::LowestFreeNode(const ENetNodeTable& table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].node == 0)
            return static_cast<std::uint8_t>(i + 1);
    return 0;
}

void CAddNodeDlg::SetNode(std::uint8_t node, std::uint32_t address, const ENetNodeTable* table,
                          int addMode) {
    m_nAddMode = addMode;
    m_pTable = table;
    m_nAddress = address;
    m_nNode = node;
    if (addMode && table) {
        const std::uint8_t free = LowestFreeNode(*table);
        if (free != 0)
            m_nNode = free;
    }
    // A dialog that has been shown before shows the new node at once.
    if (m_bInitialised)
        showNode();
}

void CAddNodeDlg::OnInitDialog() {
    m_bInitialised = true;
    showNode();
}

void CAddNodeDlg::showNode() {
    m_node1279->setValue(m_nNode);
    m_address1302->SetAddress(m_nAddress);
    if (m_nAddMode) {
        setWindowTitle(QString::fromStdString(LoadString(kAddNewNode)));
        m_strAvailable = LoadString(kAvailable);
        m_node1279->setEnabled(true);
    } else {
        setWindowTitle(QString::fromStdString(LoadString(kChangeIpAddress)));
        m_strAvailable.clear();
        m_node1279->setEnabled(false);
    }
    m_available1290->setText(QString::fromStdString(m_strAvailable));
    OnChangeNode();
    m_address1302->FocusOctet(0, kt::discovery::OctetCaret::SelectAll);
}

int CAddNodeDlg::typedNode() const {
    bool ok = false;
    const int node = m_node1279->cleanText().toInt(&ok);
    return ok && node >= 1 && node <= static_cast<int>(kNodeTableSize) ? node : 0;
}

bool CAddNodeDlg::nodeFree(int node) const {
    if (node < 1 || node > static_cast<int>(kNodeTableSize))
        return false;
    return !m_pTable || (*m_pTable)[static_cast<std::size_t>(node - 1)].node == 0;
}

void CAddNodeDlg::OnChangeNode() {
    if (!m_nAddMode) {
        m_ok->setEnabled(true);
        return;
    }
    // Only a node number of the table that no node holds yet can be added.
    const bool free = nodeFree(typedNode());
    m_strAvailable = LoadString(free ? kAvailable : kNotAvailable);
    m_available1290->setText(QString::fromStdString(m_strAvailable));
    m_ok->setEnabled(free);
}

void CAddNodeDlg::OnOK() {
    const int node = m_nAddMode ? typedNode() : m_nNode;
    // Return reaches here even while OK is disabled.
    if (m_nAddMode && !nodeFree(node))
        return;
    int bad = 0;
    const auto address = m_address1302->Address(&bad);
    if (!address) {
        // An octet above 255 is put back to 255 and the dialog stays open.
        m_address1302->Octet(bad)->setText("255");
        m_address1302->FocusOctet(bad, kt::discovery::OctetCaret::SelectAll);
        return;
    }
    m_nAddress = *address;
    m_nNode = static_cast<std::uint8_t>(node);
    EndDialog(IDOK);
}

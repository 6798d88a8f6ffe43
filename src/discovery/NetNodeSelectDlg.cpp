/*
 * Lets the user pick one node, or both ends of a range, and keeps each entry's online label in
 * step with a poll chain. Every text change runs through OnEntryChange, which hands the text to
 * the chain, and the chain's answer decides whether the entry is rewritten to a limit. Status
 * changes come back through the listener set in the constructor. The single/range mode is held
 * twice, in m_bRange for the buttons and in the chain for its timer, so OnSingle and OnMultiple
 * set both. Polling starts in OnInitDialog and is stopped on each way out, before EndDialog.
 */
#include "discovery/NetNodeSelectDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::discovery::PollField;
using kt::platform::LoadString;

namespace {

constexpr std::uint32_t kIdsOnline = IDS_ONLINE;
constexpr std::uint32_t kIdsOffline = IDS_OFFLINE;
constexpr std::uint32_t kIdsNodeRange = IDS_NODE_RANGE;
constexpr std::uint32_t kIdsNodeOutsideLimits = IDS_NODE_OUTSIDE_LIMITS;
// Listed in the order of the enum's values 0, 1, 2, so the constructor's loop counter and idx(f)
// name the same row.
constexpr PollField kFields[3] = {PollField::Single, PollField::RangeStart, PollField::RangeEnd};

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// The hidden pointer is kept, not owned: it may be null, and otherwise must stay valid until OnOK
// has written through it.
CNetNodeSelectDlg::CNetNodeSelectDlg(const kt::discovery::NetworkRecord& network,
                                     std::uint8_t station, int* hidden, QWidget* parent)
    : CKtDialog(IDD, parent), m_poll(network, station), m_pHidden(hidden) {
    setWindowTitle("Network Connection - Node Selection");
    auto* layout = new QVBoxLayout(this);
    m_network1271 = new QLabel("Current Network goes here", this);
    layout->addWidget(m_network1271);
    auto* radios = new QHBoxLayout;
    m_single1203 = new QRadioButton("Single", this);
    m_multiple1204 = new QRadioButton("Multiple", this);
    radios->addWidget(m_single1203);
    radios->addWidget(m_multiple1204);
    radios->addStretch(1);
    layout->addLayout(radios);
    m_range1210 = new QGroupBox("Node Range (x-yy)", this);
    auto* grid = new QGridLayout(m_range1210);
    const char* labels[3] = {"Node:", "From:", "To:"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* edit = new QLineEdit(m_range1210);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        // Ten digits can exceed 32 bits (9999999999 is above 4294967295), so the text goes to the
        // chain as a string and is not converted here.
        edit->setMaxLength(10);
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance("0000000") + 10);
        auto* status = new QLabel(qs(LoadString(kIdsOffline)), m_range1210);
        status->setMinimumWidth(status->fontMetrics().horizontalAdvance("Offline__") + 8);
        grid->addWidget(new QLabel(labels[i], m_range1210), static_cast<int>(i), 0);
        grid->addWidget(edit, static_cast<int>(i), 1);
        grid->addWidget(status, static_cast<int>(i), 2);
        m_edits[i] = edit;
        m_status[i] = status;
        const PollField f = kFields[i];
        // f is captured by value because the loop variable is gone by the time the signal fires.
        connect(edit, &QLineEdit::textChanged, this, [this, f] { OnEntryChange(f); });
    }
    layout->addWidget(m_range1210);
    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    m_hidden1236 = new QCheckBox("Show Hidden Parameters", this);
    layout->addWidget(m_hidden1236);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_connect = new QPushButton("Connect", this);
    m_connect->setDefault(true);
    m_cancel = new QPushButton("Cancel", this);
    buttons->addWidget(m_connect);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_single1203, &QRadioButton::clicked, this, [this] { OnSingle(); });
    connect(m_multiple1204, &QRadioButton::clicked, this, [this] { OnMultiple(); });
    connect(m_connect, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    m_poll.SetStatusListener([this](PollField f) { showStatus(f); });
}

CNetNodeSelectDlg::~CNetNodeSelectDlg() {
    // The listener captures this and writes to the status labels, so polling ends before any
    // member is destroyed.
    m_poll.Stop();
}

int CNetNodeSelectDlg::DoModal() {
    return kt::platform::Modal().RunModal(*this);
}

void CNetNodeSelectDlg::OnInitDialog() {
    // Set before the texts below: their textChanged signals must pass the guard in OnEntryChange,
    // or the chain would hold no values for the default nodes.
    m_bReady = true;
    m_edits[idx(PollField::Single)]->setText("1");
    m_edits[idx(PollField::RangeStart)]->setText("1");
    m_edits[idx(PollField::RangeEnd)]->setText("10");
    // The flag is stored inverted: 0 means the box is checked, 1 unchecked. A null pointer leaves
    // it unchecked.
    m_hidden1236->setChecked(m_pHidden && *m_pHidden == 0);
    m_poll.Start();
    m_single1203->setChecked(true);
    m_multiple1204->setChecked(false);
    // Called directly because setChecked does not emit clicked, so the radio button's handler
    // would not run.
    OnSingle();
    m_network1271->setText(qs(m_poll.Network().ConnectionText()));
}

void CNetNodeSelectDlg::OnSingle() {
    m_bRange = 0;
    m_poll.SetRange(false);
    for (PollField f : kFields) {
        const bool on = f == PollField::Single;
        m_edits[idx(f)]->setEnabled(on);
        m_status[idx(f)]->setEnabled(on);
    }
    // Two 32-bit numbers of ten digits plus the five other characters make 25, which fits with the
    // terminator. OnMultiple leaves the title alone, as the limits are the same in both modes.
    char limits[48];
    std::snprintf(limits, sizeof limits, " (%u-%u)", m_poll.Network().minimum,
                  m_poll.Network().maximum);
    m_range1210->setTitle(qs(LoadString(kIdsNodeRange) + limits));
    updateConnect();
}

void CNetNodeSelectDlg::OnMultiple() {
    m_bRange = 1;
    m_poll.SetRange(true);
    for (PollField f : kFields) {
        const bool on = f != PollField::Single;
        m_edits[idx(f)]->setEnabled(on);
        m_status[idx(f)]->setEnabled(on);
    }
    updateConnect();
}

// Looks only at the entries of the current mode, and only for text; whether the chain really holds
// a node for them is checked again in OnOK.
void CNetNodeSelectDlg::updateConnect() {
    const auto filled = [this](PollField f) { return !m_edits[idx(f)]->text().isEmpty(); };
    m_connect->setEnabled(m_bRange ? filled(PollField::RangeStart) && filled(PollField::RangeEnd)
                                   : filled(PollField::Single));
}

void CNetNodeSelectDlg::OnEntryChange(PollField field) {
    if (!m_bReady)
        return;
    updateConnect();
    QLineEdit* edit = m_edits[idx(field)];
    const std::string typed = edit->text().toStdString();
    // The chain reads the text and returns the node it will use. With limits 1 to 254, "300" comes
    // back clamped to 254, not as 44.
    const kt::discovery::TypedNode t = m_poll.OnEntryChanged(field, typed);
    showStatus(field);
    if (!t.clamped) {
        m_note->clear();
        return;
    }
    // Never wrapped: the nearer limit is shown, selected, and why.
    char note[160];
    std::snprintf(note, sizeof note, LoadString(kIdsNodeOutsideLimits).c_str(), typed.c_str(),
                  m_poll.Network().minimum, m_poll.Network().maximum, unsigned{t.node});
    m_note->setText(qs(note));
    // Without the blocker, setText would re-enter OnEntryChange with a number inside the limits,
    // and the note just written would be cleared. Connect needs no update, since the entry stays
    // filled.
    const QSignalBlocker block(edit);
    edit->setText(QString::number(t.node));
    edit->selectAll();
}

void CNetNodeSelectDlg::showStatus(PollField f) {
    m_status[idx(f)]->setText(qs(LoadString(m_poll.IsOnline(f) ? kIdsOnline : kIdsOffline)));
}

void CNetNodeSelectDlg::OnOK() {
    // Only Connect stores the check box; OnCancel leaves the caller's flag as it was.
    if (m_pHidden)
        *m_pHidden = m_hidden1236->isChecked() ? 0 : 1;
    // A node need not be online to be accepted, only read. A range typed backwards, such as 10 to
    // 3, also passes, because RangeFirst and RangeLast put it in order.
    const bool ready =
        m_bRange ? m_poll.HasValue(PollField::RangeStart) && m_poll.HasValue(PollField::RangeEnd)
                 : m_poll.HasValue(PollField::Single);
    if (!ready)
        return;
    m_poll.Stop();
    EndDialog(IDOK);
}

void CNetNodeSelectDlg::OnCancel() {
    m_poll.Stop();
    EndDialog(IDCANCEL);
}

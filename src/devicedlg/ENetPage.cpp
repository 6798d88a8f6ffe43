/*
 * Shows the adapter's settings in three address fields and a BOOTP box and sends the edited values
 * back through the chain. Activation starts a read, and the chain's onChanged brings each answer
 * to Show, which fills the controls. An edit sets m_bChanged and the sheet's pending flag
 * together; OnApply and OnKillActive clear both, so the two must be kept in step.
 */
#include "devicedlg/ENetPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "discovery/IPOctetEdit.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::devicedlg::ChosenPage;
using kt::devicedlg::PageKind;
using kt::platform::LoadString;

namespace {

constexpr std::uint32_t kHelpENetInfo = 398;
constexpr int kFirstOctetIds[3] = {1306, 1310, 1314};
const char* const kFieldLabels[3] = {"IP Address:", "Subnet Mask:", "Gateway Address:"};

}  // namespace

CENetInfoPage::CENetInfoPage(CDevicePropertySheet& sheet, CDevice* device)
    : CDevicePropertyPage(sheet, IDS_ENET_CAPTION, kHelpENetInfo), m_chain(device) {
    WatchChain(m_chain);
    m_chain.onChanged = [this] { Show(); };
}

void CENetInfoPage::OnInitPage() {
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(kFieldLabels[i], this), i, 0);
        auto* field = new CIPAddressField(false, kFirstOctetIds[i], this);
        m_fields[static_cast<std::size_t>(i)] = field;
        grid->addWidget(field, i, 1);
        for (int o = 0; o < CIPAddressField::kOctets; ++o) {
            // The sheet sees the events of each octet before the octet does.
            field->Octet(o)->installEventFilter(&Sheet());
            QObject::connect(field->Octet(o), &CIPOctetEdit::OctetEdited, this,
                             [this] { OnTargetKey(); });
        }
    }
    m_pBootP = new QCheckBox("BOOTP", this);
    grid->addWidget(m_pBootP, 3, 0, 1, 2);
    m_pApply = new QPushButton("A&pply", this);
    grid->addWidget(m_pApply, 0, 2, Qt::AlignTop | Qt::AlignRight);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);
    // The signal is clicked, which Qt sends for the user's action and not for setChecked, so
    // filling the box in Show does not mark the page as changed.
    QObject::connect(m_pBootP, &QCheckBox::clicked, this, [this] { OnBootP(); });
    QObject::connect(m_pApply, &QPushButton::clicked, this, [this] { OnApply(); });
    m_bLocked = Sheet().IsLocked();
    m_pApply->setEnabled(!m_bLocked);
}

void CENetInfoPage::OnSetActive() {
    // Goes together with the count that Read sets back to 0: with m_nShown left at 4 from the last
    // activation, the new answers 1 to 4 would all be dropped by Show.
    m_nShown = 0;
    m_chain.Read();
}

void CENetInfoPage::Show() {
    // The chain may report before OnInitPage has made the controls; the answers stay in the chain.
    if (!m_pBootP)
        return;
    // Only fresh answers overwrite the fields; writes leave them alone.
    if (m_chain.Answers() <= m_nShown)
        return;
    // Four reads fill the controls up to four times, at counts 1 to 4. A setting not answered yet
    // shows what the chain held before, 0 or off at first.
    m_nShown = m_chain.Answers();
    m_fields[0]->SetAddress(m_chain.IP());
    m_fields[1]->SetAddress(m_chain.Mask());
    m_fields[2]->SetAddress(m_chain.Gateway());
    m_pBootP->setChecked(m_chain.BootP());
    EnableOctets();
}

void CENetInfoPage::EnableOctets() {
    const bool enable = !m_pBootP->isChecked();
    for (CIPAddressField* field : m_fields) {
        for (int o = 0; o < CIPAddressField::kOctets; ++o)
            field->Octet(o)->setEnabled(enable);
        for (int s = 0; s < CIPAddressField::kOctets - 1; ++s)
            field->Separator(s)->setEnabled(enable);
    }
}

bool CENetInfoPage::IsKeyTarget(const QObject* widget) const {
    for (CIPAddressField* field : m_fields) {
        // The fields are null until OnInitPage has run, and a null field ends its loop at once.
        for (int o = 0; field && o < CIPAddressField::kOctets; ++o) {
            if (widget == field->Octet(o))
                return true;
        }
    }
    return false;
}

void CENetInfoPage::OnTargetKey() {
    m_bChanged = true;
    Sheet().SetChangesPending(true);
}

void CENetInfoPage::OnBootP() {
    OnTargetKey();
    EnableOctets();
}

void CENetInfoPage::OnApply() {
    if (m_bLocked)
        return;
    // An octet that holds no byte ("930") stops the whole write: a wrong
    // address never reaches the adapter.
    std::array<std::uint32_t, 3> addresses{};
    // All three fields are converted before anything is sent, so a bad gateway also holds back a
    // good IP address. The octet reported in bad gets the focus with its text selected.
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        int bad = 0;
        const auto address = m_fields[i]->Address(&bad);
        if (!address) {
            kt::platform::MessageBoxRequest m;
            m.text = LoadString(IDS_ENET_BAD_OCTET);
            m.textId = IDS_ENET_BAD_OCTET;
            m.flags = MB_OK | MB_ICONEXCLAMATION;
            kt::platform::Modal().MessageBox(m);
            m_fields[i]->FocusOctet(bad, kt::discovery::OctetCaret::SelectAll);
            return;
        }
        addresses[i] = *address;
    }
    kt::platform::MessageBoxRequest m;
    m.text = LoadString(IDS_ENET_RESET_NEEDED);
    m.textId = IDS_ENET_RESET_NEEDED;
    kt::platform::Modal().MessageBox(m);
    CDevice* d = m_chain.GetDevice();
    // Tested before the flags are cleared: without a node nothing is written and the edits still
    // count as pending.
    if (!d || !d->m_pNode)
        return;
    Sheet().SetChangesPending(false);
    m_bChanged = false;
    m_chain.Apply(addresses[0], addresses[1], addresses[2], m_pBootP->isChecked());
}

bool CENetInfoPage::OnKillActive() {
    // A refusal in AskLeave returns false with both flags untouched. Otherwise the edits are given
    // up, and the next activation reads the adapter again.
    if (!m_bLocked && m_bChanged) {
        if (!AskLeave())
            return false;
    }
    m_bChanged = false;
    Sheet().SetChangesPending(false);
    return true;
}

void RegisterENetPage() {
    CDevicePropertySheet::RegisterPage(PageKind::EthernetSettings,
                                       [](CDevicePropertySheet& s, const ChosenPage&, CDevice& d) {
                                           return new CENetInfoPage(s, &d);
                                       });
}

/*
 * Offers three radio buttons and keeps the choice in two fields that number it differently. The
 * constructor only builds the widgets and stores its arguments; OnInitDialog then enables what can
 * be chosen and applies m_nIndex, so a caller's starting choice must be set before that runs.
 * Clicks and OnInitDialog both go through OnAll, OnSelected or OnLinks, which keep radio, index
 * and result in step.
 */
#include "transfer/SaveParmsDlg.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

CSaveParmsDlg::CSaveParmsDlg(std::uint32_t selectedCount, std::uint32_t linksAvailable,
                             std::uint32_t configMode, QWidget* parent)
    : CKtDialog(IDD, parent),
      m_nLinksAvailable(linksAvailable),
      m_nSelectedCount(selectedCount),
      m_nConfigMode(configMode) {
    setWindowTitle("Save Parameters");
    auto* layout = new QVBoxLayout(this);
    m_all1037 = new QRadioButton("All Parameters", this);
    m_selected1038 = new QRadioButton("Selected Parameters", this);
    m_links1039 = new QRadioButton("Links", this);
    layout->addWidget(m_all1037);
    layout->addWidget(m_selected1038);
    layout->addWidget(m_links1039);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QDialogButtonBox::Ok);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_ok->setDefault(true);
    layout->addWidget(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_all1037, &QRadioButton::clicked, this, [this] { OnAll(); });
    connect(m_selected1038, &QRadioButton::clicked, this, [this] { OnSelected(); });
    connect(m_links1039, &QRadioButton::clicked, this, [this] { OnLinks(); });
    setMinimumWidth(260);
}

CSaveParmsDlg::~CSaveParmsDlg() = default;

void CSaveParmsDlg::OnInitDialog() {
    if (m_nConfigMode) {
        m_all1037->setText("All Configuration Data");
        // Hiding alone would not do: the choice below tests isEnabled, so a starting index of
        // kIndexLinks would otherwise select a radio nobody can see.
        m_links1039->setEnabled(false);
        m_links1039->hide();
    } else {
        m_links1039->setEnabled(m_nLinksAvailable != 0);
    }
    m_selected1038->setEnabled(m_nSelectedCount > 0);

    // A choice that cannot be taken here starts on All instead.
    if (m_nIndex == kIndexSelected && m_selected1038->isEnabled())
        OnSelected();
    else if (m_nIndex == kIndexLinks && m_links1039->isEnabled())
        OnLinks();
    else
        OnAll();
}

// setChecked does not emit clicked, so calling this from the clicked handler does not loop.
void CSaveParmsDlg::OnAll() {
    m_all1037->setChecked(true);
    m_nIndex = kIndexAll;
    m_nResult = kResultAll;
}

void CSaveParmsDlg::OnSelected() {
    m_selected1038->setChecked(true);
    m_nIndex = kIndexSelected;
    // Index and result differ here: kIndexSelected is 0, kResultSelected is 2.
    m_nResult = kResultSelected;
}

void CSaveParmsDlg::OnLinks() {
    m_links1039->setChecked(true);
    m_nIndex = kIndexLinks;
    m_nResult = kResultLinks;
}

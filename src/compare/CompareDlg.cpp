/*
 * Turns the choice of a compare into a radio index, and shows a running compare chain in a
 * progress window. A radio click writes the index into the selection dialog, and a choice made in
 * code goes through the same click. The compare dialog owns the chain and listens to it: progress
 * texts go on to the view, and the view's Cancel goes back to the chain. When the chain ends, the
 * view closes first and the dialog finishes after it. The view may be absent, so both listener
 * methods test for it.
 */
#include "compare/CompareDlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/ProgressWindow.h"

CCompareSelectDlg::CCompareSelectDlg(std::uint32_t deviceReadable, QWidget* parent)
    : CKtDialog(IDD, parent),
      m_nChoice(deviceReadable ? kDeviceToFile : kFileToFile),
      m_bDeviceReadable(deviceReadable) {
    setWindowTitle("Compare Selection");
    auto* layout = new QVBoxLayout(this);
    const char* texts[3] = {"Device Values to File Values", "Device Values to Default Values",
                            "File Values to File Values"};
    for (int i = 0; i < 3; ++i) {
        m_radio[i] = new QRadioButton(texts[i], this);
        layout->addWidget(m_radio[i]);
        QObject::connect(m_radio[i], &QRadioButton::clicked, this, [this, i] { m_nChoice = i; });
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    // Runs last, because it uses the radio buttons created above.
    OnInitDialog();
}

void CCompareSelectDlg::OnInitDialog() {
    const bool readable = m_bDeviceReadable != 0;
    m_radio[kDeviceToFile]->setEnabled(readable);
    m_radio[kDeviceToDefaults]->setEnabled(readable);
    if (!readable && m_nChoice != kFileToFile)
        m_nChoice = kFileToFile;
    m_radio[m_nChoice]->setChecked(true);
}

bool CCompareSelectDlg::IsChoiceEnabled(int choice) const {
    return choice >= 0 && choice < 3 && m_radio[choice]->isEnabled();
}

void CCompareSelectDlg::Choose(int choice) {
    // A click, unlike setChecked(), fires the clicked handler that stores m_nChoice. A disabled or
    // out-of-range choice changes nothing.
    if (IsChoiceEnabled(choice))
        m_radio[choice]->click();
}

// The window of "Comparing ...": the status text 1087, the "0%" and "100%"
// marks and the progress bar 1092, and Cancel.
class CCompareDlg::View : public CProgressWindow {
  public:
    View(CCompareDlg& dialog, int parmCount, QWidget* parent)
        : CProgressWindow(
              CCompareDlg::IDD, [&dialog] { dialog.OnCancel(); }, parent) {
        setWindowTitle("Comparing ...");
        SetProgressRange(0, parmCount);
    }
    void Show(const std::string& text, int position) {
        SetStatusText(text);
        SetProgressPosition(position);
    }
};

// The base gets a reference to m_chain before m_chain is constructed, so its constructor must not
// use the chain yet.
CCompareDlg::CCompareDlg(CDevice* device, std::uint8_t node, CCompareView& view,
                         const CBlockElementList* elements, const std::string& sourceLabel,
                         bool skipHidden, QWidget* parent)
    : CChainDialog(m_chain, parent),
      m_chain(device, node, view, elements, sourceLabel, skipHidden),
      m_nParmCount(device ? device->GetParmCount() : 0) {
    m_chain.SetListener(this);
}

CCompareDlg::~CCompareDlg() {
    m_chain.SetListener(nullptr);
}

std::unique_ptr<CKtDialog> CCompareDlg::MakeWindow(QWidget* parent) {
    auto window = std::make_unique<View>(*this, m_nParmCount, parent);
    m_pView = window.get();
    return window;
}

void CCompareDlg::OnProgress(const std::string& text) {
    if (!m_pView)
        return;
    // The text ends in the parameter's number.
    const std::size_t digits = text.find_last_not_of("0123456789");
    // For "Reading 125" the last non-digit is at index 7, so parsing starts at 8 and gives 125. A
    // text of digits alone works too, as npos + 1 wraps to 0; a text that ends in no digit gives
    // position 0.
    const int number = digits + 1 < text.size() ? std::atoi(text.c_str() + digits + 1) : 0;
    m_pView->Show(text, number);
}

void CCompareDlg::OnEnded(int result) {
    if (m_pView)
        m_pView->done(result);
    ChainEnded();
}

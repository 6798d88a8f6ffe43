#include "parmdlg/NvsDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "parmdlg/DeviceDlgIds.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::platform::LoadString;
using namespace kt::parmdlg;

CCautionDlg::CCautionDlg(const char* title, QWidget* parent)
    : CKtDialog(IDD, parent), m_strTitle(title ? title : "") {
    setWindowTitle("Caution");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* caution = new QLabel("Caution", this);
    QFont bold = caution->font();
    bold.setBold(true);
    caution->setFont(bold);
    texts->addWidget(caution);
    m_message1024 = new QLabel(this);
    m_message1024->setWordWrap(true);
    m_message1024->setMinimumWidth(300);
    texts->addWidget(m_message1024);
    texts->addWidget(new QLabel("Continue ?", this));
    top->addLayout(texts, 1);
    layout->addLayout(top);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_yes = new QPushButton("Yes", this);
    m_no = new QPushButton("No", this);
    m_yes->setAutoDefault(false);
    m_no->setDefault(true);
    buttons->addWidget(m_yes);
    buttons->addWidget(m_no);
    layout->addLayout(buttons);
    QObject::connect(m_yes, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(m_no, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CCautionDlg::OnInitDialog() {
    m_message1024->setText(QString::fromStdString(m_strMessage));
    setWindowTitle(QString::fromStdString(m_strTitle));
    m_no->setFocus();
}

// The window: the three buttons with their explanations, and Close.
class CNvsView : public CKtDialog {
  public:
    CNvsView(CNonVolatileMemoryDlg& dialog, QWidget* parent)
        : CKtDialog(CNonVolatileMemoryDlg::IDD, parent), m_dialog(dialog) {
        auto* layout = new QVBoxLayout(this);
        auto* grid = new QGridLayout;
        m_save1036 = new QPushButton("Save", this);
        m_recall1037 = new QPushButton("Recall", this);
        m_defaults1038 = new QPushButton("Load Defaults", this);
        grid->addWidget(m_save1036, 0, 0);
        grid->addWidget(new QLabel("Save current device values to non-volatile memory.", this), 0,
                        1);
        grid->addWidget(m_recall1037, 1, 0);
        grid->addWidget(new QLabel("Recall device values from non-volatile memory.", this), 1, 1);
        grid->addWidget(m_defaults1038, 2, 0);
        grid->addWidget(new QLabel("Reset device values to defaults.", this), 2, 1);
        layout->addLayout(grid);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        auto* close = new QPushButton("Close", this);
        buttons->addWidget(close);
        layout->addLayout(buttons);
        QObject::connect(m_save1036, &QPushButton::clicked, this, [this] { m_dialog.OnSave(); });
        QObject::connect(m_recall1037, &QPushButton::clicked, this,
                         [this] { m_dialog.OnRecall(); });
        QObject::connect(m_defaults1038, &QPushButton::clicked, this,
                         [this] { m_dialog.OnLoadDefaults(); });
        QObject::connect(close, &QPushButton::clicked, this, [this] { m_dialog.OnClose(); });
    }

    void Show(const CNvsChain& chain) {
        setWindowTitle(QString::fromStdString(chain.GetTitle()));
        m_save1036->setEnabled(chain.CanSave());
        m_recall1037->setEnabled(chain.CanRecall());
        m_defaults1038->setEnabled(chain.CanDefaults());
    }

    void OnOK() override {}
    void OnCancel() override { m_dialog.OnClose(); }

    CNonVolatileMemoryDlg& m_dialog;
    QPushButton* m_save1036 = nullptr;
    QPushButton* m_recall1037 = nullptr;
    QPushButton* m_defaults1038 = nullptr;
};

CNonVolatileMemoryDlg::CNonVolatileMemoryDlg(QWidget* parent, CDevice* device)
    : CChainDialog(m_chain, parent),
      m_pDevice(device),
      m_chain([this]() -> CDevice* { return m_pDevice.Get(); },
              [this](std::uint32_t cautionId, const std::string& title) {
                  QWidget* owner = m_pWindow ? static_cast<QWidget*>(m_pWindow) : GetParentWidget();
                  CCautionDlg caution(title.c_str(), owner);
                  caution.m_strMessage = LoadString(cautionId);
                  return kt::platform::Modal().RunModal(caution) == IDOK;
              }) {
    m_chain.SetListener(this);
    m_chain.m_changed = [this] { Refresh(); };
}

CNonVolatileMemoryDlg::~CNonVolatileMemoryDlg() {
    m_chain.SetListener(nullptr);
    m_chain.m_changed = nullptr;
    m_chain.Close();
}

CKtDialog* CNonVolatileMemoryDlg::GetWindow() const {
    return m_pWindow;
}

std::unique_ptr<CKtDialog> CNonVolatileMemoryDlg::MakeWindow(QWidget* parent) {
    auto view = std::make_unique<CNvsView>(*this, parent);
    m_pWindow = view.get();
    Refresh();
    return view;
}

void CNonVolatileMemoryDlg::Refresh() {
    if (m_pWindow)
        m_pWindow->Show(m_chain);
}

void CNonVolatileMemoryDlg::OnEnded(int result) {
    if (m_pWindow)
        m_pWindow->done(result);
    ChainEnded();
}

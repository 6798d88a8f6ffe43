#include "transfer/UploadDownloadAllDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppFolders.h"
#include "comm/CommErrorDlg.h"
#include "model/TreeItem.h"
#include "platform/Modal.h"
#include "transfer/NodeLoadEngine.h"
#include "transfer/RecordingNodeLoadControl.h"

using namespace kt::transfer;

// The window: the node's name (1335), Upload (1223), Download (1334), the
// summary of the last run and Close.
class CUploadDownloadAllView : public CKtDialog {
  public:
    CUploadDownloadAllView(CUploadDownloadAllDlg& dialog, const std::string& label, QWidget* parent)
        : CKtDialog(CUploadDownloadAllDlg::IDD, parent), m_dialog(dialog) {
        setWindowTitle("Upload/Download All");
        auto* layout = new QVBoxLayout(this);
        m_name1335 = new QLabel(QString::fromStdString(label), this);
        layout->addWidget(m_name1335);
        m_summary = new QPlainTextEdit(this);
        m_summary->setReadOnly(true);
        m_summary->setMinimumSize(360, 140);
        layout->addWidget(m_summary, 1);
        auto* buttons = new QHBoxLayout;
        m_upload1223 = new QPushButton("Upload", this);
        m_download1334 = new QPushButton("Download", this);
        auto* close = new QPushButton("Close", this);
        buttons->addWidget(m_upload1223);
        buttons->addWidget(m_download1334);
        buttons->addStretch();
        buttons->addWidget(close);
        layout->addLayout(buttons);
        QObject::connect(m_upload1223, &QPushButton::clicked, this,
                         [this] { m_dialog.OnUpload(); });
        QObject::connect(m_download1334, &QPushButton::clicked, this,
                         [this] { m_dialog.OnDownload(); });
        QObject::connect(close, &QPushButton::clicked, this, [this] { m_dialog.OnClose(); });
    }
    void Show(bool running, const std::vector<std::string>& summary) {
        m_upload1223->setEnabled(!running);
        m_download1334->setEnabled(!running);
        QStringList lines;
        for (const std::string& l : summary)
            lines << QString::fromStdString(l);
        m_summary->setPlainText(lines.join("\n"));
    }
    void OnOK() override {}
    void OnCancel() override { m_dialog.OnClose(); }

    CUploadDownloadAllDlg& m_dialog;
    QLabel* m_name1335 = nullptr;
    QPushButton* m_upload1223 = nullptr;
    QPushButton* m_download1334 = nullptr;
    QPlainTextEdit* m_summary = nullptr;
};

std::string CUploadDownloadAllDlg::EngineFolder() {
    return kt::app::WritableDataFolder() + "/NodeLoad";
}

std::unique_ptr<INodeLoadControl> CUploadDownloadAllDlg::MakeControl(
    const std::string& classId, std::vector<std::string>& summary) {
    if (classId.empty() || classId == kNodeLoadEngineClassId) {
        auto engine = std::make_unique<CNodeLoadEngine>(EngineFolder());
        return engine;
    }
    if (auto control = CreateNodeLoadControl(classId))
        return control;
    // Not installed: a control that does nothing, and the reason shown.
    summary.push_back("The node-load control " + classId + " is not installed.");
    return std::make_unique<CRecordingNodeLoadControl>();
}

CUploadDownloadAllDlg::CUploadDownloadAllDlg(CNodeItem* node, const std::string& label,
                                             bool supportsLinks, QWidget* parent,
                                             const std::string& classId)
    : CChainDialog(m_chain, parent),
      m_strLabel(label),
      m_pControl(MakeControl(classId, m_summary)),
      m_chain(node, label, supportsLinks, *m_pControl) {
    m_pControl->SetNodeName(label);
    if (auto* engine = dynamic_cast<CNodeLoadEngine*>(m_pControl.get()))
        engine->m_done = [this](const CNodeLoadEngine::Summary& s) {
            m_summary = s.lines;
            Refresh();
        };
    m_chain.SetListener(this);
    m_chain.m_changed = [this] { Refresh(); };
    m_chain.m_showError = [this](const kt::wire::ErrorBlock& block, const std::string& message,
                                 const std::string& caption, bool cancelButton) {
        CCommErrorDlg dlg(block, message, caption, 0, 0,
                          m_pWindow ? static_cast<QWidget*>(m_pWindow) : GetParentWidget());
        dlg.m_nContinueMode = cancelButton ? 1 : 0;
        return kt::platform::Modal().RunModal(dlg) == IDCANCEL && cancelButton ? IDCANCEL : IDOK;
    };
}

CUploadDownloadAllDlg::~CUploadDownloadAllDlg() {
    m_chain.SetListener(nullptr);
    m_chain.m_changed = nullptr;
    m_chain.Close();
    if (auto* engine = dynamic_cast<CNodeLoadEngine*>(m_pControl.get()))
        engine->m_done = nullptr;
}

CKtDialog* CUploadDownloadAllDlg::GetWindow() const {
    return m_pWindow;
}

std::unique_ptr<CKtDialog> CUploadDownloadAllDlg::MakeWindow(QWidget* parent) {
    auto view = std::make_unique<CUploadDownloadAllView>(*this, m_strLabel, parent);
    m_pWindow = view.get();
    Refresh();
    return view;
}

void CUploadDownloadAllDlg::Refresh() {
    if (m_pWindow)
        m_pWindow->Show(m_chain.IsRunning(), m_summary);
}

void CUploadDownloadAllDlg::OnEnded(int result) {
    if (m_pWindow)
        m_pWindow->done(result);
    ChainEnded();
}

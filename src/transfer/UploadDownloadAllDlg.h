// "Upload/Download All": the node's name, Upload, Download and Close, with
// the node-load control behind them (chosen by its class id) and the
// program's side of its protocol (transfer/NodeLoadChain.h). Failures show
// in the Communication Error dialog; the engine's summary shows in the
// window when a run ends. The Qt window exists only while the modal service
// runs the dialog.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ChainDialog.h"
#include "app/KtDialog.h"
#include "transfer/NodeLoadChain.h"
#include "transfer/NodeLoadControl.h"

class CNodeItem;
class QWidget;

class CUploadDownloadAllDlg : public CChainDialog, private kt::chain::CRequestChain::Listener {
  public:
    static constexpr int IDD = 417;

    // classId: the control to create; empty for the program's engine.
    CUploadDownloadAllDlg(CNodeItem* node, const std::string& label, bool supportsLinks,
                          QWidget* parent = nullptr, const std::string& classId = {});
    ~CUploadDownloadAllDlg() override;
    CUploadDownloadAllDlg(const CUploadDownloadAllDlg&) = delete;
    CUploadDownloadAllDlg& operator=(const CUploadDownloadAllDlg&) = delete;

    int DialogId() const override { return IDD; }

    void OnUpload() { m_chain.OnUpload(); }
    void OnDownload() { m_chain.OnDownload(); }
    void OnClose() { m_chain.Close(); }

    kt::transfer::CNodeLoadChain& Chain() { return m_chain; }
    kt::transfer::INodeLoadControl* Control() const { return m_pControl.get(); }
    const std::vector<std::string>& SummaryLines() const { return m_summary; }
    CKtDialog* GetWindow() const;

    // Where the program's engine keeps its node folders.
    static std::string EngineFolder();

  protected:
    std::unique_ptr<CKtDialog> MakeWindow(QWidget* parent) override;
    void DropWindow() override { m_pWindow = nullptr; }

  private:
    void OnProgress(const std::string&) override { Refresh(); }
    void OnEnded(int result) override;
    void Refresh();

    static std::unique_ptr<kt::transfer::INodeLoadControl> MakeControl(
        const std::string& classId, std::vector<std::string>& summary);

    std::string m_strLabel;
    std::vector<std::string> m_summary;
    std::unique_ptr<kt::transfer::INodeLoadControl> m_pControl;
    kt::transfer::CNodeLoadChain m_chain;
    class CUploadDownloadAllView* m_pWindow = nullptr;
};

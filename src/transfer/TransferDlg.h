// "Data Upload/Download" (dialog 135): the window of the transfer chain
// (transfer/TransferChain.h), with the "0%" and "100%" marks, the progress
// bar, the status text, Cancel, and the Help button a full device storage
// adds. The dialog answers the chain's questions with the mismatch, family
// code, note and communication error dialogs.
//
// The chain runs the same without the window; the Qt view exists only while
// the modal service runs the dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ChainDialog.h"
#include "res/StringIds.h"
#include "transfer/TransferChain.h"

class QWidget;

class CTransferDlg : public CChainDialog,
                     private kt::chain::CRequestChain::Listener,
                     private kt::transfer::TransferQuestions {
  public:
    static constexpr int IDD = 135;
    static constexpr int kHelpButtonId = 1297;
    static constexpr std::uint32_t kHelpTopic = IDS_CAPTION_ALARMS;

    // What the Qt view shows of the chain.
    class View {
      public:
        virtual ~View() = default;
        virtual void ShowCaption(const std::string& caption) = 0;
        virtual void ShowStatus(const std::string& text) = 0;
        virtual void SetRange(int low, int high) = 0;
        virtual void SetPosition(int position) = 0;
        virtual void AddHelpButton() = 0;
        virtual void Close(int result) = 0;
    };

    // Standard mode: the device is found when the transfer starts (see
    // CTransferChain for the other arguments).
    CTransferDlg(CTransferChain::DeviceLookup findDevice, std::uint8_t kind,
                 std::uint32_t direction, MicroRevisionRecord* micros,
                 const std::vector<std::uint32_t>* selection, CBlockElementList* elements,
                 QWidget* parent = nullptr);
    // Block mode.
    CTransferDlg(std::uint16_t instance, std::uint16_t blockCount, const std::string& setName,
                 CTransferBlockList* blocks, CDevice* device, std::uint32_t direction,
                 std::uint8_t setFlag, QWidget* parent = nullptr);
    ~CTransferDlg() override;
    CTransferDlg(const CTransferDlg&) = delete;
    CTransferDlg& operator=(const CTransferDlg&) = delete;

    int DialogId() const override { return IDD; }

    // After the values, an upload also reads the links.
    void SetLinksPass(bool on) { m_chain.SetLinksPass(on); }
    // Cancel: the dialog's pending requests are dropped, IDCANCEL.
    void OnCancel() { m_chain.Cancel(); }
    // The Help button and F1: help topic 135.
    void OnHelpButton();

    bool HasEnded() const { return m_chain.HasEnded(); }
    int Result() const { return m_chain.Result(); }
    const std::string& GetStatus() const { return m_chain.GetProgressText(); }
    bool HasHelpButton() const { return m_bHelpButton; }
    CTransferChain& Chain() { return m_chain; }
    void SetView(View* view);

  protected:
    std::unique_ptr<CKtDialog> MakeWindow(QWidget* parent) override;
    void DropWindow() override { SetView(nullptr); }

  private:
    void OnProgress(const std::string& text) override;
    void OnEnded(int result) override;
    void ShowAll();
    QWidget* DialogParent() const;

    bool Note(std::uint32_t noteId) override;
    bool Mismatch(bool caution, std::uint16_t kind, std::uint16_t fileValue,
                  std::uint16_t deviceValue) override;
    void FamilyCodeError(std::uint16_t fileFamily, const std::vector<std::uint8_t>& list) override;
    bool CommError(const std::uint8_t* record, std::uint16_t node, const std::string& message,
                   const std::string& caption, bool offerContinue) override;
    void Message(const std::string& text) override;

    CTransferChain m_chain;
    View* m_pView = nullptr;
    QWidget* m_pViewWidget = nullptr;
    bool m_bHelpButton = false;
};

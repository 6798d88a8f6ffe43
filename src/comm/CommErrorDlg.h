// "Communication Error": shows a failed device request, decoded from the
// error block of its failure record, under a message and a caption of the
// caller's. In continue mode it offers Continue and Cancel, so that a long
// chain can ask whether to go on.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <cstdint>
#include <string>

#include "app/KtDialog.h"
#include "wire/Record.h"

class CCommErrorDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 191;

    CCommErrorDlg(const kt::wire::ErrorBlock& block, std::uint32_t messageId,
                  std::uint32_t captionId = 0, std::uint8_t captionByte1 = 0,
                  std::uint8_t captionByte2 = 0, QWidget* parent = nullptr);
    CCommErrorDlg(const kt::wire::ErrorBlock& block, const std::string& message,
                  const std::string& caption, std::uint8_t captionByte1 = 0,
                  std::uint8_t captionByte2 = 0, QWidget* parent = nullptr);
    ~CCommErrorDlg() override;

    std::uint32_t m_nMessageId = 0;
    std::uint32_t m_nCaptionId = 0;
    kt::wire::ErrorBlock m_block;
    std::uint8_t m_nCaptionByte1 = 0;
    std::uint8_t m_nCaptionByte2 = 0;
    std::string m_strCaption;
    std::string m_strMessage;
    // Set to 1 before running: Continue (IDOK) and Cancel (IDCANCEL).
    std::uint32_t m_nContinueMode = 0;

    QLabel* m_description1333 = nullptr;
    QLabel* m_instanceLabel1331 = nullptr;
    QLabel* m_classLabel1332 = nullptr;
    QLabel* m_attributeLabel1330 = nullptr;
    QLabel* m_addressLabel1329 = nullptr;
    QLabel* m_address1328 = nullptr;
    QLabel* m_message1162 = nullptr;
    QLabel* m_errorCode1161 = nullptr;
    QLabel* m_port1157 = nullptr;
    QLabel* m_node1156 = nullptr;
    QLabel* m_instance1159 = nullptr;
    QLabel* m_class1158 = nullptr;
    QLabel* m_attribute1160 = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;

  protected:
    void OnInitDialog() override;

  private:
    void Build();
};

// "Note" (dialog 201): one note of the string table, with Continue and Cancel.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <cstdint>

#include "app/KtDialog.h"

class CNoteDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 201;

    explicit CNoteDlg(std::uint32_t noteId, QWidget* parent = nullptr);
    ~CNoteDlg() override;

    std::string m_strNote;  // loaded from the string id

    QLabel* m_note1164 = nullptr;
    QPushButton* m_continue = nullptr;
    QPushButton* m_cancel = nullptr;

  protected:
    void OnInitDialog() override;
};

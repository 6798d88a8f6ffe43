// "Verify Error" (dialog 154): a value saved in a file differs from the
// device's. As an error only Cancel is offered; as a caution the user may
// Continue. CFamilyCodeErrorDlg shows, in the same dialog, a file family that
// is missing from the device's family code list.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/KtDialog.h"

namespace kt::transfer {

// What differs, as the transfer's identity checks name it.
enum MismatchKind : std::uint16_t {
    kMismatchFamily = 0,
    kMismatchConfiguration = 1,
    kMismatchMicroCount = 2,
    kMismatchFirmwareRevision = 3,
    kMismatchLanguageRevision = 4,
    kMismatchCustomRevision = 5,
    kMismatchCustomCode = 6,
    kMismatchMajorRevision = 7,
    kMismatchBrand = 8,
    kMismatchSeries = 9,
    kMismatchMajorRevisionNumber = 10,
};

// The string id of the message of a kind (164 "Unknown error" for any other).
std::uint32_t MismatchMessageId(std::uint16_t kind);
// A value as the kind shows it: revisions x 100 as "%d.%02d", others "%u".
std::string MismatchValueText(std::uint16_t kind, std::uint16_t value);

}  // namespace kt::transfer

class CFileMismatchDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 154;

    CFileMismatchDlg(std::uint16_t caution, std::uint16_t kind, std::uint16_t fileValue,
                     std::uint16_t deviceValue, QWidget* parent = nullptr);
    ~CFileMismatchDlg() override;

    // Continue passes a caution; an error ends with Cancel whatever the key.
    void OnOK() override;

    std::uint16_t m_nCaution;
    std::uint16_t m_nKind;
    std::uint16_t m_nFileValue;
    std::uint16_t m_nDeviceValue;

    // Controls: heading 1039, message 1040, the value labels (1264 for the
    // device's), values 1041 (file) and 1042 (device), Continue and Cancel.
    QLabel* m_icon200 = nullptr;
    QLabel* m_heading1039 = nullptr;
    QLabel* m_message1040 = nullptr;
    QLabel* m_fileLabel = nullptr;
    QLabel* m_deviceLabel1264 = nullptr;
    QLabel* m_fileValue1041 = nullptr;
    QLabel* m_deviceValue1042 = nullptr;
    QPushButton* m_continue = nullptr;
    QPushButton* m_cancel = nullptr;

  protected:
    void OnInitDialog() override;
    // Heading "Load Error", Continue hidden and Cancel alone in the middle.
    void ShowAsError();
};

class CFamilyCodeErrorDlg : public CFileMismatchDlg {
    Q_OBJECT

  public:
    // familyList: the family code list answer, a count and then that many
    // codes (codes the answer does not hold are not shown).
    CFamilyCodeErrorDlg(std::uint16_t fileFamily, std::span<const std::uint8_t> familyList,
                        QWidget* parent = nullptr);
    ~CFamilyCodeErrorDlg() override;

    std::uint16_t m_nFileFamily;
    std::vector<std::uint8_t> m_familyCodes;

  protected:
    void OnInitDialog() override;
};

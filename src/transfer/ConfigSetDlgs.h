// The choice of one instance of a file (dialog 423) and the report of a file
// instance that does not match its device (dialog 424).
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "app/KtDialog.h"
#include "transfer/ConfigSetList.h"

class CConfigInstanceList;

// The instances of a file in a report list (port, instance, name); with the
// selected-only flag just the instances whose selection mark is set. After
// IDOK the chosen index into the instance list is m_nChosen.
class CNodeInstancesDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 423;

    CNodeInstancesDlg(CConfigInstanceList* list, std::uint8_t selectedOnly,
                      QWidget* parent = nullptr);
    ~CNodeInstancesDlg() override;

    void OnOK() override;

    QTreeWidget* m_list1342 = nullptr;
    QLabel* m_title1347 = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    std::string m_strFileTitle;
    CConfigInstanceList* m_pList;
    std::uint8_t m_bSelectedOnly;
    std::int32_t m_nChosen = -1;

  protected:
    void OnInitDialog() override;

  private:
    std::vector<int> m_rowInstance;  // the instance index of each row
};

// The chooser CConfigSetFile uses with two or more instances.
int ChooseInstanceWithDialog(CConfigInstanceList& list, QWidget* parent);

// One differing field of a file instance: as a question (Yes 1, No 2,
// Cancel 3) or, in error form, a single button "Cancel" whose result is 2.
class CVerifyFileInstanceDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 424;

    CVerifyFileInstanceDlg(const kt::transfer::InstanceMismatch& mismatch,
                           QWidget* parent = nullptr);
    ~CVerifyFileInstanceDlg() override;

    void OnCancel() override;

    QLabel* m_field1350 = nullptr;
    QLabel* m_device1351 = nullptr;
    QLabel* m_file1353 = nullptr;
    QLabel* m_verdict1354 = nullptr;
    QLabel* m_question1355 = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;
    QPushButton* m_cancel = nullptr;
    kt::transfer::InstanceMismatch m_mismatch;

  protected:
    void OnInitDialog() override;
};

// Runs dialog 424 through the modal service; the asker of the instance check.
int ShowInstanceMismatch(const kt::transfer::InstanceMismatch& mismatch, QWidget* parent);

class QListWidget;
class QRadioButton;

// "Upload To PC" (dialog 397): the choice of a device set or another set.
// After IDOK m_nChosen is the entry index in the set list.
class CUploadSetDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 397;

    CUploadSetDlg(CConfigSetList* sets, std::uint8_t direction, std::uint8_t deviceSets,
                  QWidget* parent = nullptr);
    ~CUploadSetDlg() override;

    void OnOK() override;

    QRadioButton* m_deviceRadio1287 = nullptr;
    QRadioButton* m_otherRadio1288 = nullptr;
    QListWidget* m_deviceList1117 = nullptr;
    QListWidget* m_otherList1289 = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    CConfigSetList* m_pSets;
    std::uint8_t m_nDirection;
    std::uint8_t m_bDeviceSets;
    int m_nDeviceSetCount;
    int m_nChosen = -1;

  protected:
    void OnInitDialog() override;

  private:
    void UseDeviceSets(bool on);
};

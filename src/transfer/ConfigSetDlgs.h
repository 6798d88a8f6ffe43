// The choice of one instance of a file (dialog 423) and the report of a file
// instance that does not match its device (dialog 424).
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/KtDialog.h"
#include "transfer/ConfigSetList.h"

class CConfigInstanceList;

// The report lists of the set and compare dialogs: one row per entry, whole
// rows selected, headings centred; the first column is empty and hidden.
QTreeWidget* NewReportList(QWidget* parent, const QStringList& headings);
// A report list of instances: port, instance and name.
QTreeWidget* NewInstanceList(QWidget* parent);
// Lists the instances in a list of NewInstanceList, the name column
// `nameWidth` wide; with `selectedOnly` just those whose selection mark is
// set. Gives the instance index of each row.
std::vector<int> FillInstanceList(QTreeWidget* list, CConfigInstanceList* instances,
                                  bool selectedOnly, int nameWidth);
// The selected row of a report list, -1 with none.
int SelectedReportRow(const QTreeWidget* list);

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

class QRadioButton;
class CSetRenameChain;

// The edit box that CListBoxEx places over the item being renamed.
class CInPlaceEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit CInPlaceEdit(QWidget* parent = nullptr);
    ~CInPlaceEdit() override;
};

// A list whose items can be renamed in place: a double click, or F2 on the
// current item, opens an edit box over the item (16 characters at most);
// Enter, Tab or a click on another item ends it with renaming, Escape
// without. A new name that differs from the old one (both trimmed) is given
// as renamed(item, name padded with blanks to 16 characters).
class CListBoxEx : public QListWidget {
    Q_OBJECT

  public:
    static constexpr int kNameLength = 16;

    explicit CListBoxEx(QWidget* parent = nullptr);
    ~CListBoxEx() override;

    void EnableRename(bool on) { m_bRename = on; }
    // Asked before each edit starts: true refuses it (the node is locked).
    void SetLockCheck(std::function<bool()> locked) { m_locked = std::move(locked); }
    bool IsEditing() const { return m_nEditItem >= 0; }
    // Starts editing an item; false when renaming is off, locked, already
    // editing or the item does not exist.
    bool BeginEdit(int item);
    // Ends an edit in progress, with renaming unless cancelled.
    void EndEdit(bool rename);
    CInPlaceEdit* GetEdit() const { return m_pEdit; }

    int m_nCurItem = -1;
    int m_nEditItem = -1;
    bool m_bRename = false;

  signals:
    void renamed(int item, const QString& padded);
    void editing(bool on);

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool locked() const { return m_locked && m_locked(); }

    CInPlaceEdit* m_pEdit = nullptr;  // a child of the viewport
    QRect m_rcEdit;
    std::function<bool()> m_locked;
};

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
    CListBoxEx* m_otherList1289 = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    CConfigSetList* m_pSets;
    std::uint8_t m_nDirection;
    std::uint8_t m_bDeviceSets;
    int m_nDeviceSetCount;
    int m_nChosen = -1;

    // The renames sent and not yet answered.
    int PendingRenames() const;

  protected:
    void OnInitDialog() override;

  private:
    void UseDeviceSets(bool on);
    void OnRenameSet(int item, const QString& padded);
    void OnRenameDone(std::uint32_t instance, const std::string& name, bool ok);
    int EntryOfInstance(std::uint32_t instance) const;

    std::unique_ptr<CSetRenameChain> m_pRename;
};

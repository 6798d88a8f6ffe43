// The pages of the file-instance compare: "Select Files To Compare",
// "Select Instance " and "Compare Results of Unformatted Data" with its
// saved text file and its printout, and the pages as the wizard driver sees
// them (CCompareWizardDialogs).
#pragma once

#include <QRect>
#include <cstdint>
#include <string>
#include <vector>

#include "app/KtDialog.h"
#include "compare/CompareWizard.h"

class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QTreeWidget;

// A page remembers where it was when it closes; a page given a rectangle
// opens there, else centred.
class CCompareWizardPage : public CKtDialog {
  public:
    using CKtDialog::CKtDialog;
    void done(int result) override;

    QRect m_rect;

  protected:
    void showEvent(QShowEvent* event) override;
};

class CSelectCompareFilesDlg : public CCompareWizardPage {
  public:
    static constexpr int IDD = 426;

    explicit CSelectCompareFilesDlg(QWidget* parent = nullptr);

    // Next>: both files must be named.
    void OnOK() override;
    // Browse... 1359 (File 1) and 1360 (File 2).
    void OnBrowse(int side);

    QPushButton* m_next = nullptr;
    QLineEdit* m_edit1358 = nullptr;  // File 2
    QLineEdit* m_edit1362 = nullptr;  // File 1
    std::string m_strFile1;
    std::string m_strFile2;

  protected:
    void OnInitDialog() override;
};

class CSelectInstanceDlg : public CCompareWizardPage {
  public:
    static constexpr int IDD = 427;

    CSelectInstanceDlg(CConfigInstanceList* list, bool selectedOnly, QWidget* parent = nullptr);

    // Next>: the instance of the selected row.
    void OnOK() override;
    // <Back keeps the selected row.
    void OnBack();
    // Selects a row as a click would (-1 clears the selection).
    void SelectRow(int row);
    int RowCount() const;

    QTreeWidget* m_list1364 = nullptr;
    QLabel* m_static1347 = nullptr;
    QLabel* m_static1041 = nullptr;
    QPushButton* m_next = nullptr;
    std::string m_str1347;
    std::string m_str1041 = "File 1 :";
    CConfigInstanceList* m_pList;
    std::string m_strFileTitle;
    int m_nChosen = -1;
    int m_nSelectedRow = -1;
    bool m_bSelectedOnly;

  protected:
    void OnInitDialog() override;

  private:
    int selectedRow() const;
    std::vector<int> m_rowInstance;
};

class CCompareResultsDlg : public CCompareWizardPage {
  public:
    static constexpr int IDD = 428;

    explicit CCompareResultsDlg(const kt::compare::CompareResultsInfo& info,
                                QWidget* parent = nullptr);

    // Close and <Back do nothing while a printout runs.
    void OnCancel() override;
    void OnOK() override {}
    void OnBack();
    // Save...: asks for the file and writes it whole, or not at all.
    void OnSave();
    // Print...: asks for the printer and prints the results.
    void OnPrint();
    // The printout on a printer already chosen; false when it could not start.
    bool PrintResults(QPrinter& printer);

    QLabel* m_message1036 = nullptr;
    QLabel* m_label1379 = nullptr;
    QLabel* m_label1380 = nullptr;
    QLineEdit* m_edit1357 = nullptr;
    QLineEdit* m_edit1358 = nullptr;
    QPushButton* m_print1223 = nullptr;
    QPushButton* m_save1359 = nullptr;
    QTreeWidget* m_list1367 = nullptr;
    kt::compare::CompareResultsInfo m_info;
    int m_nPage = 1;
    std::uint32_t m_nTextColor = 0xFF0000;  // blue, as a colour reference
    bool m_bPrinting = false;

  protected:
    void OnInitDialog() override;
};

// The printer choice of Print... run through the modal service.
class CComparePrintDlg : public kt::platform::ModalDialog {
  public:
    CComparePrintDlg(QPrinter& printer, QWidget* parent) : m_printer(printer), m_pParent(parent) {}
    int DialogId() const override { return 0; }
    int ExecModal() override;
    QPrinter& Printer() { return m_printer; }

  private:
    QPrinter& m_printer;
    QWidget* m_pParent;
};

// The wizard's pages through the modal service; each page opens where the
// one before it was.
class CCompareWizardDialogs : public kt::compare::CompareWizardPages {
  public:
    explicit CCompareWizardDialogs(QWidget* parent) : m_pParent(parent) {}
    int SelectFiles(std::string& file1, std::string& file2) override;
    int SelectInstance(int side, CConfigInstanceList& list, bool selectedOnly, int& row,
                       int& chosen) override;
    int ShowResults(const kt::compare::CompareResultsInfo& info) override;
    void Message(std::uint32_t textId) override;

  private:
    QWidget* m_pParent;
    QRect m_rect;
};

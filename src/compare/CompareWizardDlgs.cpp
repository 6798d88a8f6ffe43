/*
 * Shows the pages of the file-instance compare as Qt dialogs: choice of files, choice of an
 * instance, and the results or a message. Each call from the wizard's driver builds a new dialog,
 * copies the kept state into it, runs it through the modal service and copies the state back, so
 * nothing lives on in a dialog between visits. The window position travels the same way, from page
 * to page. The results page can also save its content as text or print it, and it refuses to close
 * while a print is running.
 */
#include "compare/CompareWizardDlgs.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "platform/Modal.h"
#include "platform/Strings.h"
#include "transfer/ConfigInstance.h"
#include "transfer/ConfigSetDlgs.h"
#include "transfer/ConfigSetFile.h"

using kt::compare::CompareResultsInfo;
using kt::compare::CompareWizardPages;
using kt::platform::Format;
using kt::platform::LoadString;

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Placing the cursor drops the selection, so it is the last call that leaves the text marked,
// ready to be typed over.
void SelectAllText(QLineEdit* edit) {
    edit->selectAll();
    edit->setCursorPosition(static_cast<int>(edit->text().size()));
    edit->selectAll();
}

}  // namespace

// --- Pages ---------------------------------------------------------------

void CCompareWizardPage::done(int result) {
    // The frame is taken before the base class closes the dialog, because a closed dialog is
    // hidden. A page that was not visible keeps the rectangle it was given, so the position of an
    // earlier page is not lost.
    if (isVisible())
        m_rect = frameGeometry();
    CKtDialog::done(result);
}

void CCompareWizardPage::showEvent(QShowEvent* event) {
    CKtDialog::showEvent(event);
    // Each page keeps the size its controls need; it opens where the page
    // before it was.
    if (!m_rect.isNull())
        move(m_rect.topLeft());
}

// --- Select Files To Compare ---------------------------------------------

CSelectCompareFilesDlg::CSelectCompareFilesDlg(QWidget* parent) : CCompareWizardPage(IDD, parent) {
    setWindowTitle("Select Files To Compare");
    auto* layout = new QVBoxLayout(this);
    // `edit` is a reference to the member pointer, so the call also sets the member. The click
    // handler takes `side` by value because it runs long after this call has returned.
    const auto row = [&](const char* label, QLineEdit*& edit, int side) {
        layout->addWidget(new QLabel(label, this));
        auto* line = new QHBoxLayout;
        edit = new QLineEdit(this);
        edit->setMinimumWidth(320);
        auto* browse = new QPushButton("Browse...", this);
        line->addWidget(edit, 1);
        line->addWidget(browse);
        layout->addLayout(line);
        QObject::connect(browse, &QPushButton::clicked, this, [this, side] { OnBrowse(side); });
    };
    row("File 1 :", m_edit1362, 0);
    row("File 2 :", m_edit1358, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_next = new QPushButton("Next >", this);
    auto* cancel = new QPushButton("Cancel", this);
    m_next->setDefault(true);
    buttons->addWidget(m_next);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(m_next, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

// The two paths must be set before the dialog is run, since they are copied into the fields here;
// this is how earlier paths reappear when the user comes back to the page.
void CSelectCompareFilesDlg::OnInitDialog() {
    m_edit1362->setText(qs(m_strFile1));
    m_edit1358->setText(qs(m_strFile2));
    SelectAllText(m_edit1362);
    SelectAllText(m_edit1358);
}

void CSelectCompareFilesDlg::OnBrowse(int side) {
    kt::platform::FileDialogRequest request;
    request.defaultExt = LoadString(IDS_CONFIG_SET_EXTENSION);
    request.filter = LoadString(IDS_CONFIG_SET_FILTER);
    const std::string path = kt::platform::Modal().FileDialog(request);
    // An empty path means nothing was chosen, and both fields stay as they are.
    if (path.empty())
        return;
    QLineEdit* edit = side ? m_edit1358 : m_edit1362;
    edit->setText(qs(path));
    SelectAllText(edit);
    // Both fields are read back, not just the one filled by the dialog, so that a path typed by
    // hand into the other field is taken along as well.
    m_strFile1 = m_edit1362->text().toStdString();
    m_strFile2 = m_edit1358->text().toStdString();
}

void CSelectCompareFilesDlg::OnOK() {
    // Read again because typing alone does not update the strings. The test covers empty fields
    // and nothing more; whether the paths can be read is left to the caller. With a field empty
    // the page stays open.
    m_strFile1 = m_edit1362->text().toStdString();
    m_strFile2 = m_edit1358->text().toStdString();
    if (m_strFile1.empty() || m_strFile2.empty()) {
        kt::platform::KtMessageBox(IDS_SELECT_FILES_TO_COMPARE);
        return;
    }
    CKtDialog::OnOK();
}

// --- Select Instance -------------------------------------------------------

CSelectInstanceDlg::CSelectInstanceDlg(CConfigInstanceList* list, bool selectedOnly,
                                       QWidget* parent)
    : CCompareWizardPage(IDD, parent), m_pList(list), m_bSelectedOnly(selectedOnly) {
    // Without a list the title stays empty.
    if (m_pList)
        m_strFileTitle = m_pList->m_strFileTitle;
    m_str1347 = m_strFileTitle;
    setWindowTitle("Select Instance ");
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    // The labels get their text in OnInitDialog, because SelectInstance sets the "File 1 :" or
    // "File 2 :" text after construction.
    m_static1041 = new QLabel(this);
    m_static1347 = new QLabel(this);
    head->addWidget(m_static1041);
    head->addWidget(m_static1347, 1);
    layout->addLayout(head);
    m_list1364 = NewInstanceList(this);
    m_list1364->setMinimumSize(260, 160);
    layout->addWidget(m_list1364);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* back = new QPushButton("< Back", this);
    m_next = new QPushButton("Next >", this);
    auto* cancel = new QPushButton("Cancel", this);
    m_next->setDefault(true);
    buttons->addWidget(back);
    buttons->addWidget(m_next);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(back, &QPushButton::clicked, this, [this] { OnBack(); });
    QObject::connect(m_next, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    // Next follows the selection: it can be pressed only while a row is selected.
    QObject::connect(m_list1364, &QTreeWidget::itemSelectionChanged, this, [this] {
        m_next->setEnabled(selectedRow() >= 0);
        update();
    });
}

void CSelectInstanceDlg::OnInitDialog() {
    m_static1347->setText(qs(m_str1347));
    m_static1041->setText(qs(m_str1041));
    // Maps a row to its instance index, which differ once only selected instances are listed: if
    // the rows show instances 2 and 5, row 1 stands for 5. It belongs to this filling of the list
    // and must be renewed together with it.
    m_rowInstance = FillInstanceList(m_list1364, m_pList, m_bSelectedOnly, 120);
    // Must come before the row is restored, as SelectRow turns Next on again; in the other order
    // Next would stay off with a row selected.
    m_next->setEnabled(false);
    // The kept row can come from an earlier visit with a longer list, so it is checked against the
    // rows there are now; -1 means none.
    if (m_nSelectedRow >= 0 && m_nSelectedRow < RowCount())
        SelectRow(m_nSelectedRow);
}

int CSelectInstanceDlg::RowCount() const {
    return m_list1364->topLevelItemCount();
}

int CSelectInstanceDlg::selectedRow() const {
    return SelectedReportRow(m_list1364);
}

void CSelectInstanceDlg::SelectRow(int row) {
    m_list1364->clearSelection();
    // A row outside the list yields a null item: the old selection is gone, nothing replaces it,
    // and Next goes off below.
    if (QTreeWidgetItem* item = m_list1364->topLevelItem(row)) {
        item->setSelected(true);
        m_list1364->setCurrentItem(item);
    }
    m_next->setEnabled(selectedRow() >= 0);
}

void CSelectInstanceDlg::OnOK() {
    const int row = selectedRow();
    // Tested here too, so that the map is not read with a row of -1 if the call arrives without a
    // selection. The page then stays open.
    if (row < 0 || row >= static_cast<int>(m_rowInstance.size())) {
        kt::platform::KtMessageBox(IDS_SELECT_INSTANCE);
        return;
    }
    m_nSelectedRow = row;
    // The caller gets the instance index, while the row is kept just to restore the selection on a
    // later visit.
    m_nChosen = m_rowInstance[static_cast<std::size_t>(row)];
    CKtDialog::OnOK();
}

void CSelectInstanceDlg::OnBack() {
    // The row is saved on the way back as well, even when it is -1, but no instance is chosen.
    m_nSelectedRow = selectedRow();
    EndDialog(CompareWizardPages::kBack);
}

// --- Compare Results ---------------------------------------------------------

CCompareResultsDlg::CCompareResultsDlg(const CompareResultsInfo& info, QWidget* parent)
    : CCompareWizardPage(IDD, parent), m_info(info) {
    // The controls of both modes are built here; OnInitDialog then shows one set and hides the
    // other.
    setWindowTitle("Compare Results of Unformatted Data");
    auto* layout = new QVBoxLayout(this);
    m_message1036 = new QLabel(this);
    m_message1036->setWordWrap(true);
    layout->addWidget(m_message1036);
    m_label1380 = new QLabel("File 1:", this);
    m_edit1357 = new QLineEdit(this);
    m_label1379 = new QLabel("File 2:", this);
    m_edit1358 = new QLineEdit(this);
    for (QLineEdit* e : {m_edit1357, m_edit1358}) {
        e->setReadOnly(true);
        e->setMinimumWidth(360);
    }
    layout->addWidget(m_label1380);
    layout->addWidget(m_edit1357);
    layout->addWidget(m_label1379);
    layout->addWidget(m_edit1358);
    m_list1367 = NewReportList(this, {"", "Parm/Link #", "File1 Value", "File2 Value"});
    m_list1367->setMinimumSize(260, 160);
    layout->addWidget(m_list1367);
    auto* buttons = new QHBoxLayout;
    m_print1223 = new QPushButton("Print...", this);
    m_save1359 = new QPushButton("Save...", this);
    auto* back = new QPushButton("< Back", this);
    auto* close = new QPushButton("Close", this);
    buttons->addWidget(m_print1223);
    buttons->addWidget(m_save1359);
    buttons->addStretch();
    buttons->addWidget(back);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    QObject::connect(m_print1223, &QPushButton::clicked, this, [this] { OnPrint(); });
    QObject::connect(m_save1359, &QPushButton::clicked, this, [this] { OnSave(); });
    QObject::connect(back, &QPushButton::clicked, this, [this] { OnBack(); });
    QObject::connect(close, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CCompareResultsDlg::OnInitDialog() {
    // Results mode needs the list as well as the flag. With a null list the page falls back to the
    // message fields, and Print and Save are hidden with the list.
    const bool results = m_info.resultsMode && m_info.results;
    m_list1367->setVisible(results);
    m_print1223->setVisible(results);
    m_save1359->setVisible(results);
    // The element type is spelled out because labels and edit fields are different pointer types,
    // from which a plain braced list could not be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{m_message1036, m_label1379, m_label1380,
                                                      m_edit1357, m_edit1358})
        w->setVisible(!results);
    m_list1367->clear();
    if (!results) {
        m_message1036->setText(qs(m_info.message));
        m_edit1357->setText(qs(kt::compare::MessageFileText(m_info, 0)));
        m_edit1358->setText(qs(kt::compare::MessageFileText(m_info, 1)));
        SelectAllText(m_edit1357);
        SelectAllText(m_edit1358);
        return;
    }
    // Starts at 1 because column 0 is an empty one, here and in the filling of the rows below.
    for (int c = 1; c < 4; ++c)
        m_list1367->setColumnWidth(c, 80);
    // The colour reference holds blue in its third byte.
    const QColor color(static_cast<int>(m_nTextColor & 0xFF),
                       static_cast<int>((m_nTextColor >> 8) & 0xFF),
                       static_cast<int>((m_nTextColor >> 16) & 0xFF));
    const CCompareItemList& list = *m_info.results;
    for (std::size_t i = 0; i < list.GetSize(); ++i) {
        auto* row = new QTreeWidgetItem(m_list1367);
        for (int c = 1; c < 4; ++c) {
            row->setText(c, qs(kt::compare::ResultCell(list, i, c)));
            row->setTextAlignment(c, Qt::AlignCenter);
            row->setForeground(c, color);
        }
    }
}

// PrintResults serves waiting events between pages, so a click on Close can arrive in the middle
// of a print. Closing then would end the dialog whose method is still running, so the click is
// ignored.
void CCompareResultsDlg::OnCancel() {
    if (m_bPrinting)
        return;
    CKtDialog::OnCancel();
}

void CCompareResultsDlg::OnBack() {
    if (m_bPrinting)
        return;
    EndDialog(CompareWizardPages::kBack);
}

void CCompareResultsDlg::OnSave() {
    kt::platform::FileDialogRequest request;
    request.save = true;
    request.fileName = "Compare Results.txt";
    request.defaultExt = "txt";
    request.filter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";
    const std::string path = kt::platform::Modal().FileDialog(request);
    if (path.empty())
        return;
    // Taken after the file dialog has closed, so the text carries the time of saving and not the
    // time the dialog was opened.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string text = kt::compare::CompareResultsText(m_info, local);
    std::string error;
    // Two kinds of failure are told apart by `error`: if it is empty, the plain "could not create"
    // text is shown, otherwise it is inserted into the other text, which must therefore take one
    // string argument. The page stays open either way, so the user can try again.
    if (!kt::transfer::SaveFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()),
                                     error)) {
        kt::platform::KtMessageBox(
            error.empty() ? LoadString(IDS_COULD_NOT_CREATE_FILE)
                          : Format(LoadString(IDS_COULD_NOT_OPEN_FILE).c_str(), error.c_str()),
            MB_OK | MB_ICONSTOP);
    }
}

void CCompareResultsDlg::OnPrint() {
    if (m_bPrinting || !m_info.results)
        return;
    QPrinter printer;
    // A QPrinter cannot be copied, so the dialog works on this very object, and the user's choices
    // reach PrintResults through it.
    CComparePrintDlg choose(printer, this);
    if (kt::platform::Modal().RunModal(choose) != IDOK)
        return;
    PrintResults(printer);
}

// Takes a printer that is already set up and shows no choice dialog itself. Returns true once all
// rows are drawn, false if a print is running, there is no list, or the painter cannot start.
bool CCompareResultsDlg::PrintResults(QPrinter& printer) {
    if (m_bPrinting || !m_info.results)
        return false;
    // Set before the painter begins, because that starts the print job.
    printer.setDocName("Compare Results");
    QPainter painter;
    if (!painter.begin(&printer)) {
        kt::platform::KtMessageBox(IDS_PRINTER_ABORT_PROC, MB_OK | MB_ICONSTOP);
        return false;
    }
    // Set only after the painter has started, so the early returns above leave it clear. From here
    // on Print, Close and Back do nothing until it is cleared at the end.
    m_bPrinting = true;
    m_nPage = 1;
    // Taken from the active painter, so that text is measured in the printer's units and not the
    // screen's.
    const QFontMetrics fm = painter.fontMetrics();
    const QRect area = painter.viewport();
    const int lineHeight = fm.height();
    const int gap = fm.horizontalAdvance(QStringLiteral("    "));
    const CCompareItemList& list = *m_info.results;

    // Each column as wide as its widest text.
    const QString headings[3] = {"Parm/Link #", "File 1 Value", "File 2 Value"};
    int widths[3] = {};
    for (int c = 0; c < 3; ++c)
        widths[c] = fm.horizontalAdvance(headings[c]);
    // The rows are gone through once before drawing, since the widths must be the same on all
    // pages. `c + 1` skips the empty column 0 of ResultCell.
    for (std::size_t i = 0; i < list.GetSize(); ++i)
        for (int c = 0; c < 3; ++c)
            widths[c] = std::max(widths[c],
                                 fm.horizontalAdvance(qs(kt::compare::ResultCell(list, i, c + 1))));

    int y = 0;
    // With a height of 1000 and lines of 20, `bottom` is 960: the last row can start at 940, the
    // footer starts at 980, and one blank line stays between them.
    const int bottom = area.height() - 2 * lineHeight;  // the footer's room
    const auto line = [&](const QString& text) {
        painter.drawText(QRect(0, y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
        y += lineHeight;
    };
    // A long path goes on at the next line after its last "\" or "/" that fits.
    const auto wrapped = [&](std::string text) {
        // If "C:\sets\" is the longest part of "C:\sets\plant\a.cfg" that fits, it is drawn first
        // and "    plant\a.cfg" remains. After the first cut the text begins with four blanks, so
        // a further cut takes away at least five characters for the four put in, and the loop
        // comes to an end.
        while (fm.horizontalAdvance(qs(text)) > area.width()) {
            std::size_t cut = std::string::npos;
            for (std::size_t i = text.find_first_of("\\/"); i != std::string::npos;
                 i = text.find_first_of("\\/", i + 1)) {
                // Longer beginnings are wider still, so the search can stop at the first that does
                // not fit.
                if (fm.horizontalAdvance(qs(text.substr(0, i + 1))) > area.width())
                    break;
                cut = i;
            }
            // No separator fits within the width, so the rest goes out uncut below.
            if (cut == std::string::npos)
                break;
            line(qs(text.substr(0, cut + 1)));
            text.replace(0, cut + 1, 4, ' ');
        }
        line(qs(text));
    };
    // With `right` set, the two value columns are right-aligned and the number column stays left;
    // the headings pass false. Taking the array by reference fixes its size at three.
    const auto columns = [&](const QString(&texts)[3], bool right) {
        int x = 0;
        for (int c = 0; c < 3; ++c) {
            const int flags = (right && c > 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
            painter.drawText(QRect(x, y, widths[c], lineHeight), flags, texts[c]);
            x += widths[c] + gap;
        }
        y += lineHeight;
    };
    // Reads the page number when called, so it has to run before the number is raised for the next
    // page.
    const auto footer = [&]() {
        painter.drawText(QRect(0, area.height() - lineHeight, area.width(), lineHeight),
                         Qt::AlignHCenter | Qt::AlignVCenter, qs(Format("Page %d", m_nPage)));
    };

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // "%H:%M:%S" and "%m/%d/%y" both give eight characters, so 16 bytes leave room for the
    // terminator.
    char time[16] = {};
    char date[16] = {};
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    std::strftime(date, sizeof date, "%m/%d/%y", &local);
    line(qs(Format("%s    %s    %s", kt::platform::kAppTitle, time, date)));
    y += lineHeight;
    line(qs(LoadString(IDS_COMPARE_RESULTS_FOR)));
    y += lineHeight;
    wrapped(kt::compare::FileHeading(m_info, 0));
    wrapped(kt::compare::FileHeading(m_info, 1));
    y += lineHeight;
    columns(headings, false);
    for (std::size_t i = 0; i < list.GetSize(); ++i) {
        // Tested before a row is drawn and not after, so a page is begun only when there is a row
        // to put on it. The footer must be drawn before newPage, while the painter is still on the
        // full page, and `y` must return to 0 before the headings are repeated.
        if (y + lineHeight > bottom) {
            footer();
            printer.newPage();
            ++m_nPage;
            y = 0;
            columns(headings, false);
            // Waiting messages are served between pages; Close and <Back wait.
            QCoreApplication::processEvents();
        }
        const QString cells[3] = {qs(kt::compare::ResultCell(list, i, 1)),
                                  qs(kt::compare::ResultCell(list, i, 2)),
                                  qs(kt::compare::ResultCell(list, i, 3))};
        columns(cells, true);
    }
    // The last page has no page break to draw its footer. An empty list also gets here and prints
    // one page with headings alone.
    footer();
    // The painter is ended first, which finishes the job; then the page number is reset and the
    // buttons work again.
    painter.end();
    m_nPage = 1;
    m_bPrinting = false;
    return true;
}

int CComparePrintDlg::ExecModal() {
    // Acts on the caller's printer directly, so accepting leaves the settings there. Printing a
    // selection is switched off because PrintResults prints all the rows. The Qt result is turned
    // into IDOK or IDCANCEL, which OnPrint tests.
    QPrintDialog dialog(&m_printer, m_pParent);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// --- The pages through the modal service ---------------------------------

int CCompareWizardDialogs::SelectFiles(std::string& file1, std::string& file2) {
    CSelectCompareFilesDlg dlg(m_pParent);
    dlg.m_strFile1 = file1;
    dlg.m_strFile2 = file2;
    dlg.m_rect = m_rect;
    const int result = kt::platform::Modal().RunModal(dlg);
    m_rect = dlg.m_rect;
    // Browse changes the dialog's strings at once, so they are copied out only on IDOK; after
    // Cancel the caller still has its former paths.
    if (result == IDOK) {
        file1 = dlg.m_strFile1;
        file2 = dlg.m_strFile2;
    }
    return result;
}

int CCompareWizardDialogs::SelectInstance(int side, CConfigInstanceList& list, bool selectedOnly,
                                          int& row, int& chosen) {
    CSelectInstanceDlg dlg(&list, selectedOnly, m_pParent);
    // Must be set before the dialog runs, as must the row, because OnInitDialog reads both.
    dlg.m_str1041 = side ? "File 2 :" : "File 1 :";
    dlg.m_nSelectedRow = row;
    dlg.m_rect = m_rect;
    const int result = kt::platform::Modal().RunModal(dlg);
    m_rect = dlg.m_rect;
    // The row goes back whatever the result, so that the selection survives a Back; `chosen` is
    // written on IDOK alone and otherwise keeps the caller's value.
    row = dlg.m_nSelectedRow;
    if (result == IDOK)
        chosen = dlg.m_nChosen;
    return result;
}

int CCompareWizardDialogs::ShowResults(const CompareResultsInfo& info) {
    CCompareResultsDlg dlg(info, m_pParent);
    dlg.m_rect = m_rect;
    const int result = kt::platform::Modal().RunModal(dlg);
    m_rect = dlg.m_rect;
    // Whatever ends the page other than Back is reported as IDCANCEL, so the driver has just two
    // results to handle.
    return result == CompareWizardPages::kBack ? result : IDCANCEL;
}

void CCompareWizardDialogs::Message(std::uint32_t textId) {
    kt::platform::KtMessageBox(textId);
}

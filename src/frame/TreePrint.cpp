// Printing the list of the tree's selection: the printer, the preview and a
// text file, each with a title naming what is printed, the device's series
// and revision, a footer with the time (and the page), and the list's rows
// as the list formats them. The values are read again before printing.
#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPrinter>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "app/TextFormat.h"
#include "compare/CompareView.h"
#include "discovery/InterfaceCode.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/FrameIds.h"
#include "frame/MainFrame.h"
#include "frame/PrintDialogs.h"
#include "frame/ViewItem.h"
#include "model/ParmFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "parmdlg/RefreshDlg.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "transfer/ConfigSetFile.h"

using kt::frame::ID_FILE_PRINT;
using kt::frame::ID_PRINT_TO_FILE;
using kt::platform::KtMessageBox;
using kt::platform::LoadString;

namespace {

constexpr unsigned kIfClassEthernetAdapter = 139;

bool printableKind(int kind) {
    return kind == kTreePeripheral || kind == kTreeProduct || kind == kTreeParmGroup ||
           kind == kTreeCustomView || kind == kTreeCompareView;
}

// The kinds whose values are read again before they are printed.
bool refreshedKind(int kind) {
    return kind == kTreePeripheral || kind == kTreeProduct || kind == kTreeParmGroup ||
           kind == kTreeCustomView;
}

std::string trimRight(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// A label up to (not including) its first colon: "Node 1: - Mixer" gives "Node 1".
std::string upToColon(const std::string& label) {
    return label.substr(0, label.find(':'));
}

std::string labelOf(const QTreeWidgetItem* entry) {
    return entry ? entry->text(0).toStdString() : std::string();
}

// The time of the printout as the footer shows it.
std::string footerTime(const QDateTime& when) {
    const std::time_t t = static_cast<std::time_t>(when.toSecsSinceEpoch());
    std::tm local{};
    localtime_r(&t, &local);
    char buf[128];
    const std::size_t n = std::strftime(buf, sizeof buf, "\t%I:%M:%S %p  %A, %B %d, %Y", &local);
    return std::string(buf, n);
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// ---- Menu ----

void CDrvTreeView::OnUpdateFilePrint(CCmdUI& ui) {
    const CTreeItem* object = ObjectOf(currentItem());
    if (!object) {
        ui.Enable(false);
        return;
    }
    const int kind = object->GetKind();
    if (ui.m_nID == ID_PRINT_TO_FILE) {
        ui.SetText(LoadString(kind == kTreeParmGroup     ? IDS_PRINT_GROUP_TO_FILE
                              : kind == kTreeCustomView  ? IDS_PRINT_VIEW_TO_FILE
                              : kind == kTreeCompareView ? IDS_PRINT_COMPARE_TO_FILE
                                                         : IDS_PRINT_ALL_TO_FILE));
    } else if (ui.m_nID == ID_FILE_PRINT) {
        ui.SetText(LoadString(kind == kTreeParmGroup     ? IDS_PRINT_GROUP
                              : kind == kTreeCustomView  ? IDS_PRINT_VIEW
                              : kind == kTreeCompareView ? IDS_PRINT_COMPARE
                                                         : IDS_PRINT_ALL));
    }
    ui.Enable(printableKind(kind));
}

// ---- Header and footer ----

void CDrvTreeView::BuildPrintHeader(std::string& title, std::string& footer, std::string& revision,
                                    int page, bool noPage) const {
    title.clear();
    footer.clear();
    revision.clear();
    if (!m_pDocument)
        return;
    const TreeSelection& sel = m_pDocument->m_selection;
    const int kind = sel.kind;
    std::string nodeText = LoadString(IDS_NODE_COLUMN) + kt::platform::Format(" %d", sel.node);
    std::string deviceText;
    std::string groupText;
    const CDevice* device = nullptr;
    switch (kind) {
        case kTreePeripheral:
            device = m_pDocument->GetPeripheralDevice(sel.node, sel.port);
            if (device)
                deviceText = device->GetDeviceName();
            break;
        case kTreeProduct:
            device = m_pDocument->GetProductDevice(sel.node);
            if (device)
                deviceText = trimRight(device->GetDeviceName()) + " " + device->m_strConfigText;
            break;
        case kTreeParmGroup: {
            device = m_pDocument->GetSelectedDevice();
            if (device)
                deviceText = device->GetDeviceName();
            if (const CParmGroup* group =
                    m_pDocument->GetParmGroup(sel.node, sel.file, sel.group, sel.port))
                groupText = group->m_strGroupName;
            break;
        }
        case kTreeCustomView:
            nodeText.clear();
            if (const CViewItem* view = m_pDocument->GetCustomView(sel.viewId))
                deviceText = view->GetViewName();
            break;
        case kTreeCompareView:
            nodeText.clear();
            if (const auto* view =
                    dynamic_cast<const CCompareView*>(m_pDocument->GetCompareView(sel.viewId)))
                deviceText = view->GetName() + "  @ " + view->GetTimeStamp();
            break;
        default:
            break;
    }
    if (device) {
        const char series = static_cast<char>('@' + device->m_nSeries);
        if (g_nIfClass != kIfClassEthernetAdapter) {
            // The 16-bit revision, hundreds for the major part; a device on
            // the newer interface reports it as major and minor.
            unsigned rev = device->m_nFirmwareNumber;
            if (rev == 0)
                rev = device->GetFirmwareMajor() * 100u + device->GetFirmwareMinor() % 100u;
            revision =
                kt::app::FormatString(IDS_PRINT_SERIES_REVISION, {series, rev / 100, rev % 100});
        } else {
            revision = kt::app::FormatString(IDS_PRINT_SERIES_FIRMWARE, {series}) +
                       device->FormatFirmwareRev();
        }
    }
    if (kind == kTreeCompareView)
        title = deviceText;
    else
        title = std::string(kt::platform::kAppTitle) + "\t" + nodeText + "\t" + deviceText + "\t" +
                groupText;
    footer = footerTime(m_printTime);
    if (!noPage)
        footer += kt::app::FormatString(IDS_PRINT_PAGE, {page});
}

// ---- Print to a File ----

std::string CDrvTreeView::PrintFileName() const {
    if (!m_pDocument)
        return {};
    const TreeSelection& sel = m_pDocument->m_selection;
    std::string name;
    switch (sel.kind) {
        case kTreePeripheral:
        case kTreeProduct: {
            const QTreeWidgetItem* entry = ItemOf(m_pDocument->GetSelectedDevice());
            name = labelOf(entry) + " @ " + upToColon(labelOf(entry ? entry->parent() : nullptr));
            break;
        }
        case kTreeParmGroup: {
            const QTreeWidgetItem* group =
                ItemOf(m_pDocument->GetParmGroup(sel.node, sel.file, sel.group, sel.port));
            const QTreeWidgetItem* file = group ? group->parent() : nullptr;
            const QTreeWidgetItem* device = file ? file->parent() : nullptr;
            const QTreeWidgetItem* node = device ? device->parent() : nullptr;
            name = labelOf(device) + " - " + labelOf(file) + " - " + labelOf(group) + " @ " +
                   upToColon(labelOf(node));
            break;
        }
        case kTreeCustomView:
            name = labelOf(ItemOf(m_pDocument->GetCustomView(sel.viewId)));
            break;
        case kTreeCompareView:
            name = labelOf(ItemOf(m_pDocument->GetCompareView(sel.viewId)));
            break;
        default:
            break;
    }
    std::string out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || std::string("\"/:<>\\|").find(c) != std::string::npos)
            continue;
        out += c;
    }
    return trimRight(out) + "." + LoadString(IDS_TEXT_EXTENSION);
}

std::string CDrvTreeView::PrintFileText() const {
    std::string title, footer, revision;
    BuildPrintHeader(title, footer, revision, 0, true);
    const int kind = m_pDocument ? m_pDocument->m_selection.kind : 0;
    std::string text = title + "\r\n";
    if (kind == kTreeCustomView || kind == kTreeCompareView)
        text += "\r\n";
    else
        text += revision + "\r\n\r\n";
    text += footer + "\r\n\r\n";
    const CDrvListView* list = m_pDocument ? m_pDocument->m_pListView : nullptr;
    for (int row = 0; list && row < list->GetRowCount(); ++row) {
        std::string line;
        bool link = false;
        if (list->FormatPrintRow(row, line, link))
            text += "\t" + line + "\r\n";
    }
    return text;
}

bool CDrvTreeView::OnPrintToFile() {
    if (!m_pDocument || !m_pDocument->m_pListView || !printableKind(m_pDocument->m_selection.kind))
        return false;
    kt::platform::FileDialogRequest r;
    r.save = true;
    r.defaultExt = LoadString(IDS_TEXT_EXTENSION);
    r.fileName = PrintFileName();
    r.filter = LoadString(IDS_TEXT_FILE_FILTER);
    const std::string path = kt::platform::Modal().FileDialog(r);
    if (path.empty())
        return false;
    m_printTime = m_printClock ? m_printClock() : QDateTime::currentDateTime();
    CDrvListView* list = m_pDocument->m_pListView;
    const bool monitoring = list->m_bMonitor != 0;
    if (monitoring)
        list->StopMonitor();
    const bool refreshed = RefreshValuesToPrint();
    if (monitoring)
        list->ResumeMonitor();
    // Nothing is written unless the values were read; the file is then
    // written whole or not at all, and an old file stays as it was until the
    // new one is complete.
    if (!refreshed)
        return false;
    const std::string text = PrintFileText();
    std::string error;
    if (!kt::transfer::SaveFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()),
                                     error)) {
        KtMessageBox(kt::app::FormatString(IDS_COULD_NOT_OPEN_FILE, {error}), MB_OK | MB_ICONSTOP);
        return false;
    }
    list->viewport()->update();
    return true;
}

// ---- Printer ----

QPrinter& CDrvTreeView::Printer() {
    if (!m_pPrinter)
        m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_pPrinter;
}

bool CDrvTreeView::RefreshValuesToPrint() {
    const int kind = m_pDocument->m_selection.kind;
    const CDrvListView* list = m_pDocument->m_pListView;
    if (!refreshedKind(kind) || !list || list->GetRowCount() == 0)
        return true;
    CParmRefreshDlg refresh(m_pDocument, m_pDocument->m_selection.node,
                            static_cast<std::uint8_t>(kind), 0, nullptr, 0, this);
    return kt::platform::Modal().RunModal(refresh) == IDOK;
}

bool CDrvTreeView::BeginPrinting(bool preview) {
    CDrvListView* list = m_pDocument->m_pListView;
    m_bMonitorWasOn = list->m_bMonitor ? 1 : 0;
    if (m_bMonitorWasOn)
        list->StopMonitor();
    // A refresh the user cancelled prints nothing: the values would be old.
    if (!preview && !RefreshValuesToPrint()) {
        EndPrinting();
        return false;
    }
    m_printTime = m_printClock ? m_printClock() : QDateTime::currentDateTime();
    return true;
}

void CDrvTreeView::EndPrinting() {
    CDrvListView* list = m_pDocument ? m_pDocument->m_pListView : nullptr;
    if (list && m_bMonitorWasOn)
        list->ResumeMonitor();
    m_bMonitorWasOn = 0;
    m_nRowsPerPage = 0;
    if (list)
        list->viewport()->update();
}

int CDrvTreeView::PrintPageCount(int rows, int rowsPerPage) {
    if (rows <= 0 || rowsPerPage <= 0)
        return 1;
    return (rows + rowsPerPage - 1) / rowsPerPage;
}

int CDrvTreeView::PrintPages(QPrinter& printer) {
    const CDrvListView* list = m_pDocument ? m_pDocument->m_pListView : nullptr;
    if (!list)
        return 0;
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    const QRect page(0, 0, printer.width(), printer.height());
    const int h = painter.fontMetrics().height();
    const int s = h / 4;
    const int line = h + s;
    m_nRowsPerPage = 0;  // the page may have changed since the last time
    {
        // What the title, the column header and the footer leave of the page.
        const int titleLines = m_pDocument->m_selection.kind == kTreeCompareView ? 5 : 4;
        const int rowsSpace = page.height() - titleLines * line - 2 * h - (2 * s + h);
        m_nRowsPerPage = static_cast<std::uint32_t>(std::max(1, rowsSpace / line));
    }
    const int pages = PrintPageCount(list->GetRowCount(), static_cast<int>(m_nRowsPerPage));
    int first = 1;
    int last = pages;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(1, printer.fromPage());
        last = std::min(pages, printer.toPage() > 0 ? printer.toPage() : pages);
    }
    int printed = 0;
    for (int n = first; n <= last; ++n) {
        if (printed > 0 && !printer.newPage())
            break;
        DrawPage(painter, page, n);
        ++printed;
    }
    painter.end();
    return printed;
}

void CDrvTreeView::DrawPage(QPainter& painter, const QRect& page, int pageNumber) {
    const CDrvListView* list = m_pDocument->m_pListView;
    const int kind = m_pDocument->m_selection.kind;
    std::string title, footer, revision;
    BuildPrintHeader(title, footer, revision, pageNumber, false);
    const QFontMetrics metrics = painter.fontMetrics();
    const int h = metrics.height();
    const int s = h / 4;
    const int line = h + s;
    // Tabs stop every eight average characters; each piece between tabs
    // starts at the next stop.
    const qreal tab = std::max(1, 8 * metrics.averageCharWidth());
    auto draw = [&](int y, const std::string& text) {
        const QStringList pieces = qs(text).split('\t');
        qreal x = 0;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                x = (std::floor(x / tab) + 1) * tab;
            if (!pieces[i].isEmpty())
                painter.drawText(QPointF(page.left() + x, y + metrics.ascent()), pieces[i]);
            x += metrics.horizontalAdvance(pieces[i]);
        }
    };
    const QColor windowText = QApplication::palette().color(QPalette::WindowText);
    painter.setPen(windowText);
    int y = page.top();
    if (!title.empty()) {
        if (kind == kTreeCompareView) {
            draw(y, kt::platform::kAppTitle);
            y += line;
        }
        draw(y, title);
        y += line;
        draw(y, revision);
        y += line;
        painter.drawLine(page.left(), y + h / 2, page.right(), y + h / 2);
        y += line;
        draw(y,
             LoadString(kind == kTreeCompareView ? IDS_PRINT_COMPARE_COLUMNS : IDS_PRINT_COLUMNS));
        y += 2 * h;
    }
    const int perPage = static_cast<int>(m_nRowsPerPage);
    const int firstRow = (pageNumber - 1) * perPage;
    const int endRow = std::min(pageNumber * perPage, list->GetRowCount());
    for (int row = firstRow; row < endRow; ++row) {
        std::string text;
        bool link = false;
        if (list->FormatPrintRow(row, text, link)) {
            painter.setPen(link ? QColor(0, 0, 255) : windowText);
            draw(y, text);
        }
        y += line;
    }
    painter.setPen(windowText);
    if (!footer.empty()) {
        const int footerTop = page.bottom() - h;
        draw(footerTop, footer);
        painter.drawLine(page.left(), footerTop - s, page.right(), footerTop - s);
    }
}

bool CDrvTreeView::OnFilePrint() {
    if (!m_pDocument || !m_pDocument->m_pListView || !printableKind(m_pDocument->m_selection.kind))
        return false;
    QPrinter& printer = Printer();
    CPrintDialogHost chooser(printer, this);
    if (kt::platform::Modal().RunModal(chooser) != IDOK)
        return false;
    if (!BeginPrinting(false))
        return false;
    const int pages = PrintPages(printer);
    EndPrinting();
    return pages > 0;
}

bool CDrvTreeView::OnFilePrintPreview() {
    if (!m_pDocument || !m_pDocument->m_pListView || !printableKind(m_pDocument->m_selection.kind))
        return false;
    BeginPrinting(true);
    CPrintPreviewHost preview(
        Printer(), [this](QPrinter& printer) { PrintPages(printer); }, this);
    kt::platform::Modal().RunModal(preview);
    EndPrinting();
    if (m_pFrame)
        m_pFrame->SetAppTitle();
    return true;
}

void CDrvTreeView::OnFilePrintSetup() {
    CPageSetupHost setup(Printer(), this);
    kt::platform::Modal().RunModal(setup);
}

// The main window explored over Ethernet into the simulated standard drive,
// for the document's commands: the state of each command as the window's
// menus show it, and the monitoring flag around the commands.
#pragma once

#include <QAction>
#include <QApplication>

#include "compare/CompareDlg.h"
#include "frame/FrameIds.h"
#include "frame/GoToParmDlg.h"
#include "transferdlg/TransferFixture.h"

namespace kt::test {

// Runs the transfer, compare and Go To dialogs, and notes for every dialog
// and file dialog whether monitoring was on while it was up.
class CommandsModal : public TransferModal {
  public:
    int RunModal(platform::ModalDialog& dialog) override {
        Note();
        if (auto* s = dynamic_cast<CCompareSelectDlg*>(&dialog)) {
            s->Choose(compareChoice);
            return compareSelectAnswer;
        }
        if (auto* c = dynamic_cast<CCompareDlg*>(&dialog))
            return c->RunHeadless(60000);
        if (auto* g = dynamic_cast<CGoToParmDlg*>(&dialog)) {
            g->InitDialog();
            goToRange = {g->m_nMinimum, g->m_nMaximum};
            if (goToNumber < 0)
                return IDCANCEL;
            g->m_edit1057->setText(QString::number(goToNumber));
            return IDOK;
        }
        return TransferModal::RunModal(dialog);
    }
    std::string FileDialog(const platform::FileDialogRequest& request) override {
        Note();
        filters.push_back(request.filter);
        const std::string scripted = TransferModal::FileDialog(request);
        return onFile ? onFile(request) : scripted;
    }
    int MessageBox(const platform::MessageBoxRequest& request) override {
        Note();
        const int scripted = TransferModal::MessageBox(request);
        return onMessage ? onMessage(request) : scripted;
    }
    void Note() {
        if (list)
            monitoringDuring.push_back(list->m_bMonitor != 0);
    }

    // When set, these answer every file dialog and message box.
    std::function<std::string(const platform::FileDialogRequest&)> onFile;
    std::function<int(const platform::MessageBoxRequest&)> onMessage;
    CDrvListView* list = nullptr;
    std::vector<bool> monitoringDuring;
    std::vector<std::string> filters;
    int compareChoice = CCompareSelectDlg::kDeviceToFile;
    int compareSelectAnswer = IDOK;
    int goToNumber = -1;
    std::pair<std::uint32_t, std::uint32_t> goToRange{0, 0};
};

class CommandsTest : public TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        transfers = commands;
    }
    void ConnectDrive() {
        ASSERT_NO_FATAL_FAILURE(Connect());
        commands->list = doc->m_pListView;
        // The link was opened for the window: its list monitors over it.
        frame->m_bCommOpened = 1;
        doc->m_deviceProperties = [this](CArvntDoc&) { ++propertiesShown; };
        frame->resize(900, 500);
        frame->show();
        QApplication::processEvents();
        Select(product);
    }
    // Selects an item as a click in the tree does.
    void Select(CTreeItem* item) {
        doc->m_pTreeView->setCurrentItem(CDrvTreeView::ItemOf(item));
        QApplication::processEvents();
    }
    CDrvListView* List() { return doc->m_pListView; }
    // The first parameter group of a device's first file.
    CTreeItem* FirstGroup(CTreeItem* device) {
        for (CTreeItem* file : Children(device)) {
            const std::vector<CTreeItem*> groups = Children(file);
            if (!groups.empty())
                return groups.front();
        }
        return nullptr;
    }
    // Selects the first rows of the list.
    void SelectRows(int count) {
        List()->clearSelection();
        for (int row = 0; row < count; ++row)
            List()->selectionModel()->select(
                List()->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    bool Enabled(UINT id) {
        frame->UpdateCommandUI();
        QAction* a = frame->Action(id);
        return a && a->isEnabled();
    }
    bool Monitoring() { return List()->m_bMonitor != 0; }

    // Waits (bounded) until monitoring has stored this many more values.
    bool MonitorReads(std::uint64_t more) {
        const std::uint64_t target = List()->GetValuesRead() + more;
        return platform::PumpUntil([&] { return List()->GetValuesRead() >= target; }, 10000);
    }

    std::shared_ptr<CommandsModal> commands = std::make_shared<CommandsModal>();
    int propertiesShown = 0;
};

}  // namespace kt::test

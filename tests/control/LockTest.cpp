// The node lock on a simulated drive with write protection: the write access
// dialog, the lock pane and the Lock/Unlock command, locking a drive under
// control, a write-protect word that could not be read, and the commands
// that write to the drive refusing a locked product.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "app/Artwork.h"
#include "controlbar/ControlBarFixture.h"
#include "controlbar/ControlDialogs.h"
#include "discovery/ExploreFixture.h"
#include "frame/FrameControl.h"
#include "frame/FrameIds.h"
#include "frame/FrameLock.h"
#include "frame/StatusBarEx.h"
#include "wire/Status.h"

using namespace kt;
using kt::frame::ID_CONTROL_BAR;
using kt::frame::ID_DOWNLOAD;
using kt::frame::ID_ERROR_CHECK_DOWNLOAD;
using kt::frame::ID_LOCK;
using kt::frame::ID_NVS;
using kt::frame::kLockPane;

namespace {

constexpr std::uint16_t kAccessValue = 4321;

class NodeLock : public test::ExploreTest {
  protected:
    // Explores a drive whose write-access value is `value` over the serial
    // link and selects its node.
    void Explore(std::uint16_t value, bool failRead = false) {
        node = test::LoadNode(sim::StandardDevicePath(), [value](nlohmann::json& j) {
            test::DeviceAt(j, 0)["writeProtect"] = value;
        });
        if (failRead)
            node->InjectFault(
                {wire::Op::NetReadWrtProtPassword, std::nullopt, wire::kStatusDeviceError, 4, 1});
        MakeFrame();
        OpenLink(false, {node});
        ASSERT_EQ(ExploreSerial(), IDOK);
        product = doc->GetProductDevice(1);
        ASSERT_TRUE(product);
        doc->m_selection.kind = kTreeProduct;
        doc->m_selection.node = 1;
        frame->Control()->m_nReleaseWaitMs = 0;
        modal->ClearLog();
    }

    // The lock pane as the idle update leaves it.
    QLabel* Pane() {
        frame->m_bLockStateChanged = 1;
        frame->UpdateCommandUI();
        CStatusBarEx* bar = frame->GetStatusBar();
        return bar->Pane(bar->CommandToIndex(kLockPane));
    }
    static bool Shows(QLabel* pane, const char* icon) {
        return pane->pixmap().toImage() ==
               app::ProgramIcon(QString::fromLatin1(icon)).pixmap(16, 16).toImage();
    }
    CCmdUI LockCommand() {
        CCmdUI ui(ID_LOCK);
        frame->OnUpdateCommand(ID_LOCK, ui);
        return ui;
    }
    void PressPane() {
        QLabel* pane = Pane();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), pane->mapToGlobal(QPointF(2, 2)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &press);
    }
    // Answers dialog 375 with each value in turn, pressing OK after each,
    // and notes what every press left.
    void TypeValues(std::vector<std::string> values) {
        modal->AnswerDialog([this, values](platform::ModalDialog& d) {
            auto* dlg = dynamic_cast<CWriteAccessPasswordDlg*>(&d);
            EXPECT_TRUE(dlg);
            if (!dlg)
                return IDCANCEL;
            dlg->InitDialog();
            nodeText = dlg->m_static1339->text().toStdString();
            EXPECT_EQ(dlg->m_edit1245->echoMode(), QLineEdit::Password);
            for (const std::string& v : values) {
                dlg->m_edit1245->setText(QString::fromStdString(v));
                dlg->OnOK();
                if (dlg->result() == IDOK)
                    return IDOK;
                EXPECT_EQ(dlg->m_edit1245->selectedText().toStdString(), v)
                    << "the wrong value is selected for typing again";
            }
            return IDCANCEL;
        });
    }

    std::shared_ptr<sim::Node> node;
    CProductDevice* product = nullptr;
    std::string nodeText;
};

TEST_F(NodeLock, TheRightValueUnlocksAndAWrongOneKeepsTheDialogOpen) {
    Explore(kAccessValue);
    EXPECT_EQ(product->m_nLockState, kLockLocked);
    EXPECT_TRUE(Shows(Pane(), "lock"));
    EXPECT_EQ(Pane()->toolTip().toStdString(), "Node locked. Click icon to unlock this node");
    EXPECT_TRUE(LockCommand().m_bEnabled);
    EXPECT_EQ(LockCommand().m_strText, "Unloc&k Node...");

    // Cancel after a wrong value: still locked.
    TypeValues({"1111"});
    PressPane();
    EXPECT_EQ(product->m_nLockState, kLockLocked);
    EXPECT_EQ(modal->MessageIds(), std::vector<std::uint32_t>{IDS_PASSWORD_NOT_CORRECT});
    EXPECT_EQ(nodeText, "Node 1: - " + product->GetDeviceName());

    // A value beyond 32 bits whose low bits are the right one does not pass.
    modal->ClearLog();
    TypeValues({"4294971617", "4321"});
    frame->OnCommand(ID_LOCK);
    EXPECT_EQ(modal->MessageIds(), std::vector<std::uint32_t>{IDS_PASSWORD_NOT_CORRECT});
    EXPECT_EQ(product->m_nLockState, kLockUnlocked);
    EXPECT_TRUE(Shows(Pane(), "lock-open"));
    EXPECT_EQ(Pane()->toolTip().toStdString(), "Node unlocked. Click icon to lock this node");
    EXPECT_EQ(LockCommand().m_strText, "Loc&k Node");

    // Locking asks first; No leaves it unlocked.
    modal->AnswerMessage(IDNO);
    PressPane();
    EXPECT_EQ(product->m_nLockState, kLockUnlocked);
    modal->AnswerMessage(IDYES);
    PressPane();
    EXPECT_EQ(product->m_nLockState, kLockLocked);
    EXPECT_TRUE(Shows(Pane(), "lock"));

    // A node that has no product (nothing selected) shows no icon.
    doc->m_selection.kind = 0;
    EXPECT_TRUE(Pane()->pixmap().isNull());
    EXPECT_FALSE(LockCommand().m_bEnabled);
}

TEST_F(NodeLock, AProductWithoutProtectionIgnoresThePaneAndTheCommand) {
    Explore(0);
    EXPECT_EQ(product->m_nLockState, kLockNone);
    EXPECT_FALSE(LockCommand().m_bEnabled);
    EXPECT_TRUE(Pane()->pixmap().isNull());
    PressPane();
    frame->ToggleNodeLock();
    EXPECT_TRUE(modal->Log().empty());
    EXPECT_EQ(product->m_nLockState, kLockNone);
}

TEST_F(NodeLock, LockingADriveUnderControlReleasesItFirst) {
    Explore(kAccessValue);
    TypeValues({"4321"});
    frame->ToggleNodeLock();
    ASSERT_EQ(product->m_nLockState, kLockUnlocked);
    test::GiveControlItems(*product, {{0, "", "Stop", "Stop", 0, 0x0003, 0x0001, 0x0001, 0}}, {});
    modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });  // the load caution
    frame->OnCommand(ID_CONTROL_BAR);
    ASSERT_TRUE(platform::PumpUntil([&] { return node->State().hostControl; }, 5000));

    // Yes to locking, No to the exit caution: the drive stays held and the
    // product unlocked.
    modal->AnswerMessage(IDYES);
    modal->AnswerDialog([](platform::ModalDialog& d) {
        EXPECT_EQ(d.DialogId(), CControlExitDlg::IDD);
        return IDCANCEL;
    });
    frame->ToggleNodeLock();
    EXPECT_EQ(product->m_nLockState, kLockUnlocked);
    EXPECT_TRUE(frame->ProductHoldsControl(product));

    modal->AnswerMessage(IDYES);
    modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });
    frame->ToggleNodeLock();
    EXPECT_EQ(product->m_nLockState, kLockLocked);
    EXPECT_FALSE(frame->ProductHoldsControl(product));
    ASSERT_TRUE(platform::PumpUntil([&] { return !node->State().hostControl; }, 5000));
}

TEST_F(NodeLock, AWriteProtectWordThatWasNotReadKeepsTheProductLocked) {
    Explore(kAccessValue, true);
    EXPECT_EQ(product->m_nLockState, kLockLocked);
    EXPECT_TRUE(Shows(Pane(), "lock"));
    // The command stays on, to say why the node cannot be unlocked; no
    // value is asked for, since none could be checked.
    EXPECT_TRUE(LockCommand().m_bEnabled);
    frame->OnCommand(ID_LOCK);
    EXPECT_EQ(modal->MessageIds(), std::vector<std::uint32_t>{IDS_WRITE_PROTECT_NOT_READ});
    EXPECT_EQ(
        modal->MessageTexts()[0].rfind("The write protection of node 1 could not be read.", 0), 0u);
    EXPECT_EQ(product->m_nLockState, kLockLocked);
}

// Reached with a menu that was not updated, the commands that write to the
// drive do nothing for a locked product, and go ahead once it is unlocked.
TEST_F(NodeLock, WritingCommandsRefuseALockedProduct) {
    Explore(kAccessValue);
    test::GiveControlItems(*product, {{0, "", "Stop", "Stop", 0, 0x0003, 0x0001, 0x0001, 0}}, {});
    for (UINT id : {ID_DOWNLOAD, ID_ERROR_CHECK_DOWNLOAD, ID_NVS, ID_CONTROL_BAR}) {
        SCOPED_TRACE(id);
        product->m_nLockState = kLockLocked;
        modal->ClearLog();
        frame->OnCommand(id);
        EXPECT_TRUE(modal->Log().empty());
        EXPECT_FALSE(frame->ProductHoldsControl(product));
        product->m_nLockState = kLockUnlocked;
        frame->OnCommand(id);  // every one asks first; the default answer stops it
        EXPECT_FALSE(modal->Log().empty());
    }
}

}  // namespace

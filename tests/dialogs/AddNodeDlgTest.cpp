// The Add Node dialog: the node it offers, the availability of a typed node,
// the address field's keys and what OK gives back.
#include <gtest/gtest.h>

#include <QApplication>

#include "DialogTestSupport.h"
#include "discovery/AddNodeDlg.h"
#include "support/ScriptedModal.h"

using namespace kt;
using discovery::ENetNodeTable;

namespace {

ENetNodeTable TableWith(std::initializer_list<int> nodes) {
    ENetNodeTable table{};
    for (int n : nodes)
        table[static_cast<std::size_t>(n - 1)] = {static_cast<std::uint8_t>(n),
                                                  0x0A000000u + static_cast<std::uint32_t>(n)};
    return table;
}

class AddNodeDlgTest : public testing::Test {
  protected:
    // Runs the dialog through the modal service; `body` acts on it and
    // gives the result the dialog has then.
    int RunDialog(CAddNodeDlg& dlg, const std::function<void(CAddNodeDlg&)>& body) {
        modal->AnswerDialog([&](platform::ModalDialog& d) {
            auto& add = dynamic_cast<CAddNodeDlg&>(d);
            add.InitDialog();
            add.show();
            body(add);
            const int result = add.isVisible() ? 0 : add.result();
            add.hide();
            return result;
        });
        return platform::Modal().RunModal(dlg);
    }
    static QString Octets(const CAddNodeDlg& dlg) {
        QStringList parts;
        for (int i = 0; i < 4; ++i)
            parts << dlg.m_address1302->Octet(i)->text();
        return parts.join('.');
    }
    test::ScopedModal modal;
};

TEST_F(AddNodeDlgTest, AddModeOffersTheLowestFreeNodeAndTakesOnlyFreeOnes) {
    const ENetNodeTable table = TableWith({1, 2, 4});
    CAddNodeDlg dlg;
    dlg.SetNode(9, 0xC0A80105u, &table, 1);
    EXPECT_EQ(dlg.m_nNode, 3);
    const int result = RunDialog(dlg, [&](CAddNodeDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Add New Node");
        EXPECT_EQ(d.m_node1279->value(), 3);
        EXPECT_TRUE(d.m_node1279->isEnabled());
        EXPECT_EQ(d.m_available1290->text(), "Available");
        EXPECT_EQ(Octets(d), "192.168.1.5");
        EXPECT_EQ(d.focusWidget(), d.m_address1302->Octet(0));
        EXPECT_TRUE(d.m_address1302->Octet(0)->hasSelectedText());

        d.m_node1279->setValue(4);  // listed
        EXPECT_EQ(d.m_available1290->text(), "Not Available");
        EXPECT_FALSE(d.m_ok->isEnabled());
        // Return does not pass a listed node either.
        test::PressKey(d.m_address1302->Octet(0), Qt::Key_Return, "\r");
        EXPECT_TRUE(d.isVisible());

        d.m_node1279->setValue(200);
        EXPECT_EQ(d.m_available1290->text(), "Available");
        EXPECT_TRUE(d.m_ok->isEnabled());
        d.m_address1302->Octet(3)->setText("77");
        d.m_ok->click();
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_nNode, 200);
    EXPECT_EQ(dlg.m_nAddress, 0xC0A8014Du);
}

TEST_F(AddNodeDlgTest, EveryNodeInUseLeavesTheNodeAndRefusesOk) {
    ENetNodeTable table{};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = {static_cast<std::uint8_t>(i + 1), 0};
    EXPECT_EQ(CAddNodeDlg::LowestFreeNode(table), 0);
    CAddNodeDlg dlg;
    dlg.SetNode(17, 0, &table, 1);
    EXPECT_EQ(dlg.m_nNode, 17);
    const int result = RunDialog(dlg, [&](CAddNodeDlg& d) {
        EXPECT_EQ(d.m_node1279->value(), 17);
        EXPECT_EQ(d.m_available1290->text(), "Not Available");
        EXPECT_FALSE(d.m_ok->isEnabled());
        d.OnOK();
        EXPECT_TRUE(d.isVisible());
        d.m_cancel->click();
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(AddNodeDlgTest, ChangeModeKeepsTheNodeAndTakesTheNewAddress) {
    const ENetNodeTable table = TableWith({1, 2, 4});
    CAddNodeDlg dlg;
    dlg.SetNode(4, 0x0A000004u, &table, 0);
    EXPECT_EQ(dlg.m_nNode, 4);
    const int result = RunDialog(dlg, [&](CAddNodeDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Change IP Address");
        EXPECT_EQ(d.m_available1290->text(), "");
        EXPECT_FALSE(d.m_node1279->isEnabled());
        EXPECT_TRUE(d.m_ok->isEnabled());  // its own node is listed, and that is fine
        EXPECT_EQ(Octets(d), "10.0.0.4");
        d.m_address1302->Octet(1)->clear();  // an empty octet is 0
        d.m_address1302->Octet(2)->setText("9");
        d.m_ok->click();
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_nNode, 4);
    EXPECT_EQ(dlg.m_nAddress, 0x0A000904u);
}

TEST_F(AddNodeDlgTest, ReusedDialogShowsTheNewNode) {
    const ENetNodeTable table = TableWith({1});
    CAddNodeDlg dlg;
    dlg.SetNode(0, 0x01020304u, &table, 1);
    dlg.InitDialog();
    EXPECT_EQ(dlg.windowTitle(), "Add New Node");
    dlg.SetNode(1, 0x05060708u, &table, 0);
    EXPECT_EQ(dlg.windowTitle(), "Change IP Address");
    EXPECT_EQ(Octets(dlg), "5.6.7.8");
    EXPECT_EQ(dlg.m_node1279->value(), 1);
    EXPECT_FALSE(dlg.m_node1279->isEnabled());
}

TEST_F(AddNodeDlgTest, OctetKeysMoveThroughTheAddress) {
    CAddNodeDlg dlg;
    dlg.SetNode(0, 0, nullptr, 1);
    RunDialog(dlg, [&](CAddNodeDlg& d) {
        CIPAddressField& f = *d.m_address1302;
        auto focused = [&] { return d.focusWidget(); };
        for (int i = 0; i < 4; ++i)
            f.Octet(i)->clear();
        f.FocusOctet(0, discovery::OctetCaret::SelectAll);

        // Letters and signs are dropped; three digits move on with the next
        // octet's text selected.
        test::TypeText(f.Octet(0), "1x9-2");
        EXPECT_EQ(f.Octet(0)->text(), "192");
        EXPECT_EQ(focused(), f.Octet(1));

        // A completed octet above 255 becomes 255 and keeps the focus.
        test::TypeText(f.Octet(1), "300");
        EXPECT_EQ(f.Octet(1)->text(), "255");
        EXPECT_EQ(focused(), f.Octet(1));

        // "." moves on, and so does Delete at the end of the text.
        test::TypeText(f.Octet(1), ".");
        EXPECT_EQ(f.Octet(1)->text(), "255");
        EXPECT_EQ(focused(), f.Octet(2));
        test::TypeText(f.Octet(2), "7");
        test::PressKey(f.Octet(2), Qt::Key_Delete);
        EXPECT_EQ(focused(), f.Octet(3));
        EXPECT_EQ(f.Octet(2)->text(), "7");

        // Backspace at the start goes back with the caret at the end, and
        // deletes nothing there.
        f.FocusOctet(3, discovery::OctetCaret::Start);
        test::PressKey(f.Octet(3), Qt::Key_Backspace, "\b");
        EXPECT_EQ(focused(), f.Octet(2));
        EXPECT_EQ(f.Octet(2)->text(), "7");
        EXPECT_EQ(f.Octet(2)->cursorPosition(), 1);

        // Right at the end moves on with the caret at the start; Left at the
        // start of the first octet stays.
        test::PressKey(f.Octet(2), Qt::Key_Right);
        EXPECT_EQ(focused(), f.Octet(3));
        EXPECT_EQ(f.Octet(3)->cursorPosition(), 0);
        f.FocusOctet(0, discovery::OctetCaret::Start);
        test::PressKey(f.Octet(0), Qt::Key_Left);
        EXPECT_EQ(focused(), f.Octet(0));

        // A digit typed in the middle of a full octet is refused by its limit.
        f.Octet(0)->setCursorPosition(1);
        test::TypeText(f.Octet(0), "5");
        EXPECT_EQ(f.Octet(0)->text(), "192");
        d.m_cancel->click();
    });
}

TEST_F(AddNodeDlgTest, AnOctetAboveByteRangeIsRefusedAtOk) {
    CAddNodeDlg dlg;
    dlg.SetNode(0, 0, nullptr, 1);
    const int result = RunDialog(dlg, [&](CAddNodeDlg& d) {
        CIPAddressField& f = *d.m_address1302;
        // Typed from the start of the octet, the third digit does not
        // complete it: 530 stays in the edit.
        f.Octet(2)->setText("30");
        f.FocusOctet(2, discovery::OctetCaret::Start);
        test::TypeText(f.Octet(2), "5");
        EXPECT_EQ(f.Octet(2)->text(), "530");
        d.m_ok->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(f.Octet(2)->text(), "255");
        EXPECT_EQ(d.focusWidget(), f.Octet(2));
        d.m_ok->click();
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_nAddress, 0x0000FF00u);
    EXPECT_EQ(dlg.m_nNode, 1);
}

TEST_F(AddNodeDlgTest, LayoutShot) {
    const ENetNodeTable table = TableWith({1, 2});
    CAddNodeDlg dlg;
    dlg.SetNode(0, 0xC0A8010Au, &table, 1);
    dlg.InitDialog();
    dlg.show();
    for (int i = 0; i < 4; ++i) {
        const auto* octet = dlg.m_address1302->Octet(i);
        EXPECT_GE(octet->width(), octet->fontMetrics().horizontalAdvance("255"));
    }
    test::SaveShot(dlg, "add_node");
}

}  // namespace

namespace {

TEST(AddNodeHelp, F1OpensTheDialogsOwnTopic) {
    test::ScopedModal modal;
    test::HelpFile help;
    CAddNodeDlg dlg;
    dlg.SetNode(0, 0, nullptr, 1);
    dlg.InitDialog();
    test::PressKey(&dlg, Qt::Key_F1);
    ASSERT_EQ(modal->Log().size(), 1u);
    EXPECT_EQ(modal->Log()[0].kind, "help");
    EXPECT_EQ(modal->Log()[0].id, 405u);
}

}  // namespace

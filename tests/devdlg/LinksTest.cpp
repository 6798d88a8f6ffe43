// The links dialog against the simulated drive: the link list by number with
// hidden parameters left out of the rows, a link set through "Sources" and
// read back, Clear in "Sources", Clear All Links behind its question, the
// locked node, and the product leaving the tree.
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "devdlg/DevDlgFixture.h"
#include "parmdlg/DeviceDlgIds.h"
#include "parmdlg/LinksDlg.h"
#include "platform/Strings.h"
#include "support/Receiver.h"

using namespace kt;
using namespace kt::test;

namespace {

// Works the links dialog through its handlers and compares three views of a link: the simulated
// drive's linkSource, the model's parameter record and the text in the row. Each test moves on
// only when the chain is idle, because reads and writes finish after the handler has returned.
// ChooseSource queues the answer to "Sources" and must therefore be called before the double-click
// that opens it. Rows are found by parameter number with RowOf, since a row's position is not its
// number.
constexpr std::uint16_t kAccel1 = 71, kAccel2 = 72;  // 72 comes linked to 71
constexpr std::uint16_t kLinkIn1 = 171, kLinkOut1 = 179;
constexpr std::uint16_t kFirstHidden = 155, kLastHidden = 158;

class Links : public DriveSim {
  protected:
    // The entries are indexes, one less than the number. Indexes 154 to 157 are left out, so
    // parameter 159 lands at position 154 and not 158.
    Links() {
        // The list leaves the hidden parameters out, so that display
        // positions and numbers part after them.
        for (std::uint32_t i = 0; i < drive().parameters.size(); ++i)
            if (i + 1 < kFirstHidden || i + 1 > kLastHidden)
                product->AddDisplayOrderEntry(i);
    }
    // Gives -1 when the parameter has no row, either because it is hidden or because it is not a
    // sink.
    static int RowOf(const CLinksChain& c, std::uint16_t number) {
        for (int row = 0; row < c.GetRowCount(); ++row)
            if (c.GetRowParm(row) == number)
                return row;
        return -1;
    }
    static bool Idle(CLinksDlg& d) { return d.Chain().GetPhase() == CLinksChain::Phase::kIdle; }
    // "Sources" answered with this source (or Clear, for -1).
    void ChooseSource(int source, std::string* name = nullptr, int* shownSelection = nullptr) {
        // Captured by value because the answer runs after ChooseSource has returned. The two
        // pointers are copied as they are, so what they point to must still exist when the dialog
        // opens.
        modal->AnswerDialog([=](platform::ModalDialog& d) {
            auto* s = dynamic_cast<CLinkSourceDlg*>(&d);
            EXPECT_NE(s, nullptr);
            if (!s)
                return IDCANCEL;
            // Fills the dialog, so the name and the selection read below are those it opens with,
            // before a choice changes them.
            s->InitDialog();
            s->show();
            SavePng(s, "link-source-dialog.png");
            if (name)
                *name = s->m_name1044->text().toStdString();
            if (shownSelection)
                *shownSelection = s->GetSelection();
            // Clear also ends with IDOK: it is a choice to be written, not a cancelled dialog.
            if (source < 0) {
                s->OnClear();
                return IDOK;
            }
            // The parameter number serves as the row here. Clicking row 171 gives link source 171,
            // in spite of the parameters missing from the display order.
            s->OnRowClicked(source);
            return IDOK;
        });
    }
};

TEST_F(Links, ReadsEveryLinkByNumberAndWritesTheChosenSource) {
    CLinksDlg dlg(product.get(), nullptr);
    std::string shownName;
    // Neither a valid row nor the expected 0, so an answer that never ran is noticed.
    int shownSelection = -2;
    RunSteps(dlg, {{[&] { return Idle(dlg); },
                    [&] {
                        const CLinksChain& c = dlg.Chain();
                        // Rows are the sinks of the list only; the names go by number.
                        EXPECT_EQ(RowOf(c, kFirstHidden), -1);
                        EXPECT_EQ(RowOf(c, 1), -1);  // not a sink
                        EXPECT_EQ(c.LinkText(RowOf(c, kAccel2)), "71  Accel Time 1");
                        EXPECT_EQ(c.LinkText(RowOf(c, kAccel1)), platform::LoadString(40264));
                        EXPECT_EQ(c.SinkText(RowOf(c, kLinkOut1)), "179  Link Out 1");
                        EXPECT_EQ(c.GetTitle(), "Links for Line 3 conveyor  KT 700 Drive");
                        SavePng(dlg.GetWindow(), "links-dialog.png");
                        ChooseSource(kLinkIn1, &shownName, &shownSelection);
                        dlg.OnRowDoubleClicked(RowOf(c, kLinkOut1));
                    }},
                   {[&] { return Idle(dlg); }, [&] { dlg.OnClose(); }}});
    EXPECT_EQ(shownName, "Link Out 1");
    // The sink had no link yet, which "Sources" shows as row 0.
    EXPECT_EQ(shownSelection, 0);
    // The drive, the row and the model's record must all agree after the write.
    EXPECT_EQ(DriveParm(kLinkOut1).linkSource, kLinkIn1);
    EXPECT_EQ(dlg.Chain().LinkText(RowOf(dlg.Chain(), kLinkOut1)), "171  Link In 1");
    EXPECT_EQ(product->GetParmByNumber(kLinkOut1)->m_nLinkSource, kLinkIn1);
    // A source beyond the known parameters.
    product->GetParmByNumber(kLinkOut1)->m_nLinkSource = 999;
    // The text follows the record at the time of the call: changing the record is enough, with the
    // dialog closed and nothing read again.
    EXPECT_EQ(dlg.Chain().LinkText(RowOf(dlg.Chain(), kLinkOut1)), platform::LoadString(40265));
}

TEST_F(Links, ALinkTakesEffectOnTheDrive) {
    // Set on the source alone. Nothing writes 1234 to parameter 179, so the sink can only get it
    // through the link.
    DriveParm(kLinkIn1).value = 1234;
    CLinksDlg dlg(product.get(), nullptr);
    RunSteps(dlg, {{[&] { return Idle(dlg); },
                    [&] {
                        ChooseSource(kLinkIn1);
                        dlg.OnRowDoubleClicked(RowOf(dlg.Chain(), kLinkOut1));
                    }},
                   {[&] { return Idle(dlg); }, [&] { dlg.OnClose(); }}});
    // The sink now reads its source's value.
    test::Receiver rx([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
    // The answer comes later as a message to the receiver's window, which is why the test waits
    // before it looks at it.
    product->RequestParmValue(rx.GetSafeHwnd(), 0, 1, kLinkOut1);
    ASSERT_TRUE(rx.WaitFor(1));
    ASSERT_EQ(rx.received[0].message, WM_COMM_ANSWER);
    // The value starts at byte 4 of the answer.
    EXPECT_EQ(wire::GetU16(rx.received[0].bytes.data() + 4), 1234);
}

TEST_F(Links, ClearInSourcesAndClearAllLinks) {
    // Put into the drive before the dialog exists, so that its first read finds a link to clear.
    DriveParm(kLinkOut1).linkSource = kLinkIn1;
    CLinksDlg dlg(product.get(), nullptr);
    int writesSeen = 0;
    RunSteps(dlg, {{[&] { return Idle(dlg); },
                    [&] {
                        ChooseSource(-1);
                        dlg.OnRowDoubleClicked(RowOf(dlg.Chain(), kLinkOut1));
                    }},
                   {[&] { return Idle(dlg); },
                    [&] {
                        // Looked at before Clear All Links runs, which would clear this link too
                        // and hide a failed Clear.
                        writesSeen = DriveParm(kLinkOut1).linkSource == 0 ? 1 : 0;
                        // No leaves every link; Yes clears them all.
                        modal->AnswerMessage(IDNO);
                        dlg.OnClearAllLinks();
                        // Checked at once, without waiting: after No there should be no write
                        // under way.
                        EXPECT_EQ(DriveParm(kAccel2).linkSource, kAccel1);
                        modal->AnswerMessage(IDYES);
                        dlg.OnClearAllLinks();
                    }},
                   {[&] { return Idle(dlg); }, [&] { dlg.OnClose(); }}});
    // Shows that the single Clear worked by itself.
    EXPECT_EQ(writesSeen, 1);
    EXPECT_EQ(DriveParm(kAccel2).linkSource, 0);
    EXPECT_EQ(dlg.Chain().LinkText(RowOf(dlg.Chain(), kAccel2)), platform::LoadString(40264));
    const auto asked = modal->Messages();
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0].id, parmdlg::kIdsLinksClearAsk);
    // The second button of a yes/no question is No, so pressing Enter keeps the links.
    EXPECT_EQ(asked[0].flags & MB_DEFMASK, MB_DEFBUTTON2);
}

TEST_F(Links, ALinkOfAnotherTypeIsRefusedAndTheListStays) {
    CLinksDlg dlg(product.get(), nullptr);
    RunSteps(dlg, {{[&] { return Idle(dlg); },
                    [&] {
                        // Parameter 45 is a real, 179 a u16: the drive refuses.
                        ChooseSource(45);
                        dlg.OnRowDoubleClicked(RowOf(dlg.Chain(), kLinkOut1));
                    }},
                   {[&] { return Idle(dlg); }, [&] { dlg.OnClose(); }}});
    EXPECT_EQ(DriveParm(kLinkOut1).linkSource, 0);
    bool shown = false;
    // The log also holds the "Sources" dialog, so the error dialog is looked for among all
    // entries.
    for (const auto& a : modal->Log())
        shown = shown || (a.kind == "dialog" && a.id == 191);
    EXPECT_TRUE(shown) << "the Communication Error dialog shows the refused write";
}

TEST_F(Links, ALockedNodeNeitherClearsNorRelinks) {
    // Set before the dialog is created, so it is locked from the start.
    product->m_nLockState = kLockLocked;
    CLinksDlg dlg(product.get(), nullptr);
    // Starts as true so that a button that is not found fails the test.
    bool clearEnabled = true;
    RunSteps(dlg, {{[&] { return Idle(dlg); },
                    [&] {
                        for (auto* b : dlg.GetWindow()->findChildren<QPushButton*>())
                            if (b->text() == "Clear All Links")
                                clearEnabled = b->isEnabled();
                        // No answer is queued for this or for the clear below. The handlers are
                        // called directly, so they must refuse by themselves and not rely on the
                        // disabled button.
                        dlg.OnRowDoubleClicked(RowOf(dlg.Chain(), kLinkOut1));
                        dlg.OnClearAllLinks();
                        dlg.OnClose();
                    }}});
    EXPECT_FALSE(clearEnabled);
    // Neither "Sources" nor the question may have opened.
    EXPECT_TRUE(modal->Log().empty());
    EXPECT_EQ(DriveParm(kAccel2).linkSource, kAccel1);
}

TEST_F(Links, TheProductLeavingEndsTheDialogAsFailed) {
    CLinksDlg dlg(product.get(), nullptr);
    // The product is destroyed while the links are still being read. There is no closing step,
    // since the dialog has to end by itself.
    const int result = RunSteps(
        dlg, {{[&] { return dlg.Chain().GetProgressPos() > 20; }, [&] { product.reset(); }}});
    EXPECT_EQ(result, IDABORT);
}

}  // namespace

namespace {

TEST_F(Links, OverTheSerialLinkToo) {
    // Switches the link before the dialog starts its reads; the simulated node and its values stay
    // the same.
    UseSerial();
    CLinksDlg dlg(product.get(), nullptr);
    RunSteps(dlg, {{[&] { return Idle(dlg); },
                    [&] {
                        EXPECT_EQ(dlg.Chain().LinkText(RowOf(dlg.Chain(), kAccel2)),
                                  "71  Accel Time 1");
                        ChooseSource(kLinkIn1);
                        dlg.OnRowDoubleClicked(RowOf(dlg.Chain(), kLinkOut1));
                    }},
                   {[&] { return Idle(dlg); }, [&] { dlg.OnClose(); }}});
    EXPECT_EQ(DriveParm(kLinkOut1).linkSource, kLinkIn1);
    EXPECT_EQ(dlg.Chain().LinkText(RowOf(dlg.Chain(), kLinkOut1)), "171  Link In 1");
}

TEST_F(Links, OnTheSerialLinkARefusedTypeSaysSo) {
    UseSerial();
    CLinksDlg dlg(product.get(), nullptr);
    RunSteps(dlg, {{[&] { return Idle(dlg); },
                    [&] {
                        ChooseSource(45);  // a real onto a u16
                        dlg.OnRowDoubleClicked(RowOf(dlg.Chain(), kLinkOut1));
                    }},
                   {[&] { return Idle(dlg); }, [&] { dlg.OnClose(); }}});
    const auto asked = modal->Messages();
    // Exactly one message: over this link the refusal is a message box, where the Ethernet test
    // looks for a dialog.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].id, parmdlg::kIdsLinkWriteTypeError);
    EXPECT_EQ(DriveParm(kLinkOut1).linkSource, 0);
}

}  // namespace

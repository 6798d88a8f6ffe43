// The control dialogs: the load caution with its check box for the session,
// the exit caution titled with the product, and the configuration error.
#include <gtest/gtest.h>

#include "ControlBarFixture.h"
#include "controlbar/ControlDialogs.h"
#include "platform/Strings.h"
#include "support/ScriptedModal.h"

using namespace kt;

namespace {

// Checks the control dialogs in two ways. Some tests create a dialog, call InitDialog and show,
// and press its buttons or keys. Others go through the product or the Run functions, where the
// scripted modal answers each dialog with the next queued answer and logs it. Answers must
// therefore be queued before the call that opens the dialog. For the paths through the product, a
// Host registers itself as the one control bar host and counts what it is asked to do.
class ControlDialogs : public testing::Test {
  protected:
    test::ScopedModal modal;
};

// The caution host as the frame will have it, naming one product.
class Host : public controlbar::CControlCautionHost {
  public:
    // Registers itself for the whole program and clears the entry when destroyed. Two hosts must
    // not overlap, since the one that goes first would unregister the other. The product is not
    // owned and must outlive the host.
    explicit Host(const CProductDevice* product) : m_product(product) { SetControlBarHost(this); }
    ~Host() override { SetControlBarHost(nullptr); }
    const CProductDevice* CautionProduct() const override { return m_product; }
    void ShowLocatingFileError(const std::string&, const std::string&) override {}
    // The three calls below only count, so a test can tell whether the product asked for a step
    // and how often.
    void ShowControlBar(CProductDevice&) override { ++shown; }
    void RemoveControlBar(CProductDevice&) override { ++removed; }
    void ReleaseControl(CProductDevice&) override { ++released; }
    int shown = 0, removed = 0, released = 0;

  private:
    const CProductDevice* m_product;
};

// Answers the load caution with OK or Cancel, the box ticked or not.
std::function<int(platform::ModalDialog&)> answerLoad(bool ok, bool tick) {
    // Works the dialog as a user would: the box is set first, then the real button is clicked, so
    // the dialog itself decides what to do with the tick.
    return [ok, tick](platform::ModalDialog& d) {
        auto* dlg = dynamic_cast<CLoadControlBarDlg*>(&d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return IDCANCEL;
        // Run here because the modal script stands in for the normal opening of the dialog; the
        // box is set only after it.
        dlg->InitDialog();
        dlg->m_check1119->setChecked(tick);
        (ok ? dlg->m_ok : dlg->m_cancel)->click();
        return dlg->result();
    };
}

}  // namespace

TEST_F(ControlDialogs, LoadCautionTextsAndItsResult) {
    CLoadControlBarDlg dlg;
    dlg.InitDialog();
    dlg.show();
    test::SaveBarShot(dlg, "load-caution");
    EXPECT_EQ(dlg.windowTitle(), "Load Control Bar");
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(dlg.m_heading1251->text(), "Caution:");
    EXPECT_EQ(dlg.m_heading1251->DrawnColour(), RGB(0, 0, 0));
    EXPECT_EQ(dlg.m_heading1251->font().pixelSize(), 11);
    EXPECT_EQ(dlg.m_link1260->text(), "Control Bar");
    EXPECT_TRUE(dlg.m_link1260->IsHelpMode());
    EXPECT_EQ(dlg.m_check1119->text(), "Do not show this message again during this session.");
    // Cancel is the default, so a careless Enter does not load the bar.
    EXPECT_TRUE(dlg.m_cancel->isDefault());
    const auto labels = dlg.findChildren<QLabel*>();
    bool warning = false;
    // The warning label has no member of its own, so every label is compared with the full text.
    for (const QLabel* l : labels)
        warning |= l->text() ==
                   "This feature will allow you to START, STOP, and otherwise control a device. "
                   "Misuse of the Control Bar may result in death, injury, or damage to equipment. "
                   " You should have an external safe method of controlling the device nearby "
                   "when using this feature.";
    EXPECT_TRUE(warning);
    // Cancel with the box ticked leaves the result 0; OK reads the box.
    dlg.m_check1119->setChecked(true);
    // The tick is dropped on Cancel, or a user who refused once would never be warned again.
    dlg.m_cancel->click();
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_EQ(dlg.m_nDoNotShow, 0u);
    // The box is still ticked from before, and this time OK takes it over.
    dlg.m_ok->click();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.m_nDoNotShow, 1u);
}

TEST_F(ControlDialogs, EnterAndEscapeGiveTheAnswerThatDoesNothing) {
    CProductDevice product;
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        CLoadControlBarDlg load;
        load.InitDialog();
        load.show();
        // Ticked on purpose, to show that leaving by a key drops the tick just as the Cancel
        // button does.
        load.m_check1119->setChecked(true);
        // Neither OK nor Cancel, so the result checked below must come from the key.
        load.setResult(-1);
        test::SendKey(load, key);
        EXPECT_EQ(load.result(), IDCANCEL) << key;
        EXPECT_EQ(load.m_nDoNotShow, 0u);
        CControlExitDlg exit(nullptr, &product);
        exit.InitDialog();
        exit.show();
        exit.setResult(-1);
        test::SendKey(exit, key);
        EXPECT_EQ(exit.result(), IDCANCEL) << key;
    }
}

TEST_F(ControlDialogs, F1OpensTheTopicAndLeavesTheCautionOpen) {
    // Sets the help path and puts an empty help file there. It has to exist before F1 is sent and
    // stay until the end of the test.
    test::HelpFolder help;
    CProductDevice product;
    CLoadControlBarDlg load;
    CControlExitDlg exit(nullptr, &product);
    // The casts give both pointers one type, which the braced list needs.
    for (CKtDialog* dlg : {static_cast<CKtDialog*>(&load), static_cast<CKtDialog*>(&exit)}) {
        // Cleared for each dialog, so that the one entry expected below belongs to this key press.
        modal->ClearLog();
        dlg->InitDialog();
        dlg->show();
        test::SendKey(*dlg, Qt::Key_F1);
        ASSERT_EQ(modal->Log().size(), 1u);
        EXPECT_EQ(modal->Log()[0].kind, "help");
        EXPECT_EQ(modal->Log()[0].id, static_cast<std::uint32_t>(dlg->DialogId()));
        // Help must not count as an answer to the caution.
        EXPECT_TRUE(dlg->isVisible());
        dlg->hide();
    }
}

TEST_F(ControlDialogs, ExitCautionNamesTheNodeAndTheProduct) {
    CNodeItem node;
    node.m_nNodeNumber = 7;
    CProductDevice product;
    // The node number in the title comes from the parent, the name from the product itself.
    product.SetParent(&node);
    product.m_strDeviceName = "PowerDrive 40";
    CControlExitDlg dlg(nullptr, &product);
    dlg.InitDialog();
    dlg.show();
    test::SaveBarShot(dlg, "exit-caution");
    EXPECT_EQ(dlg.windowTitle(), "The device is operational : Node 7: PowerDrive 40");
    EXPECT_EQ(dlg.m_static1250->text(),
              "You will no longer be able to control this device if you close the Control Bar, "
              "select another device, reconnect, lock, or exit the application.");
    EXPECT_EQ(dlg.m_yes->text(), "Yes");
    EXPECT_TRUE(dlg.m_no->isDefault());
    dlg.m_yes->click();
    // The button reads Yes, but the result is IDOK; RunExitCaution is checked below against the
    // same value.
    EXPECT_EQ(dlg.result(), IDOK);

    modal->AnswerDialog([](platform::ModalDialog& d) {
        EXPECT_EQ(d.DialogId(), 377);
        return IDCANCEL;
    });
    // False means that the user wants to keep control, so the caller must not go on.
    EXPECT_FALSE(controlbar::RunExitCaution(&product));
    modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });
    EXPECT_TRUE(controlbar::RunExitCaution(&product));
}

TEST_F(ControlDialogs, ConfigurationErrorTexts) {
    CControlConfigErrorDlg dlg;
    dlg.InitDialog();
    EXPECT_EQ(dlg.windowTitle(), "Product Configuration Error");
    EXPECT_EQ(dlg.m_text->text(),
              "Cannot create Control Bar : Product must be configured for a Reference Minimum "
              "that is less than the Reference Maximum !");
    EXPECT_EQ(dlg.m_close->text(), "Close");
    EXPECT_TRUE(dlg.m_close->isDefault());
    // No answer is queued, as this message has nothing to decide; the log shows that it was
    // opened.
    controlbar::RunConfigError();
    ASSERT_EQ(modal->Log().size(), 1u);
    EXPECT_EQ(modal->Log()[0].id, 379u);
}

TEST_F(ControlDialogs, NotAgainSilencesTheLoadCautionForTheSessionOnly) {
    CProductDevice product;
    test::GiveControlItems(product, {{0, "", "Start", "", 0, 1, 1, 1, 0}}, {});
    std::string error;
    {
        // The block is the session. The flag lives in the host, so it ends with the closing brace.
        Host session(&product);
        // Cancel with the box ticked: no bar, and the caution comes again.
        modal->AnswerDialog(answerLoad(false, true));
        // A refused load returns false and leaves the flag unset, so the next call asks again.
        EXPECT_FALSE(product.LoadControlBar(error));
        modal->AnswerDialog(answerLoad(true, true));
        EXPECT_TRUE(product.LoadControlBar(error));
        EXPECT_TRUE(session.GetLoadCautionFlag());
        // No answer is queued for this third load. The log count of 2 proves that only the first
        // two opened the caution.
        EXPECT_TRUE(product.LoadControlBar(error));  // not asked again
        EXPECT_EQ(modal->Log().size(), 2u);
    }
    // Nothing is stored in the settings; a stored flag would silence the warning in later sessions
    // too.
    EXPECT_EQ(platform::GetProfileString("Settings", "LoadControlBar", "unset"), "unset");
    // A new session asks again.
    Host next(&product);
    modal->ClearLog();
    modal->AnswerDialog(answerLoad(true, false));
    EXPECT_TRUE(product.LoadControlBar(error));
    ASSERT_EQ(modal->Log().size(), 1u);
    EXPECT_EQ(modal->Log()[0].id, 378u);
    // OK without the tick loads the bar but leaves the caution on for the next load.
    EXPECT_FALSE(next.GetLoadCautionFlag());
}

TEST_F(ControlDialogs, ExitCautionThroughTheProductKeepsControlOnNo) {
    CProductDevice product;
    test::GiveControlItems(product, {{0, "", "Start", "", 0, 1, 1, 1, 0}}, {});
    Host host(&product);
    // Set by hand as if the bar were up, so that hiding it has control to give up and brings the
    // caution.
    product.m_bControlBarShown = 1;
    modal->AnswerDialog([](platform::ModalDialog&) { return IDCANCEL; });
    // The answer is No, so the bar stays marked as shown and the host is not asked to release the
    // drive.
    product.ShowControlBar(false, false);
    EXPECT_EQ(product.m_bControlBarShown, 1u);
    EXPECT_EQ(host.released, 0);
    modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });
    product.ShowControlBar(false, false);
    EXPECT_EQ(product.m_bControlBarShown, 0u);
    // After Yes, control is released once and the bar removed once; the refused call before added
    // to neither count.
    EXPECT_EQ(host.released, 1);
    EXPECT_EQ(host.removed, 1);
    // Quiet: the configuration error, then the bar is removed.
    product.ShowControlBar(false, true);
    // The last entry is the configuration error and not the exit caution: with the second argument
    // true, the product does not ask before the bar goes.
    EXPECT_EQ(modal->Log().back().id, 379u);
    EXPECT_EQ(host.removed, 2);
}

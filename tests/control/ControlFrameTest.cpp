// The main window holding the simulated drive under control over either
// link: taking control, commands from the bar's buttons, a reference, the
// exit caution on the paths that let go, and a refused second source.
#include <gtest/gtest.h>

#include "app/FrameTags.h"
#include "controlbar/ControlBarFixture.h"
#include "controlbar/ControlButtonBar.h"
#include "controlbar/ControlDialogs.h"
#include "discovery/ExploreFixture.h"
#include "frame/FrameControl.h"
#include "frame/FrameIds.h"
#include "wire/Status.h"

using namespace kt;
using kt::frame::ID_CONTROL_BAR;

namespace {

// Start and Stop push buttons, Forward/Reverse, and the feedback display.
void GiveDriveButtons(CProductDevice& product) {
    test::GiveControlItems(product,
                           {{0, "", "Start", "Start", 0, 0x0003, 0x0002, 0x0002, 0x0000},
                            {0, "", "Stop", "Stop", 0, 0x0003, 0x0001, 0x0001, 0x0000},
                            {0, "", "Reverse", "Reverse", 0, 0x0030, 0x0020, 0x0020, 0x0020},
                            {0, "", "Jog", "Jog", 0, 0x0004, 0x0004, 0x0004, 0x0000}},
                           {kControlFeedback});
}

class ControlFrame : public test::ExploreTest, public testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        node = test::LoadNode(sim::StandardDevicePath());
        MakeFrame();
        OpenLink(GetParam(), {node});
        ASSERT_EQ(GetParam() ? ExploreEthernet() : ExploreSerial(), IDOK);
        nodeNumber = GetParam() ? 0 : 1;
        product = doc->GetProductDevice(nodeNumber);
        ASSERT_TRUE(product);
        GiveDriveButtons(*product);
        doc->m_selection.kind = 1;
        doc->m_selection.node = nodeNumber;
        frame->Control()->m_nReleaseWaitMs = 0;
    }
    // Opens the bar through the Control Bar command, the load caution
    // answered OK, and waits until the drive is held.
    bool TakeControl() {
        modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });
        frame->OnCommand(ID_CONTROL_BAR);
        return platform::PumpUntil([&] { return node->State().hostControl; }, 5000);
    }
    void Press(int index) {
        emit frame->Control()->ReBar()->buttonDown(index);
        emit frame->Control()->ReBar()->buttonUp(index);
    }

    std::shared_ptr<sim::Node> node;
    std::uint8_t nodeNumber = 0;
    CProductDevice* product = nullptr;
};

TEST_P(ControlFrame, TakesCommandsAndReleasesTheDrive) {
    ASSERT_TRUE(TakeControl());
    EXPECT_EQ(node->State().file42[3], 5) << "the control time-out of the profile";
    ASSERT_TRUE(frame->ProductHoldsControl(product));
    CCmdUI ui(ID_CONTROL_BAR);
    frame->OnUpdateCommand(ID_CONTROL_BAR, ui);
    EXPECT_TRUE(ui.m_bEnabled);
    EXPECT_EQ(ui.m_nCheck, 1);

    Press(0);  // Start
    ASSERT_TRUE(platform::PumpUntil([&] { return node->State().running; }, 5000));
    node->Tick(1.0);
    EXPECT_GT(node->State().frequency, 0.0);

    Press(2);  // Reverse
    ASSERT_TRUE(platform::PumpUntil([&] { return !node->State().forward; }, 5000));

    // A reference is the product's only once the drive took it.
    frame->Control()->WriteReference(450);
    ASSERT_TRUE(platform::PumpUntil([&] { return product->m_nReference == 450; }, 5000));
    EXPECT_EQ(*node->ParameterValue(0, node->FindDevice(0)->control.referenceParm), 450u);

    Press(1);  // Stop
    ASSERT_TRUE(platform::PumpUntil([&] { return !node->State().running; }, 5000));

    // The exit caution: No keeps control, Yes releases it.
    modal->AnswerDialog([](platform::ModalDialog& d) {
        EXPECT_EQ(d.DialogId(), CControlExitDlg::IDD);
        return IDCANCEL;
    });
    EXPECT_FALSE(frame->QueryReleaseControl());
    EXPECT_TRUE(node->State().hostControl);
    // Quitting asks the same; No keeps the program and the drive held.
    modal->AnswerDialog([](platform::ModalDialog& d) {
        EXPECT_EQ(d.DialogId(), CControlExitDlg::IDD);
        return IDCANCEL;
    });
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->ProductHoldsControl(product));
    modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });
    EXPECT_TRUE(frame->QueryReleaseControl());
    ASSERT_TRUE(platform::PumpUntil([&] { return !node->State().hostControl; }, 5000));
    EXPECT_EQ(node->State().file42[3], 0);
    EXPECT_FALSE(frame->ProductHoldsControl(product));
    EXPECT_EQ(product->m_bControlBarShown, 0u);
}

TEST_P(ControlFrame, TheControlBarCommandNeedsAProductThatMayBeControlled) {
    auto state = [&] {
        CCmdUI ui(ID_CONTROL_BAR);
        frame->OnUpdateCommand(ID_CONTROL_BAR, ui);
        return std::pair{ui.m_bEnabled, ui.m_nCheck};
    };
    EXPECT_EQ(state(), std::pair(true, 0));
    product->m_nLockState = kLockLocked;
    EXPECT_EQ(state(), std::pair(false, 0));
    product->m_nLockState = kLockUnlocked;
    product->m_bBootMode = 1;
    EXPECT_EQ(state(), std::pair(false, 0));
    product->m_bBootMode = 0;
    doc->m_selection.kind = 0;
    EXPECT_EQ(state(), std::pair(false, 0));
    doc->m_selection.kind = 1;
    // Nothing reaches the drive from a disabled command.
    product->m_nLockState = kLockLocked;
    modal->ClearLog();
    frame->OnCommand(ID_CONTROL_BAR);
    EXPECT_TRUE(modal->Log().empty()) << "not even the load caution";
    EXPECT_FALSE(frame->ProductHoldsControl(product));
}

TEST_P(ControlFrame, AReferenceWithoutARangeGivesNoBar) {
    sim::Device* drive = node->FindDevice(0);
    sim::Parameter& ref = drive->parameters[drive->control.referenceParm - 1];
    ref.maximum = ref.minimum;
    ref.value = ref.minimum;
    bool configError = false;
    modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });
    modal->AnswerDialog([&](platform::ModalDialog& d) {
        configError = d.DialogId() == CControlConfigErrorDlg::IDD;
        return IDOK;
    });
    frame->OnCommand(ID_CONTROL_BAR);
    ASSERT_TRUE(platform::PumpUntil([&] { return configError; }, 5000));
    EXPECT_FALSE(frame->ProductHoldsControl(product));
    EXPECT_EQ(product->m_bControlBarShown, 0u);
    EXPECT_FALSE(node->State().hostControl);
}

TEST_P(ControlFrame, ADriveHeldByAnotherSourceRefusesTheCommands) {
    node->HoldControl(9, 0);
    modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });
    frame->OnCommand(ID_CONTROL_BAR);
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            for (const auto& m : modal->Messages())
                if (m.text.find("Another device may already be controlling") != std::string::npos)
                    return true;
            return false;
        },
        5000));
    EXPECT_FALSE(node->State().running);
    EXPECT_EQ(node->State().controlSource, 9u);
}

TEST_P(ControlFrame, AStopSurvivesTheCancelsOfTheMainWindow) {
    ASSERT_TRUE(TakeControl());
    Press(0);
    ASSERT_TRUE(platform::PumpUntil([&] { return node->State().running; }, 5000));
    // The Stop is pressed, then monitoring stops at once.
    emit frame->Control()->ReBar()->buttonDown(1);
    frame->GetListView()->StopMonitor();
    ASSERT_TRUE(platform::PumpUntil([&] { return !node->State().running; }, 5000));
    emit frame->Control()->ReBar()->buttonUp(1);
    // A release cancelled the same way still lets go of the drive.
    modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });
    ASSERT_TRUE(frame->QueryReleaseControl());
    g_CommDispatcher.CancelMessages(frame->GetSafeHwnd(), controltag::kSpareOnCancel);
    ASSERT_TRUE(platform::PumpUntil([&] { return !node->State().hostControl; }, 5000));
}

TEST_P(ControlFrame, TheLinkStaysWhileControlIsKept) {
    ASSERT_TRUE(TakeControl());
    const int kind = g_CommDispatcher.m_nConnectionKind;
    int asked = 0;
    frame->m_runCommSettingsDialog = [&](CommSettingsChoice& c) {
        ++asked;
        c.commType = 1 - c.commType;
        return true;
    };
    modal->AnswerDialog([](platform::ModalDialog& d) {
        EXPECT_EQ(d.DialogId(), CControlExitDlg::IDD);
        return IDCANCEL;  // No: control is kept
    });
    frame->ApplyCommSettings();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(g_CommDispatcher.m_nConnectionKind, kind);
    EXPECT_TRUE(frame->ProductHoldsControl(product));
    EXPECT_TRUE(node->State().hostControl);
    EXPECT_NE(platform::GetProfileInt("Settings", "Comm Type", -1), 1 - kind)
        << "the new link kind is not stored either";
}

TEST_P(ControlFrame, ALostLinkDisablesTheBarAndTheDriveStopsByItself) {
    ASSERT_TRUE(TakeControl());
    Press(0);
    ASSERT_TRUE(platform::PumpUntil([&] { return node->State().running; }, 5000));
    sim::Node::Fault lost;
    lost.status = wire::kStatusDeviceError;
    lost.extStatus = sim::err::kNoResponse;
    lost.count = -1;
    node->InjectFault(lost);
    const std::string disabled = "Control Bar will be disabled.";
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            for (const auto& m : modal->Messages())
                if (m.text.find(disabled) != std::string::npos)
                    return true;
            return false;
        },
        5000));
    EXPECT_FALSE(frame->ProductHoldsControl(product));
    EXPECT_EQ(product->m_bControlBarShown, 0u);
    EXPECT_EQ(frame->Control()->ReBar(), nullptr);
    // Nothing reaches the drive any more: its own time-out stops it.
    node->Tick(5.0);
    EXPECT_FALSE(node->State().running);
    EXPECT_TRUE(node->State().commLoss);
}

// On the older bus the feedback is a parameter of the drive: its number is
// read once when control is taken, then the parameter itself with each
// status text poll, and its value and units show on the bar.
class OlderBusControl : public test::ExploreTest {
  protected:
    // The older-bus drive explored over serial, its bar shown and control
    // taken.
    void TakeControl() {
        node = test::LoadNode(sim::TamlinkDevicePath());
        MakeFrame();
        OpenLink(false, {node});
        ASSERT_EQ(ExploreSerial(), IDOK);
        const std::uint8_t n = node->Identity().station;
        product = doc->GetProductDevice(n);
        ASSERT_TRUE(product);
        ASSERT_EQ(product->m_nLinkKind, 2u);
        GiveDriveButtons(*product);
        doc->m_selection.kind = 1;
        doc->m_selection.node = n;
        frame->Control()->m_nReleaseWaitMs = 0;
        modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });
        frame->OnCommand(ID_CONTROL_BAR);
        ASSERT_TRUE(platform::PumpUntil([&] { return node->State().hostControl; }, 5000));
    }
    std::shared_ptr<sim::Node> node;
    CProductDevice* product = nullptr;
};

TEST_F(OlderBusControl, TheFeedbackIsTheDrivesAnalogOutParameter) {
    ASSERT_NO_FATAL_FAILURE(TakeControl());
    const std::uint16_t fbParm = node->FindDevice(0)->control.feedbackParm;
    ASSERT_TRUE(
        platform::PumpUntil([&] { return frame->Control()->AnalogOutParm() == fbParm; }, 5000));

    const std::uint16_t refParm = node->FindDevice(0)->control.referenceParm;
    frame->Control()->WriteReference(300);
    ASSERT_TRUE(
        platform::PumpUntil([&] { return node->ParameterValue(0, refParm) == 300u; }, 5000));
    emit frame->Control()->ReBar()->buttonDown(0);  // Start
    emit frame->Control()->ReBar()->buttonUp(0);
    ASSERT_TRUE(platform::PumpUntil([&] { return node->State().running; }, 5000));
    node->Tick(2.0);
    const std::uint32_t running = *node->ParameterValue(0, fbParm);
    ASSERT_GT(running, 0u);
    const CParmRecord* record = product->GetParm(fbParm - 1);
    ASSERT_TRUE(record);
    QToolButton* feedback = frame->Control()->ReBar()->ButtonBar()->m_feedback1224;
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            return static_cast<std::uint32_t>(record->m_nValue) == running &&
                   feedback->text().toStdString() == kt::controlbar::FeedbackText(*record);
        },
        5000));
    EXPECT_FALSE(feedback->text().isEmpty());

    modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });
    EXPECT_TRUE(frame->QueryReleaseControl());
    EXPECT_EQ(frame->Control()->AnalogOutParm(), 0u);
}

// A button pressed while a new reference is still unanswered carries that
// reference, not the one before it: the drive keeps the speed asked for.
TEST_F(OlderBusControl, APressRightAfterAReferenceKeepsThatReference) {
    ASSERT_NO_FATAL_FAILURE(TakeControl());

    const std::uint16_t refParm = node->FindDevice(0)->control.referenceParm;
    frame->Control()->WriteReference(300);
    emit frame->Control()->ReBar()->buttonDown(0);  // Start, before the answer
    emit frame->Control()->ReBar()->buttonUp(0);
    ASSERT_TRUE(platform::PumpUntil([&] { return product->m_nReference == 300u; }, 5000));
    ASSERT_TRUE(platform::PumpUntil([&] { return node->State().running; }, 5000));
    // The writes the press queued land one after the other; none of them
    // puts the older reference back.
    platform::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(node->ParameterValue(0, refParm), 300u);

    modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });
    EXPECT_TRUE(frame->QueryReleaseControl());
}

INSTANTIATE_TEST_SUITE_P(Links, ControlFrame, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Ethernet" : "Serial";
                         });

}  // namespace

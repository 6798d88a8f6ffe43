// The non-volatile memory dialog against the simulated drive: Recall, Save
// and Load Defaults really change the drive's values; each goes behind its
// caution, No sends nothing; the buttons follow the option bits; failures
// show message 177; the title is read from the device.
#include <QPushButton>
#include <map>

#include "devdlg/DevDlgFixture.h"
#include "parmdlg/DeviceDlgIds.h"
#include "parmdlg/NvsDlg.h"
#include "platform/Strings.h"

using namespace kt;
using namespace kt::test;

namespace {

// Runs the memory commands through the dialog's handlers and checks them in the simulated
// parameters, where value is the working value and stored the saved one. AnswerCaution queues one
// answer, so a test calls it once for each caution it expects. Run then takes the actions one by
// one, waiting until the chain is no longer busy, and closes the dialog after the last. What was
// seen on the way (cautions, titles, button states) is gathered in the fixture for the checks that
// follow.
constexpr std::uint16_t kAccel1 = 71;  // u16, saved 100, default 100
constexpr std::uint16_t kNpAmps = 24;  // u16, value 128, default 140
constexpr std::uint16_t kScaleHi = 9;  // I/O module, u16 20000

class Nvs : public DriveSim {
  protected:
    // The caution answered Yes (IDOK) or No, remembering what it showed.
    void AnswerCaution(int result) {
        modal->AnswerDialog([this, result](platform::ModalDialog& d) {
            auto* c = dynamic_cast<CCautionDlg*>(&d);
            EXPECT_NE(c, nullptr);
            if (!c)
                return IDCANCEL;
            c->InitDialog();
            cautions.push_back(c->m_strMessage);
            titles.push_back(c->windowTitle().toStdString());
            noIsDefault = c->m_no->isDefault();
            // One picture is enough, so only the first caution of a test is saved.
            if (cautions.size() == 1) {
                c->show();
                SavePng(c, "caution-dialog.png");
            }
            return result;
        });
    }
    // Runs the dialog on a device: each action once the last answer came.
    int Run(CDevice* device, const std::vector<std::function<void(CNonVolatileMemoryDlg&)>>& acts) {
        // A new dialog for each call, while the gathered results carry over from one call to the
        // next.
        CNonVolatileMemoryDlg dlg(nullptr, device);
        dlg.m_nNodeNumber = kNodeNumber;
        std::vector<Step> steps;
        for (const auto& act : acts)
            steps.push_back({[&dlg] { return !dlg.Chain().IsBusy(); }, [&dlg, act] { act(dlg); }});
        // Appended after the caller's actions, so the title and the buttons are read when the last
        // answer has come.
        steps.push_back({[&dlg] { return !dlg.Chain().IsBusy(); },
                         [this, &dlg] {
                             title = dlg.Chain().GetTitle();
                             for (auto* b : dlg.GetWindow()->findChildren<QPushButton*>())
                                 enabled[b->text().toStdString()] = b->isEnabled();
                             if (!png) {
                                 png = true;
                                 SavePng(dlg.GetWindow(), "nvs-dialog.png");
                             }
                             dlg.OnClose();
                         }});
        return RunSteps(dlg, steps);
    }
    std::uint32_t Value(std::uint16_t n) { return DriveParm(n).value; }
    // The ids in the order the messages were shown.
    std::vector<std::uint32_t> MessageIds() {
        std::vector<std::uint32_t> ids;
        for (const auto& m : modal->Messages())
            ids.push_back(m.id);
        return ids;
    }

    std::vector<std::string> cautions, titles;
    bool noIsDefault = false;
    bool png = false;
    std::string title;
    std::map<std::string, bool> enabled;
};

TEST_F(Nvs, RecallSaveAndDefaultsChangeTheDriveValues) {
    // A value changed and not saved is lost by Recall.
    DriveParm(kAccel1).value = 250;
    AnswerCaution(IDOK);
    Run(product.get(), {[](CNonVolatileMemoryDlg& d) { d.OnRecall(); }});
    EXPECT_EQ(Value(kAccel1), 100u);

    // Saved, changed, recalled: the saved value returns.
    DriveParm(kAccel1).value = 300;
    // Two answers, one for Save and one for Recall, queued before either caution opens.
    AnswerCaution(IDOK);
    AnswerCaution(IDOK);
    Run(product.get(), {[](CNonVolatileMemoryDlg& d) { d.OnSave(); },
                        [this](CNonVolatileMemoryDlg& d) {
                            // Runs only after Save has finished, so 450 is never saved and Recall
                            // brings back 300.
                            DriveParm(kAccel1).value = 450;
                            d.OnRecall();
                        }});
    EXPECT_EQ(Value(kAccel1), 300u);

    // Defaults: the factory values.
    AnswerCaution(IDOK);
    Run(product.get(), {[](CNonVolatileMemoryDlg& d) { d.OnLoadDefaults(); }});
    EXPECT_EQ(Value(kNpAmps), 140u);
    // The saved value was 300 by now, so 100 shows that the default was loaded and not the saved
    // value.
    EXPECT_EQ(Value(kAccel1), 100u);

    const std::vector<std::string> expected = {
        platform::LoadString(parmdlg::kIdsNvsRecallCaution),
        platform::LoadString(parmdlg::kIdsNvsSaveCaution),
        platform::LoadString(parmdlg::kIdsNvsRecallCaution),
        platform::LoadString(parmdlg::kIdsNvsDefaultsCaution)};
    EXPECT_EQ(cautions, expected);
    EXPECT_TRUE(noIsDefault);
    // Each text as the device answers it (16 characters, blank-padded).
    auto padded = [](std::string t) {
        // A text of 12 characters gets four blanks; a longer one would be cut to 16.
        t.resize(16, ' ');
        return t;
    };
    EXPECT_EQ(title,
              "Non-Volatile Memory - " + padded(drive().familyText) + padded(drive().configText));
    EXPECT_EQ(titles.front(), title);
    // One message for each command, in order, and none for a failure.
    EXPECT_EQ(MessageIds(), (std::vector<std::uint32_t>{
                                parmdlg::kIdsNvsRecallDone, parmdlg::kIdsNvsSaveDone,
                                parmdlg::kIdsNvsRecallDone, parmdlg::kIdsNvsDefaultsDone}));
}

TEST_F(Nvs, NoInTheCautionSendsNothing) {
    DriveParm(kAccel1).value = 250;
    AnswerCaution(IDCANCEL);
    AnswerCaution(IDCANCEL);
    AnswerCaution(IDCANCEL);
    // All three fit in one action: with No nothing is sent, so there is no answer to wait for
    // between them.
    Run(product.get(), {[](CNonVolatileMemoryDlg& d) {
            d.OnRecall();
            d.OnLoadDefaults();
            d.OnSave();
        }});
    EXPECT_EQ(cautions.size(), 3u);
    EXPECT_EQ(Value(kAccel1), 250u);
    // The saved value is checked as well, since a Save that went out would have made it 250.
    EXPECT_EQ(DriveParm(kAccel1).stored, 100u);
    EXPECT_TRUE(modal->Messages().empty());
}

TEST_F(Nvs, ThePeripheralsValuesToo) {
    sim::Device& module = *node->FindDevice(4);
    module.parameters[kScaleHi - 1].value = 15000;
    // The option numbers count through all 64 bits. These two lie in the high word, so 32 is taken
    // off to get the bit within it.
    io->SetOptions(0, (1u << (option::kNvsSave - 32)) | (1u << (option::kNvsRecall - 32)));
    AnswerCaution(IDOK);
    Run(io.get(), {[](CNonVolatileMemoryDlg& d) { d.OnRecall(); }});
    EXPECT_EQ(module.parameters[kScaleHi - 1].value, 20000u);
}

TEST_F(Nvs, ButtonsFollowTheOptionBits) {
    struct Case {
        std::uint64_t options;
        std::uint8_t linkKind;
        bool save, recall;
    } cases[] = {
        {0, kLinkWplLocal, false, false},
        {1ull << option::kNvsSave, kLinkWplLocal, true, false},
        {1ull << option::kNvsRecall, kLinkWplRemote, false, true},
        {0, 4, true, true},  // the older bus: every button
    };
    for (const Case& c : cases) {
        io->SetOptions(static_cast<std::uint32_t>(c.options),
                       static_cast<std::uint32_t>(c.options >> 32));
        io->m_nLinkKind = c.linkKind;
        // The map outlives each Run, so the states of the previous row must not remain in it.
        enabled.clear();
        // No actions: the dialog opens, its buttons are noted and it closes.
        Run(io.get(), {});
        EXPECT_EQ(enabled["Save"], c.save) << int(c.linkKind);
        EXPECT_EQ(enabled["Recall"], c.recall) << int(c.linkKind);
        // Holds in every row, also where no option bit is set.
        EXPECT_TRUE(enabled["Load Defaults"]);
    }
    // A disabled command is not sent by any other path either.
    io->SetOptions(0, 0);
    io->m_nLinkKind = kLinkWplLocal;
    // The handler is called directly, past the disabled button, and with no answer queued. It has
    // to stop before the caution.
    Run(io.get(), {[](CNonVolatileMemoryDlg& d) { d.OnSave(); }});
    EXPECT_TRUE(cautions.empty());
}

TEST_F(Nvs, FailuresShowTheNvsMessage) {
    // No device on port 3: the text reads and the command all fail.
    CPeripheralDevice ghost;
    // Described like the module on port 4 but addressed to port 3, where nothing answers.
    Place(ghost, 3, *node->FindDevice(4));
    AnswerCaution(IDOK);
    Run(&ghost, {[](CNonVolatileMemoryDlg& d) { d.OnLoadDefaults(); }});
    // The parentheses make this three copies of the same id: two for the texts of the title and
    // one for the command.
    EXPECT_EQ(MessageIds(), (std::vector<std::uint32_t>(3, parmdlg::kIdsNvsError)));
}

TEST_F(Nvs, TheDeviceLeavingEndsTheDialogAsFailed) {
    CNonVolatileMemoryDlg dlg(nullptr, io.get());
    const int result = RunSteps(dlg, {{[&] { return !dlg.Chain().IsBusy(); },
                                       [&] {
                                           // The device goes while the dialog is open and idle.
                                           // The Recall that follows must not touch it, and the
                                           // dialog ends without a closing step.
                                           io.reset();
                                           dlg.OnRecall();
                                       }}});
    EXPECT_EQ(result, IDABORT);
    // Not even the caution was shown.
    EXPECT_TRUE(modal->Log().empty());
}

}  // namespace

namespace {

TEST_F(Nvs, OverTheSerialLinkToo) {
    UseSerial();
    DriveParm(kAccel1).value = 250;
    AnswerCaution(IDOK);
    Run(product.get(), {[](CNonVolatileMemoryDlg& d) { d.OnRecall(); }});
    EXPECT_EQ(Value(kAccel1), 100u);
    // A single message also means that the title's texts were read without an error over this
    // link.
    EXPECT_EQ(MessageIds(), (std::vector<std::uint32_t>{parmdlg::kIdsNvsRecallDone}));
}

}  // namespace

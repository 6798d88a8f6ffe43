// The mismatch, family code, note and save-options dialogs of the transfers.
#include <gtest/gtest.h>

#include <QApplication>
#include <array>

#include "DialogTestSupport.h"
#include "platform/Strings.h"
#include "support/ScriptedModal.h"
#include "transfer/FileMismatchDlg.h"
#include "transfer/NoteDlg.h"
#include "transfer/SaveParmsDlg.h"

using namespace kt;

namespace {

// Runs a dialog through the modal service; `body` acts on it and the result
// is what the dialog ended with (0 while it is still open).
template <class Dlg>
int RunDialog(test::ScriptedModal& modal, Dlg& dlg, const std::function<void(Dlg&)>& body) {
    modal.AnswerDialog([&](platform::ModalDialog& d) {
        auto& shown = dynamic_cast<Dlg&>(d);
        shown.InitDialog();
        shown.show();
        body(shown);
        const int result = shown.isVisible() ? 0 : shown.result();
        shown.hide();
        return result;
    });
    return platform::Modal().RunModal(dlg);
}

class TransferDlgTest : public testing::Test {
  protected:
    test::ScopedModal modal;
};

TEST(MismatchTexts, MessageAndValuesByKind) {
    struct Case {
        std::uint16_t kind;
        std::uint32_t messageId;
        std::uint16_t value;
        const char* shown;
    };
    const Case cases[] = {
        {0, 156, 9, "9"},          {1, 157, 32, "32"},       {2, 158, 3, "3"},
        {3, 159, 402, "4.02"},     {3, 159, 7, "0.07"},      {4, 160, 1001, "10.01"},
        {5, 161, 65535, "655.35"}, {6, 162, 65535, "65535"}, {7, 163, 2, "2"},
        {8, 61218, 1, "1"},        {9, 61219, 44, "44"},     {10, 61220, 5, "5"},
        {11, 164, 12, "12"},       {0xFFFF, 164, 0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(transfer::MismatchMessageId(c.kind), c.messageId);
        EXPECT_FALSE(platform::LoadString(c.messageId).empty());
        EXPECT_EQ(transfer::MismatchValueText(c.kind, c.value), c.shown);
    }
}

TEST_F(TransferDlgTest, CautionMayContinue) {
    CFileMismatchDlg dlg(1, transfer::kMismatchFirmwareRevision, 402, 403);
    const int result = RunDialog<CFileMismatchDlg>(*modal, dlg, [](CFileMismatchDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Verify Error");
        EXPECT_EQ(d.m_heading1039->text(), "Caution");
        EXPECT_EQ(d.m_message1040->text(),
                  "Firmware revision in saved file does not match device revision.");
        EXPECT_EQ(d.m_fileLabel->text(), "File Value");
        EXPECT_EQ(d.m_deviceLabel1264->text(), "Device Value");
        EXPECT_EQ(d.m_fileValue1041->text(), "4.02");
        EXPECT_EQ(d.m_deviceValue1042->text(), "4.03");
        EXPECT_TRUE(d.m_continue->isVisible());
        test::SaveShot(d, "mismatch_caution");
        d.m_continue->click();
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(modal->Log().size(), 1u);
    EXPECT_EQ(modal->Log()[0].id, 154u);
}

TEST_F(TransferDlgTest, ErrorOffersOnlyCancel) {
    CFileMismatchDlg dlg(0, transfer::kMismatchBrand, 1, 2);
    const int result = RunDialog<CFileMismatchDlg>(*modal, dlg, [](CFileMismatchDlg& d) {
        EXPECT_EQ(d.m_heading1039->text(), "Load Error");
        EXPECT_EQ(d.m_message1040->text(),
                  "Brand code value in saved file does not match device value.");
        EXPECT_EQ(d.m_fileValue1041->text(), "1");
        EXPECT_EQ(d.m_deviceValue1042->text(), "2");
        EXPECT_FALSE(d.m_continue->isVisible());
        // Cancel sits in the middle of the dialog.
        const int centre = d.m_cancel->mapTo(&d, d.m_cancel->rect().center()).x();
        EXPECT_NEAR(centre, d.width() / 2, 3);
        test::SaveShot(d, "mismatch_error");
        // Accepting by any road ends it as cancelled.
        d.accept();
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(TransferDlgTest, FamilyCodeErrorListsTheDeviceCodes) {
    const std::array<std::uint8_t, 4> answer = {3, 3, 7, 9};
    CFamilyCodeErrorDlg dlg(12, answer);
    const int result = RunDialog<CFamilyCodeErrorDlg>(*modal, dlg, [](CFamilyCodeErrorDlg& d) {
        EXPECT_EQ(d.m_heading1039->text(), "Load Error");
        EXPECT_EQ(d.m_message1040->text(),
                  "Family code in the saved file does not match any of the values in the "
                  "supported family code list.");
        EXPECT_EQ(d.m_deviceLabel1264->text(), "Family Code List");
        EXPECT_EQ(d.m_fileValue1041->text(), "12");
        EXPECT_EQ(d.m_deviceValue1042->text(), "3, 7, 9");
        EXPECT_FALSE(d.m_continue->isVisible());
        test::SaveShot(d, "family_code_error");
        d.OnOK();
    });
    EXPECT_EQ(result, IDCANCEL);

    // An answer shorter than its count shows the codes it holds; an empty
    // one shows none.
    const std::array<std::uint8_t, 3> shortAnswer = {5, 1, 2};
    CFamilyCodeErrorDlg cut(1, shortAnswer);
    cut.InitDialog();
    EXPECT_EQ(cut.m_deviceValue1042->text(), "1, 2");
    CFamilyCodeErrorDlg none(1, {});
    none.InitDialog();
    EXPECT_EQ(none.m_deviceValue1042->text(), "");
}

TEST_F(TransferDlgTest, NoteShowsItsTextAndContinues) {
    CNoteDlg dlg(159);
    const int result = RunDialog<CNoteDlg>(*modal, dlg, [](CNoteDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Note");
        EXPECT_EQ(d.m_note1164->text(),
                  "Firmware revision in saved file does not match device revision.");
        test::SaveShot(d, "note");
        d.m_continue->click();
    });
    EXPECT_EQ(result, IDOK);
    CNoteDlg cancelled(159);
    EXPECT_EQ(RunDialog<CNoteDlg>(*modal, cancelled, [](CNoteDlg& d) { d.m_cancel->click(); }),
              IDCANCEL);
}

TEST_F(TransferDlgTest, SaveOptionsFollowWhatCanBeSaved) {
    struct Case {
        std::uint32_t selected, links, config, index;
        bool selectedOn, linksOn, linksShown;
        const char* allText;
        std::uint32_t result;
    };
    const Case cases[] = {
        {0, 0, 0, 1, false, false, true, "All Parameters", 1},
        {4, 1, 0, 1, true, true, true, "All Parameters", 1},
        {4, 1, 0, 0, true, true, true, "All Parameters", 2},
        {4, 1, 0, 2, true, true, true, "All Parameters", 3},
        // A starting choice that cannot be taken falls back to All.
        {0, 1, 0, 0, false, true, true, "All Parameters", 1},
        {4, 0, 0, 2, true, false, true, "All Parameters", 1},
        {0, 1, 1, 2, false, false, false, "All Configuration Data", 1},
        {3, 1, 1, 0, true, false, false, "All Configuration Data", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected << c.links << c.config << c.index);
        CSaveParmsDlg dlg(c.selected, c.links, c.config);
        dlg.m_nIndex = c.index;
        dlg.InitDialog();
        dlg.show();
        EXPECT_EQ(dlg.m_all1037->text(), c.allText);
        EXPECT_EQ(dlg.m_selected1038->isEnabled(), c.selectedOn);
        EXPECT_EQ(dlg.m_links1039->isEnabled(), c.linksOn);
        EXPECT_EQ(dlg.m_links1039->isVisible(), c.linksShown);
        EXPECT_EQ(dlg.m_nResult, c.result);
        const QRadioButton* checked = c.result == 1   ? dlg.m_all1037
                                      : c.result == 2 ? dlg.m_selected1038
                                                      : dlg.m_links1039;
        EXPECT_TRUE(checked->isChecked());
    }
}

TEST_F(TransferDlgTest, SaveOptionsClicksSetTheResult) {
    CSaveParmsDlg dlg(2, 1, 0);
    EXPECT_EQ(dlg.m_nIndex, 1u);
    const int result = RunDialog<CSaveParmsDlg>(*modal, dlg, [](CSaveParmsDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Save Parameters");
        test::SaveShot(d, "save_parameters");
        d.m_links1039->click();
        EXPECT_EQ(d.m_nIndex, 2u);
        EXPECT_EQ(d.m_nResult, 3u);
        d.m_selected1038->click();
        EXPECT_EQ(d.m_nIndex, 0u);
        EXPECT_EQ(d.m_nResult, 2u);
        d.m_ok->click();
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_nResult, 2u);
}

TEST_F(TransferDlgTest, F1OpensHelpAtEachDialogsOwnContext) {
    test::HelpFile help;
    const std::array<std::uint8_t, 2> family = {1, 4};
    CFileMismatchDlg mismatch(1, 0, 1, 2);
    CFamilyCodeErrorDlg familyDlg(3, family);
    CNoteDlg note(155);
    CSaveParmsDlg save(0, 0, 0);
    struct Case {
        CKtDialog* dlg;
        std::uint32_t context;
    };
    for (const Case& c :
         {Case{&mismatch, 154}, Case{&familyDlg, 154}, Case{&note, 201}, Case{&save, 153}}) {
        modal->ClearLog();
        c.dlg->InitDialog();
        test::PressKey(c.dlg, Qt::Key_F1);
        ASSERT_EQ(modal->Log().size(), 1u);
        EXPECT_EQ(modal->Log()[0].kind, "help");
        EXPECT_EQ(modal->Log()[0].id, c.context);
    }
}

}  // namespace

// The instance choice (423) and the mismatch report of a file instance (424).
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QRadioButton>

#include "DialogTestSupport.h"
#include "support/ScriptedModal.h"
#include "transfer/ConfigInstance.h"
#include "transfer/ConfigSetDlgs.h"

using namespace kt;

namespace {

// Drives three dialogs through the modal service with scripted answers. RunDialog queues a
// callback on the scripted modal and then calls RunModal, which hands the dialog to that callback;
// the callback initializes and shows it, lets the test body act on it, and passes back the result.
// The message boxes a dialog raises meanwhile go to the same scripted modal, where the tests check
// their text. Answers must therefore be queued before the dialog runs, and the message log has to
// be cleared between the parts of a test that count messages.
template <class Dlg>
int RunDialog(test::ScriptedModal& modal, Dlg& dlg, const std::function<void(Dlg&)>& body) {
    modal.AnswerDialog([&](platform::ModalDialog& d) {
        // The cast to a reference throws std::bad_cast when a dialog of another type is run, so a
        // body never acts on the wrong dialog.
        auto& shown = dynamic_cast<Dlg&>(d);
        shown.InitDialog();
        shown.show();
        body(shown);
        // Visibility has to be read before hide(). A dialog that the body left open gives 0, which
        // differs from IDOK, IDCANCEL and the button numbers 1 to 3, so a refused click cannot
        // pass for an answer.
        const int result = shown.isVisible() ? 0 : shown.result();
        shown.hide();
        return result;
    });
    return platform::Modal().RunModal(dlg);
}

// Fills the list with count instances, addressed by an index from 0 and named from 1: index 0
// becomes "Set 1". The size is set first because the loop then works on the instances by index.
void fillList(CConfigInstanceList& list, int count) {
    list.SetSize(count);
    list.m_strFileTitle = "drive sets";
    for (int i = 0; i < count; ++i) {
        // Index 2 gets 3 and 3 while the others get 0 and i + 1. The instance choice test finds
        // these two values in columns 1 and 2 of the row for "Set 3".
        list.CreateInstance(i, static_cast<std::uint16_t>(i == 2 ? 3 : 0),
                            static_cast<std::uint16_t>(i + 1));
        list.BuildHeaderBlocks(i, "Set " + std::to_string(i + 1));
    }
}

class ConfigSetDlgTest : public testing::Test {
  protected:
    // gtest builds a new fixture object for each test, so each test has its own ScopedModal.
    test::ScopedModal modal;
};

}  // namespace

TEST_F(ConfigSetDlgTest, InstanceChoiceOverTheSelectedInstances) {
    CConfigInstanceList list;
    fillList(list, 3);
    // Leaving out the middle instance makes row and index differ: row 0 is index 0, but row 1 is
    // index 2.
    list.Deselect(1);
    // The flag 1 limits the rows to the selected instances; 0 further down lists all three.
    CNodeInstancesDlg dlg(&list, 1);
    const int result = RunDialog<CNodeInstancesDlg>(*modal, dlg, [&](CNodeInstancesDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Select Instance From");
        EXPECT_EQ(d.m_title1347->text(), "drive sets");
        ASSERT_EQ(d.m_list1342->topLevelItemCount(), 2);
        EXPECT_EQ(d.m_list1342->topLevelItem(1)->text(1), "3");
        EXPECT_EQ(d.m_list1342->topLevelItem(1)->text(2), "3");
        EXPECT_EQ(d.m_list1342->topLevelItem(1)->text(3), "Set 3");
        // No row is current yet, so the button is off. The direct OnOK() call below reaches the
        // check behind the button, which a click on a disabled button would not.
        EXPECT_FALSE(d.m_ok->isEnabled());
        // OK without a row says so and stays.
        d.OnOK();
        EXPECT_TRUE(d.isVisible());
        d.m_list1342->setCurrentItem(d.m_list1342->topLevelItem(1));
        EXPECT_TRUE(d.m_ok->isEnabled());
        test::SaveShot(d, "node_instances");
        d.m_ok->click();
    });
    EXPECT_EQ(result, IDOK);
    // The choice is the index in the instance list, not the row: row 1 was picked and 2 comes
    // back.
    EXPECT_EQ(dlg.m_nChosen, 2);
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].text, "Select Instance !");

    // All instances without the flag; Cancel chooses nothing.
    CNodeInstancesDlg all(&list, 0);
    modal->AnswerDialog([](platform::ModalDialog& d) {
        auto& shown = dynamic_cast<CNodeInstancesDlg&>(d);
        shown.InitDialog();
        EXPECT_EQ(shown.m_list1342->topLevelItemCount(), 3);
        return IDCANCEL;
    });
    EXPECT_EQ(platform::Modal().RunModal(all), IDCANCEL);
    // ChooseInstanceWithDialog runs a dialog of its own, so its answer is queued first; a
    // cancelled choice comes back as -1, which is no valid index.
    modal->AnswerDialog([](platform::ModalDialog&) { return IDCANCEL; });
    EXPECT_EQ(ChooseInstanceWithDialog(list, nullptr), -1);
}

TEST_F(ConfigSetDlgTest, InstanceListHidesItsEmptyFirstColumn) {
    CConfigInstanceList list;
    fillList(list, 2);
    CNodeInstancesDlg dlg(&list, 0);
    dlg.InitDialog();
    QTreeWidget* rows = dlg.m_list1342;
    // The visible data starts at column 1, which is why the texts and widths here are checked from
    // there on.
    EXPECT_TRUE(rows->isColumnHidden(0));
    EXPECT_EQ(rows->headerItem()->text(3), "Name");
    EXPECT_EQ(rows->columnWidth(1), 40);
    EXPECT_EQ(rows->columnWidth(2), 40);
    ASSERT_EQ(rows->topLevelItemCount(), 2);
    EXPECT_EQ(rows->topLevelItem(0)->textAlignment(1), static_cast<int>(Qt::AlignCenter));
    EXPECT_EQ(rows->topLevelItem(0)->text(3), "Set 1");
}

// Runs the question form once for each button with a new dialog each time. The result is the
// button's number, 1 for yes, 2 for no and 3 for cancel.
TEST_F(ConfigSetDlgTest, MismatchQuestionAnswers) {
    transfer::InstanceMismatch m;
    m.field = transfer::kFieldConfig;
    m.deviceValue = 2;
    m.fileValue = 4;
    m.port = 0;
    m.instance = 3;
    // The name is padded with blanks; the window title expected below has them trimmed, "Pump set
    // - Port 0 - Instance 3".
    m.name = "Pump set        ";
    for (int button : {1, 2, 3}) {
        SCOPED_TRACE(button);
        CVerifyFileInstanceDlg dlg(m);
        const int result =
            RunDialog<CVerifyFileInstanceDlg>(*modal, dlg, [&](CVerifyFileInstanceDlg& d) {
                EXPECT_EQ(d.windowTitle(), "Pump set - Port 0 - Instance 3");
                EXPECT_EQ(d.m_field1350->text(), "Configuration codes do not match :");
                EXPECT_EQ(d.m_device1351->text(), "2");
                EXPECT_EQ(d.m_file1353->text(), "4");
                EXPECT_EQ(d.m_verdict1354->text(),
                          "This data may still be loaded into this device.");
                EXPECT_EQ(d.m_question1355->text(), "Do you wish to load this instance?");
                EXPECT_TRUE(d.m_yes->isVisible());
                if (button == 1)
                    test::SaveShot(d, "verify_file_instance_question");
                (button == 1 ? d.m_yes : button == 2 ? d.m_no : d.m_cancel)->click();
            });
        EXPECT_EQ(result, button);
    }
}

// With errorOnly set there is nothing to decide: the yes and cancel buttons and the question are
// hidden, and the remaining button, m_no, is relabelled "Cancel".
TEST_F(ConfigSetDlgTest, MismatchErrorFormHasOneCancel) {
    struct Case {
        std::uint32_t field;
        // Picks the wording of the verdict: true gives "compared to", false gives "loaded into".
        // The family case is the one that sets it.
        bool compare;
        const char* fieldText;
        const char* verdict;
    };
    const Case cases[] = {
        {transfer::kFieldBrand, false,
         "Vendor codes do not match :", "This data cannot be loaded into this device."},
        {transfer::kFieldFamily, true,
         "Family Codes do not match :", "This data cannot be compared to this device."},
        {transfer::kFieldMajorRev, false,
         "Major Revision values do not match :", "This data cannot be loaded into this device."},
        {transfer::kFieldCustomCode, false,
         "Custom codes do not match:", "This data cannot be loaded into this device."},
        {transfer::kFieldCustomRev, false,
         "Custom revision values do not match:", "This data cannot be loaded into this device."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fieldText);
        transfer::InstanceMismatch m;
        m.errorOnly = true;
        m.field = c.field;
        m.compare = c.compare;
        m.name = "Set";
        CVerifyFileInstanceDlg dlg(m);
        const int result =
            RunDialog<CVerifyFileInstanceDlg>(*modal, dlg, [&](CVerifyFileInstanceDlg& d) {
                EXPECT_EQ(d.m_field1350->text(), c.fieldText);
                EXPECT_EQ(d.m_verdict1354->text(), c.verdict);
                EXPECT_FALSE(d.m_yes->isVisible());
                EXPECT_FALSE(d.m_cancel->isVisible());
                EXPECT_FALSE(d.m_question1355->isVisible());
                EXPECT_EQ(d.m_no->text(), "Cancel");
                if (c.field == transfer::kFieldBrand)
                    test::SaveShot(d, "verify_file_instance_error");
                d.reject();  // Escape ends it like its one button
            });
        // Ending the error form gives 2, the same number that the no button gives in the question
        // form.
        EXPECT_EQ(result, 2);
    }
}

TEST_F(ConfigSetDlgTest, SetChoiceOnUploadAndDownload) {
    CConfigSetList sets(nullptr);
    // The last argument sorts the entries: 0 puts a set in the device list, 1 in the other list.
    // That makes three device sets and two others.
    sets.AddEntry(1, "Active Config   ", 0);
    sets.AddEntry(2, "Drive Two", 0);
    sets.AddEntry(3, "Drive Three", 0);
    sets.AddEntry(4, "Pump", 1);
    sets.AddEntry(5, "Spare", 1);
    // The second argument chooses the direction, 1 for upload and 0 for download.
    CUploadSetDlg upload(&sets, 1, 1);
    int result = RunDialog<CUploadSetDlg>(*modal, upload, [](CUploadSetDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Upload Configuration Set From");
        ASSERT_EQ(d.m_deviceList1117->count(), 3);
        EXPECT_EQ(d.m_deviceList1117->item(0)->text(), "Active Config");
        // The last set is not offered for an upload.
        ASSERT_EQ(d.m_otherList1289->count(), 1);
        EXPECT_EQ(d.m_otherList1289->item(0)->text(), "Pump");
        // The other list stays disabled while its radio button is not checked, so the body checks
        // the button before it picks a row.
        EXPECT_FALSE(d.m_otherList1289->isEnabled());
        test::SaveShot(d, "upload_set");
        d.m_otherRadio1288->setChecked(true);
        d.OnOK();  // nothing chosen among the other sets
        EXPECT_TRUE(d.isVisible());
        d.m_otherList1289->setCurrentRow(0);
        d.m_ok->click();
    });
    EXPECT_EQ(result, IDOK);
    // The choice counts through the whole set list: "Pump" is row 0 of the other list but follows
    // three device sets, so its index is 3.
    EXPECT_EQ(upload.m_nChosen, 3);
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].text, "Select Location");

    // Download into a set that is not the last one asks first.
    modal->ClearLog();
    CUploadSetDlg download(&sets, 0, 1);
    // The answers are used in the order they are queued: the first OnOK() gets No and leaves the
    // dialog open, the second gets Yes and ends it. Hence two messages are logged.
    modal->AnswerMessage(IDNO);
    modal->AnswerMessage(IDYES);
    result = RunDialog<CUploadSetDlg>(*modal, download, [](CUploadSetDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Select Location");
        // A download offers "Spare" too, the last set, which the upload above left out.
        ASSERT_EQ(d.m_otherList1289->count(), 2);
        d.m_otherRadio1288->setChecked(true);
        d.m_otherList1289->setCurrentRow(0);
        d.OnOK();
        EXPECT_TRUE(d.isVisible());
        d.OnOK();
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(download.m_nChosen, 3);
    ASSERT_EQ(modal->Messages().size(), 2u);
    EXPECT_EQ(modal->Messages()[0].text, "Replace Pump?");

    // The last set is taken without a question; a single device set is the
    // radio button itself.
    modal->ClearLog();
    CConfigSetList few(nullptr);
    few.AddEntry(1, "Active Config", 0);
    few.AddEntry(2, "Pump", 1);
    CUploadSetDlg last(&few, 0, 1);
    result = RunDialog<CUploadSetDlg>(*modal, last, [](CUploadSetDlg& d) {
        EXPECT_EQ(d.m_deviceRadio1287->text(), "Active Config");
        EXPECT_FALSE(d.m_deviceList1117->isVisible());
        d.m_otherRadio1288->setChecked(true);
        d.m_otherList1289->setCurrentRow(0);
        d.OnOK();
    });
    EXPECT_EQ(result, IDOK);
    // One device set comes before "Pump", so its index is 1.
    EXPECT_EQ(last.m_nChosen, 1);
    EXPECT_TRUE(modal->Messages().empty());
}

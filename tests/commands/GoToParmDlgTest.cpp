// The Go To Parameter dialog keeps the number within its range as it is
// typed.
#include <gtest/gtest.h>

#include "frame/GoToParmDlg.h"

namespace {

TEST(GoToParmDlg, TheNumberStaysWithinItsRange) {
    CGoToParmDlg dlg(1, 271);
    dlg.InitDialog();
    EXPECT_EQ(dlg.m_range1058->text(), "1 - 271");
    EXPECT_EQ(dlg.m_edit1057->text(), "1");
    EXPECT_EQ(dlg.m_edit1057->selectedText(), "1");

    struct Case {
        const char* typed;
        const char* shown;
        std::uint32_t number;
        bool selected;  // the bound put back is selected, so the next digit replaces it
    };
    for (const Case& c : {Case{"41", "41", 41, false}, Case{"", "1", 1, true},
                          Case{"300", "271", 271, true}, Case{"0", "1", 1, true},
                          Case{"99999999999", "271", 271, true}, Case{"100", "100", 100, false}}) {
        SCOPED_TRACE(c.typed);
        dlg.m_edit1057->setText(c.typed);
        EXPECT_EQ(dlg.m_edit1057->text().toStdString(), c.shown);
        EXPECT_EQ(dlg.m_nNumber, c.number);
        EXPECT_EQ(dlg.m_edit1057->hasSelectedText(), c.selected);
    }

    CGoToParmDlg one(1, 1);
    one.InitDialog();
    for (const char* typed : {"5", "", "1"}) {
        one.m_edit1057->setText(typed);
        EXPECT_EQ(one.m_nNumber, 1u) << typed;
        EXPECT_EQ(one.m_edit1057->text(), "1") << typed;
    }
}

}  // namespace

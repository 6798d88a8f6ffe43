// The editor's sheet and pages on their own (no link): page choice, caption,
// the lock, the character and attribute pages, the radix kept between editors
// and the help contexts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <bit>
#include <functional>
#include <set>

#include "model/ProductDevice.h"
#include "parmdlg/ParmEditSheet.h"
#include "platform/Window.h"
#include "support/ScriptedModal.h"

using namespace kt;

namespace {

CParmRecord Parm(std::uint32_t flags, std::int64_t min, std::int64_t max, std::int64_t value) {
    CParmRecord r;
    r.m_nNumber = 5;
    r.m_strName = "Test Parm";
    r.m_nFlags = flags;
    r.m_nMinimum = min;
    r.m_nMaximum = max;
    r.m_nValue = value;
    r.m_bLoaded = 1;
    return r;
}

constexpr std::uint32_t kW = parmflag::kWritable;

class SheetTest : public testing::Test {
  protected:
    int Edit(CParmRecord& r, const std::function<void(CParmEditSheet&)>& body,
             std::uint32_t lock = 0, CDevice* device = nullptr, bool diagnostics = false) {
        modal->AnswerDialog([&](platform::ModalDialog& d) {
            auto* sheet = dynamic_cast<CParmEditSheet*>(&d);
            EXPECT_NE(sheet, nullptr);
            if (sheet) {
                sheet->show();
                body(*sheet);
            }
            return IDCANCEL;
        });
        ParmEditorArgs a;
        a.parm = &r;
        a.lockState = lock;
        a.device = device;
        a.fromDiagnostics = diagnostics;
        return OpenParmEditor(a);
    }
    static void Save(QWidget* w, const char* name) {
        QDir().mkpath(KT_TEST_OUTPUT_DIR);
        w->grab().save(QString(KT_TEST_OUTPUT_DIR) + "/" + name);
    }
    test::ScopedModal modal;
};

}  // namespace

TEST_F(SheetTest, PagesFollowTheDataType) {
    struct Case {
        std::uint32_t flags;
        std::vector<std::string> tabs;
    } cases[] = {
        {0 | kW, {"&Bit Selection", "Ad&vanced"}},
        {1 | kW, {"&Bit Selection", "Ad&vanced"}},
        {7 | 0x10000 | kW, {"&Bit Selection (lower)", "Bit Selection (&upper)", "Ad&vanced"}},
        {3 | parmflag::kEnumText | kW, {"&List Selection", "Ad&vanced"}},
        {5 | kW, {"ASCII Character", "Ad&vanced"}},
        {3 | kW, {"Value &Edit", "Ad&vanced"}},
        {6 | kW, {"Value &Edit", "Ad&vanced"}},
    };
    for (const Case& c : cases) {
        CParmRecord r = Parm(c.flags, 0, 3, 1);
        Edit(r, [&](CParmEditSheet& s) {
            ASSERT_EQ(s.Tabs()->count(), static_cast<int>(c.tabs.size()));
            for (int i = 0; i < s.Tabs()->count(); ++i)
                EXPECT_EQ(s.Tabs()->tabText(i).toStdString(), c.tabs[i]) << c.flags;
        });
    }
}

TEST_F(SheetTest, ClampedCaptionAndTheInvalidMarkAtOpening) {
    CParmRecord r = Parm(3 | kW, 0, 100, 150);
    Edit(r, [&](CParmEditSheet& s) {
        EXPECT_EQ(s.windowTitle(), "5 - Test Parm -  Clamped Value");
        auto* page = dynamic_cast<CParmValuePage*>(s.Page(0));
        EXPECT_TRUE(page->IsInvalid());
        EXPECT_TRUE(page->ReadButton()->isEnabled());
        EXPECT_EQ(page->m_pRaw->text(), "Invalid");
        // Without an edit a write is refused.
        EXPECT_FALSE(page->WriteParmValue());
    });
    CParmRecord inside = Parm(3 | kW, 0, 100, 50);
    Edit(inside, [&](CParmEditSheet& s) { EXPECT_EQ(s.windowTitle(), "5 -  Test Parm"); });
}

TEST_F(SheetTest, ALockedNodeShowsOnlyClose) {
    CParmRecord r = Parm(3 | kW, 0, 100, 50);
    Edit(
        r,
        [&](CParmEditSheet& s) {
            EXPECT_TRUE(s.OkButton()->isHidden());
            EXPECT_TRUE(s.CancelButton()->isHidden());
            EXPECT_TRUE(s.ApplyButton()->isHidden());
            EXPECT_FALSE(s.CloseButton()->isHidden());
            EXPECT_TRUE(s.CloseButton()->isDefault());
            EXPECT_EQ(s.CloseButton()->text(), "&Close");
            CParmEditPage* page = s.Page(0);
            EXPECT_TRUE(page->ReadButton()->isHidden());
            EXPECT_TRUE(page->DefaultButton()->isHidden());
            EXPECT_FALSE(page->LockIcon()->isHidden());
            page->MarkChanged(true);
            EXPECT_FALSE(s.HasPendingChange());
            s.OnNext();  // never asks to save
            Save(&s, "editor-locked.png");
        },
        1);
    EXPECT_TRUE(modal->Messages().empty());
}

TEST_F(SheetTest, ThirtyTwoBitBinaryHasTwoBitPages) {
    CParmRecord r = Parm(7 | 0x10000 | kW, 0, 0x0003FFFF, 0x00012345);
    Edit(r, [&](CParmEditSheet& s) {
        auto* lower = dynamic_cast<CParmBitPage*>(s.Page(0));
        auto* upper = dynamic_cast<CParmBitPage*>(s.Page(1));
        ASSERT_TRUE(lower && upper);
        EXPECT_FALSE(upper->IsInitialized());  // created when first shown
        // Leaving the lower page with an unwritten change, answered No, keeps it.
        lower->m_pBox[3]->setChecked(true);
        lower->OnBoxClicked(3);
        modal->AnswerMessage(IDNO);
        s.Tabs()->setCurrentIndex(1);
        EXPECT_EQ(s.Tabs()->currentIndex(), 0);
        lower->MarkChanged(false);
        s.Tabs()->setCurrentIndex(1);
        EXPECT_TRUE(upper->IsInitialized());
        EXPECT_EQ(upper->m_pBox[0]->text(), "Bit 16");
        EXPECT_EQ(upper->m_pBox[15]->text(), "Bit 31");
        EXPECT_TRUE(upper->m_pBox[0]->isChecked());  // bit 16 of 0x12345
        upper->m_pBox[1]->setChecked(true);
        upper->OnBoxClicked(1);
        EXPECT_TRUE(s.HasPendingChange());
        EXPECT_EQ(s.GetEditPage(), upper);
        EXPECT_EQ(upper->GetEditValue(), 0x00032345);
    });
}

TEST_F(SheetTest, ReadOnlyBoxesAndFieldsRefuseEdits) {
    CParmRecord bits = Parm(1, 0, 0xFF, 0x0F);
    Edit(bits, [&](CParmEditSheet& s) {
        auto* page = dynamic_cast<CParmBitPage*>(s.Page(0));
        page->m_pBox[7]->setChecked(true);
        page->OnBoxClicked(7);
        EXPECT_FALSE(page->m_pBox[7]->isChecked());
        EXPECT_FALSE(s.CloseButton()->isHidden());
    });
}

TEST_F(SheetTest, CharacterPageCodes) {
    CParmRecord r = Parm(5 | kW, 32, 255, 65);
    Edit(r, [&](CParmEditSheet& s) {
        auto* page = dynamic_cast<CASCIIValuePage*>(s.Page(0));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->m_pChar->text(), "A");
        EXPECT_EQ(page->m_pHex->text(), "41");
        page->m_pHex->setText("7E");
        page->OnHexChanged();
        EXPECT_FALSE(page->IsInvalid());
        EXPECT_EQ(page->m_pChar->text(), QString::fromUtf8("\xC3\x98"));  // 126 shows Ø
        EXPECT_EQ(page->GetEditValue(), 126);
        page->m_pHex->setText("1F");
        page->OnHexChanged();
        EXPECT_TRUE(page->IsInvalid());
        EXPECT_EQ(page->m_pChar->text(), "Invalid");
        EXPECT_FALSE(s.OkButton()->isEnabled());
        Save(&s, "editor-character-invalid.png");
        page->m_pChar->setText("Bx");
        page->OnCharChanged();
        EXPECT_FALSE(page->IsInvalid());
        EXPECT_EQ(page->m_pHex->text(), "42");
        EXPECT_EQ(page->m_pChar->text(), "B");                  // the next key replaces it
        page->m_pChar->setText(QString::fromUtf8("\xC3\xA9"));  // é, code 233
        page->OnCharChanged();
        EXPECT_EQ(page->GetEditValue(), 233);
        page->m_pChar->setText("");
        page->OnCharChanged();
        EXPECT_TRUE(page->IsInvalid());
        EXPECT_EQ(page->m_pHex->text(), "Invalid");
        EXPECT_FALSE(s.ApplyButton()->isEnabled());
    });
    CParmRecord unprintable = Parm(5 | kW, 0, 255, 10);
    Edit(unprintable, [&](CParmEditSheet& s) {
        auto* page = dynamic_cast<CASCIIValuePage*>(s.Page(0));
        EXPECT_EQ(page->m_pChar->text(), QString::fromUtf8("\xC3\x98"));
        EXPECT_EQ(page->m_pHex->text(), "a");
    });
}

TEST_F(SheetTest, AttributePageMirrorsTheFlags) {
    CParmRecord r = Parm(3 | parmflag::kSigned | parmflag::kEnumText | parmflag::kNotLinkSink |
                             (1u << parmflag::kDecimalsShift),
                         0, 3, 1);
    Edit(r, [&](CParmEditSheet& s) {
        CParmAttributePage* page = s.AttributePage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->m_pDataType->text(), "Signed 16-bit Integer");
        EXPECT_EQ(page->m_pDecimals->text(), "1 decimal place");
        int shown = 0;
        for (const auto& b : page->m_boxes) {
            shown += !b.box->isHidden();
            if (b.id == 1142) {  // Writable, on a read-only parameter
                b.box->click();
                EXPECT_FALSE(b.box->isChecked());
            }
            if (b.id == 1133) {
                EXPECT_TRUE(b.box->isChecked());
            }
        }
        EXPECT_EQ(shown, 5);
        EXPECT_TRUE(page->m_pAccess->isHidden());
        s.Tabs()->setCurrentIndex(1);
        Save(&s, "editor-attributes.png");
    });
}

TEST_F(SheetTest, TheRadixIsKeptForTheNextEditor) {
    CParmRecord r = Parm(3 | kW, 0, 1000, 31);
    Edit(r, [&](CParmEditSheet& s) {
        auto* page = dynamic_cast<CParmValuePage*>(s.Page(0));
        EXPECT_EQ(page->CheckedRadix(), parmedit::kRadixDec);
        page->OnRadix(parmedit::kRadixHex);
        EXPECT_EQ(page->m_pRaw->text(), "1F");
        EXPECT_FALSE(page->m_pHexLabel->isHidden());
    });
    Edit(r, [&](CParmEditSheet& s) {
        auto* page = dynamic_cast<CParmValuePage*>(s.Page(0));
        EXPECT_EQ(page->CheckedRadix(), parmedit::kRadixHex);
        page->OnRadix(parmedit::kRadixOct);
        EXPECT_EQ(page->m_pRaw->text(), "37");
        page->OnRadix(parmedit::kRadixDec);
    });
}

TEST_F(SheetTest, RealsAreEditedInDisplayUnitsOnly) {
    const auto bits = [](float f) {
        return static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(f));
    };
    CParmRecord r =
        Parm(6 | kW | (2u << parmflag::kDecimalsShift), bits(0.5f), bits(2.0f), bits(1.0f));
    Edit(r, [&](CParmEditSheet& s) {
        auto* page = dynamic_cast<CParmValuePage*>(s.Page(0));
        EXPECT_FALSE(page->m_pRaw->isEnabled());
        for (QRadioButton* b : page->m_pRadix)
            EXPECT_TRUE(b->isHidden());
        EXPECT_EQ(page->m_pRaw->text(), "1.000000");
        page->m_pDisplay->setText("1.75");
        page->OnDisplayChanged();
        EXPECT_FALSE(page->IsInvalid());
        EXPECT_EQ(page->m_pRaw->text(), "1.750000");
        EXPECT_EQ(page->GetEditValue(), bits(1.75f));
        page->m_pDisplay->setText("2.5");
        page->OnDisplayChanged();
        EXPECT_TRUE(page->IsInvalid());
        EXPECT_EQ(page->m_pRaw->text(), "Invalid");
    });
}

TEST_F(SheetTest, HelpOpensTheDeviceTopicOfTheParameterOrItem) {
    CProductDevice device;
    device.m_nLinkKind = 99;  // no request is sent for this link kind
    CParmRecord r = Parm(3 | kW, 0, 100, 5);
    modal->AnswerHelp(true);
    modal->AnswerHelp(true);
    Edit(
        r, [&](CParmEditSheet& s) { s.OnHelp(); }, 0, &device);
    Edit(
        r, [&](CParmEditSheet& s) { s.OnHelp(); }, 0, &device, true);
    std::vector<std::uint32_t> contexts;
    for (const auto& a : modal->Log())
        if (a.kind == "help")
            contexts.push_back(a.id);
    EXPECT_EQ(contexts, (std::vector<std::uint32_t>{5, 0x30005}));
}

// The editor takes typed values at once: the first field of the first page
// has the focus with its text selected, on opening and after moving to
// another parameter.
TEST_F(SheetTest, TheFirstFieldTakesTheKeyboardAtOnce) {
    struct Case {
        std::uint32_t flags;
        const char* field;
    } cases[] = {
        {3 | kW, "value"},
        {5 | kW, "char"},
        {3 | parmflag::kEnumText | kW, "list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        CParmRecord r = Parm(c.flags, 0, 100, 65);
        Edit(r, [&](CParmEditSheet& s) {
            ASSERT_NE(s.focusWidget(), nullptr);
            EXPECT_EQ(s.focusWidget()->objectName(), c.field);
            if (auto* edit = qobject_cast<QLineEdit*>(s.focusWidget())) {
                EXPECT_FALSE(edit->text().isEmpty());
                EXPECT_EQ(edit->selectedText(), edit->text());
            }
        });
    }
    // Typing replaces the value; after a move the next parameter's field has
    // the focus again.
    CParmRecord r = Parm(3 | kW, 0, 1000, 31);
    CParmRecord next = Parm(3 | kW, 0, 1000, 7);
    next.m_nNumber = 6;
    Edit(r, [&](CParmEditSheet& s) {
        s.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&s));
        QTest::keyClicks(s.focusWidget(), "42");
        EXPECT_EQ(s.focusWidget()->objectName(), "value");
        EXPECT_EQ(qobject_cast<QLineEdit*>(s.focusWidget())->text(), "42");
        s.Tabs()->tabBar()->setFocus();
        ParmEditorArgs a;
        a.parm = &next;
        s.Page(0)->MarkChanged(false);
        s.LoadParameter(a);
        QApplication::processEvents();
        ASSERT_NE(s.focusWidget(), nullptr);
        EXPECT_EQ(s.focusWidget()->objectName(), "value");
        auto* edit = qobject_cast<QLineEdit*>(s.focusWidget());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), "7");
        EXPECT_EQ(edit->selectedText(), "7");
    });
}

// Every mnemonic of the sheet and its page works wherever the focus is, and
// no two share a letter: Alt+C presses Cancel (Close when only Close shows),
// Alt+K OK, the tabs' and the page's buttons their own letters.
TEST_F(SheetTest, MnemonicsWorkFromEveryControl) {
    CParmRecord r = Parm(3 | kW, 0, 100, 150);  // out of range: Read is enabled
    Edit(r, [&](CParmEditSheet& s) {
        s.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&s));
        auto* page = dynamic_cast<CParmValuePage*>(s.Page(0));
        ASSERT_NE(page, nullptr);
        // The letters of every control that has one, once each.
        std::set<QChar> letters;
        auto letterOf = [](const QString& text) {
            const int at = text.indexOf('&');
            return at >= 0 && at + 1 < text.size() ? text[at + 1].toUpper() : QChar();
        };
        std::vector<QString> texts;
        for (int i = 0; i < s.Tabs()->count(); ++i)
            texts.push_back(s.Tabs()->tabText(i));
        for (QAbstractButton* b : s.findChildren<QAbstractButton*>())
            texts.push_back(b->isHidden() ? QString() : b->text());
        texts.push_back(s.CloseButton()->text());  // shown instead of Cancel
        for (const QString& t : texts) {
            const QChar l = letterOf(t);
            if (l.isNull())
                continue;
            EXPECT_TRUE(letters.insert(l).second) << t.toStdString();
        }
        // The sheet's own Alt keys meet no control's letter but Close's.
        for (QChar own : {QChar('H'), QChar('K')})
            EXPECT_EQ(letters.count(own), 0u) << QString(own).toStdString();

        int reads = 0;
        QObject::connect(page->ReadButton(), &QPushButton::clicked, [&] { ++reads; });
        QWidget* from[] = {s.Tabs()->tabBar(), page->m_pDisplay, page->ReadButton()};
        for (QWidget* w : from) {
            SCOPED_TRACE(w->metaObject()->className());
            w->setFocus();
            QTest::keyClick(w, Qt::Key_V, Qt::AltModifier);
            EXPECT_EQ(s.Tabs()->currentIndex(), 1);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
            EXPECT_EQ(s.Tabs()->currentIndex(), 0);
            w->setFocus();
            // A button's mnemonic clicks it as a short animation.
            QTest::keyClick(w, Qt::Key_X, Qt::AltModifier);
            EXPECT_TRUE(platform::PumpUntil(
                [&] { return page->CheckedRadix() == parmedit::kRadixHex; }, 5000));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
            EXPECT_TRUE(platform::PumpUntil(
                [&] { return page->CheckedRadix() == parmedit::kRadixOct; }, 5000));
            page->OnRadix(parmedit::kRadixDec);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
        EXPECT_TRUE(platform::PumpUntil([&] { return reads == 1; }, 5000));
        int cancels = 0;
        QObject::connect(s.CancelButton(), &QPushButton::clicked, [&] { ++cancels; });
        s.Tabs()->tabBar()->setFocus();
        QTest::keyClick(s.Tabs()->tabBar(), Qt::Key_C, Qt::AltModifier);
        EXPECT_EQ(cancels, 1);
    });
    // A locked sheet: Alt+C is Close's.
    Edit(
        r,
        [&](CParmEditSheet& s) {
            s.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&s));
            int closes = 0;
            QObject::connect(s.CloseButton(), &QPushButton::clicked, [&] { ++closes; });
            s.Tabs()->tabBar()->setFocus();
            QTest::keyClick(s.Tabs()->tabBar(), Qt::Key_C, Qt::AltModifier);
            EXPECT_TRUE(platform::PumpUntil([&] { return closes == 1; }, 5000));
        },
        1);
}

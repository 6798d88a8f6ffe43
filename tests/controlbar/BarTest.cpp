// Building the control bar from a product's control items: its bands, its
// buttons and their icons, the press rules, the status band, the reference
// slider with its tip, value entry and colours, and removing the bar.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <vector>

#include "ControlBarFixture.h"
#include "controlbar/ControlBarBuilder.h"
#include "model/ModelServices.h"
#include "platform/Profile.h"
#include "support/ScriptedModal.h"

using namespace kt;

namespace {

// Builds real control bars in a shown window and checks them from outside. A test fills the
// product with control items, then calls Build, which has the builder create the bar and lays it
// out. After that it reads the widgets or sends them mouse events. What the bar does comes back
// through its signals, its widgets and the scripted modal log. The items, link kind and status
// word are set before Build, because the bar is made from them.
constexpr std::uint16_t kStatus = kControlStatusText;
constexpr std::uint16_t kFbk = kControlFeedback;
constexpr std::uint16_t kSlider = kControlSlider;
constexpr std::uint16_t kRun = kControlRunStateIcon;

// Holds the product, reference, builder and window that a bar needs. The tests change these
// members first and build afterwards.
class Bar : public testing::Test {
  protected:
    // Writes two pictures of different colours, green inside the icon folder and red one level
    // above it, so that a test can tell from one pixel which file a button loaded.
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        m_icons = m_root.path() + "/control";
        QDir().mkpath(m_icons);
        QImage green(32, 32, QImage::Format_ARGB32);
        green.fill(Qt::darkGreen);
        ASSERT_TRUE(green.save(m_icons + "/start.ico"));
        QImage red(32, 32, QImage::Format_ARGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(m_root.path() + "/outside.png"));
        // The provider captures the fixture, so TearDown has to clear it before the fixture goes.
        // It reads m_haveFolder on each call, which lets a test take the folder away just before
        // Build.
        model::SetCommonPathProvider([this](std::string& path, std::uint16_t) {
            if (!m_haveFolder)
                return false;
            path = m_icons.toStdString() + "/";
            return true;
        });
        product.m_nLinkKind = 0;
        // Two decimals on a 16-bit integer: raw 6000 is shown as 60.00 and raw 1500 as 15.00. The
        // slider tests rely on these numbers.
        reference.m_nFlags = (2u << parmflag::kDecimalsShift) | kTypeInt16;
        reference.m_nMinimum = 0;
        reference.m_nMaximum = 6000;
        reference.m_nValue = 1500;
    }
    // Takes the bar down while the window and product still exist. The deferred deletes are
    // flushed by hand, since no event loop runs between tests to do it.
    void TearDown() override {
        builder.Remove();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        model::SetCommonPathProvider({});
    }
    // The full bar of a drive: start, a separator, jog, a direction check
    // button, and every feature.
    void GiveFullBar() {
        // Positions in this table are the button indexes used later, and the separator takes one:
        // Start is 0, Jog 2 and Rev 3. Rev has one bit for on (0x0010) and another for off
        // (0x0020), both inside its command mask 0x0030.
        test::GiveControlItems(
            product,
            {{0, "start.ico", "Start", "Start the drive", 0, 0x0003, 0x0001, 0x0001, 0x0000},
             {1, "", "", "", 0, 0, 0, 0, 0},
             {0, "../outside.png", "Jog", "Jog the drive", 0, 0x0004, 0x0004, 0x0004, 0x0000},
             {2, "missing.ico", "Rev", "Reverse", 0x0008, 0x0030, 0x0010, 0x0020, 0x0000}},
            {kStatus, kFbk, kSlider, kRun});
    }
    // Returns null when the builder makes no bar. Otherwise the window is shown and events are
    // processed, because isVisible and the slider positions mean nothing before the first layout.
    CControlReBar* Build() {
        CControlReBar* rebar = builder.Create(&window, product, &reference);
        if (rebar) {
            window.addToolBar(rebar);
            window.resize(900, 120);
            window.show();
            QCoreApplication::processEvents();
        }
        return rebar;
    }
    // Samples the middle pixel of a 32 by 32 picture. The icon must not be null, or there is no
    // pixel to read.
    static QRgb centre(const QIcon& icon) { return icon.pixmap(32, 32).toImage().pixel(16, 16); }

    test::ScopedModal modal;
    CProductDevice product;
    CParmRecord reference;
    CControlBarBuilder builder;
    QMainWindow window;
    bool m_haveFolder = true;

  private:
    QTemporaryDir m_root;
    QString m_icons;
};

}  // namespace

TEST_F(Bar, FullBarHasItsThreeBandsAndIconsOnlyFromTheIconFolder) {
    GiveFullBar();
    CControlReBar* rebar = Build();
    ASSERT_NE(rebar, nullptr);
    // Text 0 is the status field and text 1 the feedback field; both are filled so that the saved
    // picture shows them.
    rebar->ButtonBar()->SetButtonText("At Speed", 0);
    rebar->ButtonBar()->SetButtonText("15.00 Hz", 1);
    test::SaveBarShot(*rebar, "control-bar");
    EXPECT_EQ(rebar->GetProduct(), &product);
    ASSERT_NE(rebar->ControlToolBar(), nullptr);
    ASSERT_NE(rebar->ButtonBar(), nullptr);
    ASSERT_NE(rebar->SliderBar(), nullptr);
    const auto& f = builder.Features();
    EXPECT_TRUE(f.statusText && f.feedback && f.slider && f.runStateIcon);
    // The separator is counted too: three buttons and one separator.
    EXPECT_EQ(f.buttonCount, 4);

    QToolButton* start = rebar->Button(0);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(rebar->Button(1), nullptr);  // the separator
    EXPECT_EQ(start->text(), "Start");
    EXPECT_EQ(start->toolTip(), "Start the drive");
    EXPECT_FALSE(start->isCheckable());
    EXPECT_TRUE(rebar->Button(3)->isCheckable());
    // Qt::darkGreen has a green part of 128, so this value shows that start.ico was loaded.
    EXPECT_EQ(qGreen(centre(start->icon())), 128);  // the icon file itself
    // A name that leaves the folder, and a missing file: the program's icon.
    const QRgb fallback = centre(CControlBarBuilder::FallbackIcon());
    EXPECT_EQ(centre(rebar->Button(2)->icon()), fallback);
    // A red part of 255 would mean that ../outside.png had been read from above the icon folder.
    EXPECT_NE(qRed(centre(rebar->Button(2)->icon())), 255);
    EXPECT_EQ(centre(rebar->Button(3)->icon()), fallback);
    // A refused name or a missing file falls back without a message, unlike a missing icon folder.
    EXPECT_TRUE(modal->Log().empty());
}

TEST_F(Bar, ButtonPressesFollowThePushAndCheckRules) {
    GiveFullBar();
    CControlReBar* rebar = Build();
    ASSERT_NE(rebar, nullptr);
    std::vector<std::string> writes;
    // Both signals append to one list, so the order of presses and releases is checked along with
    // their number.
    QObject::connect(rebar, &CControlReBar::buttonDown, [&](int i) {
        writes.push_back("down " + std::to_string(i));
        // The item comes from the bar's own product.
        EXPECT_EQ(rebar->Item(i), product.GetControlItems()->GetAt(i));
    });
    QObject::connect(rebar, &CControlReBar::buttonUp,
                     [&](int i) { writes.push_back("up " + std::to_string(i)); });
    auto press = [](QToolButton* b) {
        const QPoint at = b->rect().center();
        test::SendMouse(*b, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    };
    // Qt leaves the released button out of the held buttons, hence NoButton here where the press
    // has LeftButton.
    auto release = [](QToolButton* b) {
        const QPoint at = b->rect().center();
        test::SendMouse(*b, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    };
    press(rebar->Button(0));
    release(rebar->Button(0));
    press(rebar->Button(3));
    release(rebar->Button(3));
    EXPECT_TRUE(rebar->Button(3)->isChecked());
    press(rebar->Button(3));
    release(rebar->Button(3));
    EXPECT_FALSE(rebar->Button(3)->isChecked());
    // A jog button dragged off before release still writes its release.
    press(rebar->Button(2));
    // The point lies outside the button, where Qt gives no click on release. A jog that relied on
    // the click would never write its release and the drive would keep jogging.
    test::SendMouse(*rebar->Button(2), QEvent::MouseMove, QPoint(-50, -50), Qt::NoButton,
                    Qt::LeftButton);
    release(rebar->Button(2));
    // A push button signals down and up within one click. The check button signals once a click,
    // down when it goes on and up when it goes off, so its two clicks give just "down 3" and "up
    // 3".
    EXPECT_EQ(writes,
              (std::vector<std::string>{"down 0", "up 0", "down 3", "up 3", "down 2", "up 2"}));
}

TEST_F(Bar, WithoutIconFolderAWarningAndNoIcons) {
    m_haveFolder = false;
    test::GiveControlItems(product, {{0, "start.ico", "Start", "", 0, 1, 1, 1, 0}}, {});
    CControlReBar* rebar = Build();
    ASSERT_NE(rebar, nullptr);
    const auto messages = modal->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Cannot load icons : Cannot find the Icon Data File Path");
    EXPECT_EQ(messages[0].caption, "KT Utilities Warning");
    // Without a folder the button stays bare; the program's fallback icon is used only when there
    // is a folder to look in.
    EXPECT_TRUE(rebar->Button(0)->icon().isNull());
    // Buttons only: one band.
    EXPECT_EQ(rebar->ButtonBar(), nullptr);
    EXPECT_EQ(rebar->SliderBar(), nullptr);
    EXPECT_FALSE(builder.Features().HasButtonBar());
}

TEST_F(Bar, StatusBandShowsOnlyItsFeaturesAndTheRunState) {
    // Set ahead of Build, because the new bar takes its first run state from the product's status
    // word.
    product.m_nStatusWord = 0x0008;
    test::GiveControlItems(product, {}, {kFbk, kRun});
    CControlReBar* rebar = Build();
    ASSERT_NE(rebar, nullptr);
    EXPECT_EQ(rebar->ControlToolBar(), nullptr);
    CControlButtonBar* bar = rebar->ButtonBar();
    ASSERT_NE(bar, nullptr);
    // The status field exists even though it was not asked for; it is only hidden, so its pointer
    // can be used.
    EXPECT_FALSE(bar->m_status1223->isVisible());
    EXPECT_TRUE(bar->m_feedback1224->isVisible());
    EXPECT_EQ(bar->GetState(), 0x0008u);
    EXPECT_EQ(bar->m_stateIcon->toolTip(), "media-playback-start");
    bar->SetButtonText("12.50 Hz", 1);
    // There is no text 2, so the call must leave both fields as they were.
    bar->SetButtonText("ignored", 2);
    EXPECT_EQ(bar->m_feedback1224->text(), "12.50 Hz");
    EXPECT_EQ(bar->m_status1223->text(), "");
    // The tool tip carries the name of the icon, which lets the test tell the run states apart
    // without comparing pictures.
    bar->SetStateIcon(0);
    EXPECT_EQ(bar->m_stateIcon->toolTip(), "media-playback-stop");
    EXPECT_FALSE(bar->m_stateIcon->pixmap().isNull());
}

TEST_F(Bar, SliderDragAndValueEntryWriteTheRawReference) {
    test::GiveControlItems(product, {}, {kSlider});
    CControlReBar* rebar = Build();
    ASSERT_NE(rebar, nullptr);
    CMarkerSlider* slider = rebar->SliderBar()->Slider();
    // The other 21 pixels lie outside the channel. With 200 pixels for 0 to 60, one pixel is worth
    // 0.30.
    slider->setFixedWidth(221);  // a channel of 200 pixels
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(slider->GetRangeMin(), 0.0);
    EXPECT_DOUBLE_EQ(slider->GetRangeMax(), 60.0);
    EXPECT_EQ(slider->GetDecimals(), 2);
    ASSERT_EQ(slider->Markers().size(), 1u);
    EXPECT_DOUBLE_EQ(slider->Markers()[0].m_dValue, 15.0);
    std::vector<std::uint32_t> written;
    QObject::connect(rebar, &CControlReBar::referenceChosen,
                     [&](std::uint32_t raw) { written.push_back(raw); });
    const int left = slider->ChannelLeft();
    const int right = slider->ChannelRight();
    ASSERT_EQ(right - left, 200);
    // Presses on the marker, moves with the button held and lets go. The height is read from the
    // marker on each call, and callers read its x afresh too, because the marker has moved since
    // the last drag.
    auto drag = [&](int fromX, int toX) {
        const int y = slider->Markers()[0].m_rectBody.center().y();
        test::SendMouse(*slider, QEvent::MouseButtonPress, {fromX, y}, Qt::LeftButton,
                        Qt::LeftButton);
        test::SendMouse(*slider, QEvent::MouseMove, {toX, y}, Qt::NoButton, Qt::LeftButton);
        test::SendMouse(*slider, QEvent::MouseButtonRelease, {toX, y}, Qt::LeftButton,
                        Qt::NoButton);
    };
    // To the middle: 30.00, raw 3000; beyond the right end: the maximum.
    drag(slider->Markers()[0].m_rectBody.center().x(), (left + right) / 2);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 30.0);
    drag(slider->Markers()[0].m_rectBody.center().x(), right + 40);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 60.0);
    // Each drag writes once, although it sends a press, a move and a release. Past the right end
    // the value stops at the maximum, raw 6000.
    EXPECT_EQ(written, (std::vector<std::uint32_t>{3000, 6000}));
    ASSERT_EQ(slider->Markers().size(), 1u);
    test::SaveBarShot(*rebar, "control-bar-slider");

    // A right click on the marker: the typed value is written.
    modal->AnswerDialog([](platform::ModalDialog& d) {
        // The script is handed the base class. EXPECT_NE does not stop the function, so the null
        // check below is needed before the pointer is used.
        auto* dlg = dynamic_cast<CValueEntryDlg*>(&d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return IDCANCEL;
        dlg->InitDialog();
        // The entry opens with the value the last drag left, not with the 15.00 of the reference
        // record.
        EXPECT_EQ(dlg->m_edit1043->text(), "60.00");
        dlg->m_edit1043->setText("12.5");
        // Clicking the real button runs the dialog's own check of the text; returning IDOK
        // directly would skip it.
        dlg->m_ok->click();
        return dlg->result();
    });
    const QPoint marker = slider->Markers()[0].m_rectBody.center();
    // The release alone opens the entry; no press is sent before it.
    test::SendMouse(*slider, QEvent::MouseButtonRelease, marker, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(written.back(), 1250u);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 12.5);
    EXPECT_EQ(slider->Tip().TipText(), "12.50");
}

TEST_F(Bar, ValueEntryKeepsAValueOutsideTheRangeOut) {
    // The dialog is used without a bar. Its limits, value and decimals are set before InitDialog,
    // which formats the first text from them.
    CValueEntryDlg dlg(nullptr, 300, 300);
    dlg.m_dMin = 0;
    dlg.m_dMax = 60;
    dlg.m_dValue = 15;
    dlg.m_nDecimals = 2;
    dlg.InitDialog();
    dlg.show();
    // Centred on the click point, its bottom there.
    EXPECT_EQ(dlg.frameGeometry().bottom() + 1, 300);
    EXPECT_NEAR(dlg.frameGeometry().center().x(), 300, 1);
    // A result that is neither OK nor Cancel, so any attempt by the dialog to close would show.
    dlg.setResult(-1);
    // Just above the maximum, below the minimum, not a number, and empty. Each puts 15.00 back and
    // selects it for typing again.
    for (const char* typed : {"60.01", "-1", "abc", ""}) {
        dlg.m_edit1043->setText(typed);
        dlg.m_ok->click();
        EXPECT_EQ(dlg.result(), -1) << typed;
        EXPECT_EQ(dlg.m_edit1043->text(), "15.00") << typed;
        EXPECT_EQ(dlg.m_edit1043->selectedText(), "15.00") << typed;
    }
    // The maximum itself is allowed.
    dlg.m_edit1043->setText("60");
    dlg.m_ok->click();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_DOUBLE_EQ(dlg.m_dValue, 60.0);
}

TEST_F(Bar, RightClickOnTheChannelEditsTheColourOfThatSide) {
    test::GiveControlItems(product, {}, {kSlider});
    CControlReBar* rebar = Build();
    ASSERT_NE(rebar, nullptr);
    CMarkerSlider* slider = rebar->SliderBar()->Slider();
    const CSliderMarker m = slider->Markers()[0];
    // Queues the answer for the next colour dialog, so it has to be called before the click that
    // opens it.
    auto pick = [&](QColor colour) {
        modal->AnswerDialog([colour](platform::ModalDialog& d) {
            auto* dlg = dynamic_cast<CChannelColourDlg*>(&d);
            EXPECT_NE(dlg, nullptr);
            if (!dlg)
                return IDCANCEL;
            dlg->m_picker->setCurrentColor(colour);
            return IDOK;
        });
    };
    // The marker stands at 15 of 60, a quarter along the channel, so two pixels in from either end
    // is clearly on one side of it.
    const int y = m.m_rectBody.center().y();
    pick(Qt::red);
    test::SendMouse(*slider, QEvent::MouseButtonRelease, {slider->ChannelLeft() + 2, y},
                    Qt::RightButton, Qt::NoButton);
    pick(Qt::blue);
    test::SendMouse(*slider, QEvent::MouseButtonRelease, {slider->ChannelRight() - 2, y},
                    Qt::RightButton, Qt::NoButton);
    // Cancel on the right side must leave the blue chosen just before.
    modal->AnswerDialog([](platform::ModalDialog&) { return IDCANCEL; });
    test::SendMouse(*slider, QEvent::MouseButtonRelease, {slider->ChannelRight() - 2, y},
                    Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(slider->GetColour(0), RGB(255, 0, 0));
    EXPECT_EQ(slider->GetColour(1), RGB(0, 0, 255));
    // Side 0 is kept under "Color" and side 1 under "Color1". The default of 0 matches neither
    // colour, so a setting that was not written fails here.
    EXPECT_EQ(platform::GetProfileInt("Settings", "Color", 0), static_cast<int>(RGB(255, 0, 0)));
    EXPECT_EQ(platform::GetProfileInt("Settings", "Color1", 0), static_cast<int>(RGB(0, 0, 255)));
}

TEST_F(Bar, TamlinkSliderRunsUnscaledAndTheTipStaysOnTheScreen) {
    // This link kind makes the slider ignore the scaling and limits of the reference: its maximum
    // is 32767, not 60.00.
    product.m_nLinkKind = 2;
    test::GiveControlItems(product, {}, {kSlider});
    CControlReBar* rebar = Build();
    ASSERT_NE(rebar, nullptr);
    CControlSliderBar* bar = rebar->SliderBar();
    EXPECT_FALSE(bar->IsScaled());
    EXPECT_DOUBLE_EQ(bar->Slider()->GetRangeMax(), 32767.0);
    // The fraction is cut off, not rounded: 1234.7 gives 1234.
    EXPECT_EQ(bar->DisplayToRaw(1234.7), 1234u);

    CTipWnd& tip = bar->Slider()->Tip();
    // A fixed area makes the result the same on any monitor.
    tip.SetScreenArea(QRect(0, 0, 800, 600));
    tip.ShowTip(790, 590, "16383");
    // QRect(0, 0, 800, 600) ends at column 799 and row 599. The tip also has to keep 20 rows free
    // at the bottom, so its last row is 579 at most.
    EXPECT_LE(tip.geometry().right(), 799);
    EXPECT_LE(tip.geometry().bottom(), 599 - 20);
    EXPECT_EQ(tip.TipText(), "16383");
    tip.HideTip();
    EXPECT_FALSE(tip.isVisible());
    EXPECT_EQ(tip.TipText(), "");
}

TEST_F(Bar, RemovingAndRebuildingShowsOnlyTheNewItems) {
    GiveFullBar();
    // The QPointer turns null when the bar is destroyed, which is how the test sees that Remove
    // really deletes it.
    QPointer<CControlReBar> first = Build();
    ASSERT_FALSE(first.isNull());
    builder.Remove();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(builder.ReBar(), nullptr);
    EXPECT_FALSE(builder.Features().slider);
    // Replaces the product's item list, which destroys the old one; the first bar is already gone
    // by then.
    test::GiveControlItems(product, {{0, "start.ico", "Start", "", 0, 1, 1, 1, 0}}, {kStatus});
    CControlReBar* second = Build();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->SliderBar(), nullptr);
    EXPECT_TRUE(builder.Features().statusText);
    EXPECT_FALSE(builder.Features().slider);
    // A product without items builds nothing.
    CProductDevice bare;
    // The null reference does no harm here, as there is no slider to set up.
    EXPECT_EQ(builder.Create(&window, bare, nullptr), nullptr);
}

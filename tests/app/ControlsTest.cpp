// The safety notice and its coloured label, the hyperlink label, the splash
// screen and the About box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>

#include "app/AboutDlg.h"
#include "app/AppFixture.h"
#include "app/ColorDanger.h"
#include "app/DangerDlg.h"
#include "app/LinkStatic.h"
#include "app/SplashWnd.h"
#include "platform/Profile.h"

using namespace kt;

namespace {

void moveMouse(QWidget& w, QPoint at) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), w.mapToGlobal(QPointF(at)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

void click(QWidget& w) {
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &release);
}

class Controls : public testing::Test {
  protected:
    ~Controls() override { CLinkStatic::SetUrlOpener({}); }
    test::FreshFolders folders;
    test::ScopedModal modal;
};

}  // namespace

TEST_F(Controls, DangerNoticeStoresTheChoiceOnlyOnOkWithTheBoxTicked) {
    {
        CDangerDlg dlg;
        dlg.InitDialog();
        dlg.show();
        test::SaveShot(dlg, "safety-notice");
        EXPECT_EQ(dlg.windowTitle(), "KT Utilities");
        EXPECT_TRUE(dlg.m_heading1216->FontCreated());
        EXPECT_EQ(dlg.m_heading1216->DrawnColour(), RGB(255, 0, 0));
        EXPECT_EQ(dlg.m_heading1216->font().pixelSize(), 11);
        EXPECT_EQ(dlg.m_text1217->DrawnColour(), RGB(0, 0, 0));
        EXPECT_TRUE(dlg.m_cancel->isDefault());
        dlg.m_ok->click();
        EXPECT_EQ(dlg.result(), IDOK);
        EXPECT_EQ(platform::GetProfileString("Settings", "DangerDlg", "unset"), "unset");
    }
    {
        CDangerDlg dlg;
        dlg.InitDialog();
        dlg.m_dontShow1215->setChecked(true);
        dlg.m_cancel->click();
        EXPECT_EQ(dlg.result(), IDCANCEL);
        EXPECT_EQ(platform::GetProfileString("Settings", "DangerDlg", "unset"), "unset");
    }
    CDangerDlg dlg;
    dlg.InitDialog();
    dlg.m_dontShow1215->setChecked(true);
    dlg.m_ok->click();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(platform::GetProfileInt("Settings", "DangerDlg", 1), 0);
}

TEST_F(Controls, ColorDangerStylesOnlyTextLabels) {
    QWidget parent;
    CColorDanger text(&parent);
    text.setText("Warning");
    text.SetTextStyle(RGB(0, 0, 255), "Serif", 20);
    CColorDanger icon(&parent);
    icon.SetStaticStyle(CColorDanger::kIcon);
    icon.SetTextStyle(RGB(0, 0, 255), "Serif", 20);
    const COLORREF before = icon.DrawnColour();
    const QFont iconFont = icon.font();
    EXPECT_FALSE(text.FontCreated());
    parent.show();
    EXPECT_TRUE(text.FontCreated());
    EXPECT_EQ(text.DrawnColour(), RGB(0, 0, 255));
    EXPECT_EQ(text.font().pixelSize(), 20);
    EXPECT_FALSE(icon.FontCreated());
    EXPECT_EQ(icon.DrawnColour(), before);
    EXPECT_EQ(icon.font(), iconFont);
}

TEST_F(Controls, LinkTakesItsTargetAsTextAndColoursByState) {
    QWidget parent;
    CLinkStatic link(&parent);
    link.SetURL("https://www.example.com/kt");
    parent.show();
    EXPECT_EQ(link.text(), "https://www.example.com/kt");
    EXPECT_EQ(link.toolTip(), "https://www.example.com/kt");
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link.CurrentColour(), RGB(0, 0, 238));

    moveMouse(link, QPoint(1, 1));
    EXPECT_TRUE(link.IsHovering());
    EXPECT_EQ(link.CurrentColour(), link.m_crHoverColour);
    moveMouse(link, QPoint(-5, -5));
    EXPECT_FALSE(link.IsHovering());

    std::vector<QUrl> opened;
    CLinkStatic::SetUrlOpener([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    click(link);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://www.example.com/kt"));
    EXPECT_TRUE(link.IsVisited());
    EXPECT_EQ(link.CurrentColour(), RGB(85, 26, 139));
    EXPECT_TRUE(modal->Log().empty());
}

TEST_F(Controls, LinkThatCannotOpenReportsWhy) {
    QWidget parent;
    CLinkStatic web(&parent);
    web.setText("Support");
    web.SetURL("https://www.example.com/none");
    CLinkStatic file(&parent);
    file.SetURL(QString::fromStdString(folders.Path("missing.pdf")));
    parent.show();
    CLinkStatic::SetUrlOpener([](const QUrl&) { return false; });
    click(web);
    EXPECT_FALSE(web.IsVisited());
    click(file);
    EXPECT_FALSE(file.IsVisited());
    const auto messages = modal->Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text,
              "Unable to open hyperlink:\n\nThere is no application associated\nwith the given "
              "filename extension.");
    EXPECT_EQ(messages[0].flags & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(messages[1].text, "Unable to open hyperlink:\n\nThe specified file was not found.");
    EXPECT_EQ(CLinkStatic::ErrorText(99), "Unknown Error (99) occurred.");
}

TEST_F(Controls, LinkInHelpModeOpensTheHelpTopic) {
    const std::string help = folders.Path("help/");
    QDir().mkpath(QString::fromStdString(help));
    QFile f(QString::fromStdString(help + "ktutilities.chm"));
    f.open(QIODevice::WriteOnly);
    f.close();
    platform::WriteCommonKeyValue("Help Path", help);
    QWidget parent;
    CLinkStatic link(&parent);
    link.setText("More about control");
    link.SetHelpContext(425);
    parent.show();
    bool opened = false;
    CLinkStatic::SetUrlOpener([&](const QUrl&) { return opened = true; });
    click(link);
    EXPECT_FALSE(opened);
    ASSERT_EQ(modal->Log().size(), 1u);
    EXPECT_EQ(modal->Log()[0].kind, "help");
    EXPECT_EQ(modal->Log()[0].id, 425u);
    EXPECT_TRUE(link.IsVisited());
}

TEST_F(Controls, SplashIsShownOnceAndOnlyWhenEnabled) {
    CSplashWnd::EnableSplashScreen(false);
    CSplashWnd::ShowSplashScreen();
    EXPECT_EQ(CSplashWnd::Current(), nullptr);

    CSplashWnd::EnableSplashScreen(true);
    CSplashWnd::ShowSplashScreen();
    CSplashWnd* first = CSplashWnd::Current();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(477, 290));
    test::SaveShot(*first, "splash");
    CSplashWnd::ShowSplashScreen();
    EXPECT_EQ(CSplashWnd::Current(), first);
    EXPECT_EQ(QApplication::topLevelWidgets().count(first), 1);

    CSplashWnd::HideSplashScreen();
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    CSplashWnd::ShowSplashScreen();
    EXPECT_NE(CSplashWnd::Current(), nullptr);
    CSplashWnd::HideSplashScreen();
    CSplashWnd::EnableSplashScreen(false);
}

TEST_F(Controls, AboutBoxTexts) {
    CAboutDlg dlg;
    dlg.InitDialog();
    dlg.show();
    test::SaveShot(dlg, "about");
    EXPECT_EQ(dlg.windowTitle(), "About KT Utilities");
    EXPECT_EQ(dlg.m_version1046->text(), "Version: 4.02.06");
    EXPECT_EQ(dlg.m_date1047->text(), "January 13, 2004");
    EXPECT_EQ(dlg.m_name1114->text(), "KT Utilities");
    EXPECT_EQ(dlg.m_link1168->text(), "Technical Support: +1 555 0100");
    EXPECT_EQ(dlg.m_link1168->Target(), "https://www.example.com/kt-utilities");
    EXPECT_EQ(dlg.m_link1167->text(), "www.example.com/kt-utilities");
    EXPECT_EQ(dlg.m_link1167->Target(), "https://www.example.com/kt-utilities");
}

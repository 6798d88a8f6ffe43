// The chain dialog base runs the exploration modally with its window: the
// window shows the chain's progress and closes itself when the chain ends.
#include <QApplication>
#include <QTimer>

#include "discovery/ExploreFixture.h"
#include "discovery/ExploreView.h"
#include "platform/Strings.h"

using namespace kt;
using namespace kt::test;

namespace {

TEST_F(ExploreTest, ModalRunShowsTheWindowAndEndsWithTheChain) {
    MakeFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    CExploreDlg dialog(kConnSerial, nullptr, 0);
    dialog.m_CommAddress = AddressRecord(255, 1, 0);
    dialog.m_nMode = kExploreConnect;
    dialog.m_nNodeNumber = 255;
    dialog.m_pDocument = doc.get();
    bool shown = false;
    // A look at the window while it runs, and a bound on the wait; both
    // timers go with the test.
    QTimer look, bound;
    bound.setSingleShot(true);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<CExploreView*>(w) && w->isVisible())
                shown = true;
    });
    QObject::connect(&bound, &QTimer::timeout, [&] { dialog.OnCancel(); });
    look.start(1);
    bound.start(20000);
    EXPECT_EQ(dialog.ExecModal(), IDOK);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(dialog.HasEnded());
    EXPECT_EQ(dialog.GetProgressText(), platform::LoadString(40121));
    EXPECT_EQ(Tree()->FindNodeItem(1)->m_bExplored, 1u);
}

}  // namespace

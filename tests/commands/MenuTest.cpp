// The main window's menus, toolbar and accelerators: every command where it
// belongs, with its text and its keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "frame/FrameFixture.h"
#include "frame/FrameIds.h"

using namespace kt;

namespace {

// Builds the main frame and compares its menu bar, menus, Connect submenu and toolbar with tables
// written out in the test. Lines turns a real menu into strings and Expected turns a table into
// strings of the same form, so a difference in order, id, text or keys appears as one differing
// line. The test then checks which actions carry a check mark and that the document knows its
// commands.
class Menus : public test::FrameTest {};

// An id of 0 has two meanings, told apart by the text: empty is a separator, anything else is the
// title of a submenu. The keys are appended as they stand, so they carry their own leading blank
// and brackets.
struct Item {
    UINT id;  // 0: a separator
    const char* text;
    const char* keys;
};

// The items of a menu in order, submenus by their title.
std::vector<std::string> Lines(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out.push_back("-");
            continue;
        }
        // A submenu is listed by title without its contents, which is why Connect is checked
        // separately. Other items give id and text, such as "32775 &New Custom View".
        std::string line = a->menu()
                               ? "> " + a->text().toStdString()
                               : std::to_string(a->data().toUInt()) + " " + a->text().toStdString();
        const QList<QKeySequence> keys = a->shortcuts();
        // Adds each shortcut in its order, as in "32810 &Adjust Columns [Ctrl++] [Ctrl+=]". The
        // portable form keeps the result the same on every platform and in every language.
        for (const QKeySequence& k : keys)
            line += " [" + k.toString(QKeySequence::PortableText).toStdString() + "]";
        out.push_back(line);
    }
    return out;
}

// Must stay in step with Lines: a change to the format in one needs the same change in the other,
// or each menu comparison fails.
std::vector<std::string> Expected(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& i : items) {
        if (i.id == 0 && std::string(i.text).empty()) {
            out.push_back("-");
            continue;
        }
        // The text is taken over exactly, so the blank at the end of "&Connect " is part of what
        // is compared.
        std::string line =
            i.id == 0 ? std::string("> ") + i.text : std::to_string(i.id) + " " + i.text;
        line += i.keys;
        out.push_back(line);
    }
    return out;
}

// Matches the whole title including its ampersand, and gives null when no menu has it.
QMenu* TopMenu(CMainFrame* frame, const QString& title) {
    for (QAction* a : frame->menuBar()->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}

}  // namespace

TEST_F(Menus, EveryCommandWithItsTextAndKeys) {
    MakeFrame();
    std::vector<std::string> titles;
    for (QAction* a : frame->menuBar()->actions())
        titles.push_back(a->text().toStdString());
    // Compared as a list, so the order of the menus counts as well as their titles.
    EXPECT_EQ(titles,
              (std::vector<std::string>{"&File", "&Edit", "E&xplore", "&Actions", "&Help"}));

    const std::vector<std::pair<QString, std::vector<Item>>> menus = {
        {"&File",
         {{32775, "&New Custom View", " [Ctrl+N]"},
          {32776, "&Open Custom View...", " [Ctrl+O]"},
          {32777, "&Save Custom View...", " [Ctrl+S]"},
          // Delete is the tree's own key: the item shows it without taking it.
          {32814, "&Delete Custom View", ""},
          {0, "", ""},
          {57607, "&Print...", " [Ctrl+P]"},
          {57609, "Print Pre&view", ""},
          {32818, "Print to a &File (*.txt) ...", ""},
          {57606, "P&rint Setup...", ""},
          {0, "", ""},
          {57665, "E&xit", ""}}},
        {"&Edit",
         {{57635, "Cu&t", " [Ctrl+X]"},
          {57634, "&Copy", " [Ctrl+C]"},
          {57637, "&Paste", " [Ctrl+V]"},
          {0, "", ""},
          {32800, "&Select All", " [Ctrl+A]"}}},
        {"E&xplore",
         {{0, "&Connect ", ""},
          {32784, "&Device Properties ...", ""},
          {0, "", ""},
          {32787, "C&onfigure Communication...", ""}}},
        {"&Actions",
         {{32774, "&Monitor", " [Ctrl+M]"},
          {32807, "&Go To...", " [Ctrl+G]"},
          {32810, "&Adjust Columns", " [Ctrl++] [Ctrl+=]"},
          {0, "", ""},
          {32806, "&Non-Volatile Memory ...", ""},
          {32813, "&Linking ...", ""},
          {32816, "&Compare ...", ""},
          {32855, "Control &Bar", ""},
          {0, "", ""},
          {32962, "&Download Saved File ...", " [Ctrl+D]"},
          {32964, "&Upload and Save ...", " [Ctrl+U]"},
          {32972, "&Error Check Download...", ""},
          {32973, "Upload/Do&wnload All...", ""},
          {0, "", ""},
          {32976, "Unloc&k...", ""}}},
        {"&Help",
         {{57670, "&Help Topics", ""}, {0, "", ""}, {57664, "&About KT Utilities...", ""}}},
    };
    for (const auto& [title, items] : menus) {
        SCOPED_TRACE(title.toStdString());
        QMenu* menu = TopMenu(frame, title);
        // Stops here on a missing menu, since Lines would dereference the null pointer.
        ASSERT_TRUE(menu);
        EXPECT_EQ(Lines(menu), Expected(items));
    }
    QMenu* connect = nullptr;
    // TopMenu is used without a check because the loop above has already found this menu. The
    // search keeps the last submenu it meets, and the table allows just one in Explore.
    for (QAction* a : TopMenu(frame, "E&xplore")->actions())
        if (a->menu())
            connect = a->menu();
    ASSERT_TRUE(connect);
    EXPECT_EQ(Lines(connect), Expected({{32803, "Seria&l Point-to-Point", " [Ctrl+L]"},
                                        {32961, "Serial to &Network...", ""},
                                        {32969, "&Ethernet...", " [Ctrl+E]"}}));

    // Monitor and Control Bar carry a check mark.
    EXPECT_TRUE(frame->Action(frame::ID_MONITOR)->isCheckable());
    EXPECT_TRUE(frame->Action(frame::ID_CONTROL_BAR)->isCheckable());

    // Every toolbar button is a menu command, except the Fast/Block forms of
    // the Download and Upload drop-downs.
    std::vector<UINT> buttons;
    // Separators become 0, so the expected list fixes the grouping of the buttons along with their
    // order.
    for (QAction* a : frame->GetToolBar()->actions())
        buttons.push_back(a->isSeparator() ? 0u : a->data().toUInt());
    EXPECT_EQ(buttons,
              (std::vector<UINT>{32775, 32776, 32777, 0, 57635, 57634, 57637, 57607, 0, 32803,
                                 32969, 0,     32784, 0, 32964, 32962, 0,     32855, 0, 57670}));
    // The two Fast/Block commands appear in none of the menu tables, so their texts are checked
    // here. They read the same and differ by id alone.
    EXPECT_EQ(frame->Action(frame::ID_DOWNLOAD_BLOCK)->text(), "Fast/Block...");
    EXPECT_EQ(frame->Action(frame::ID_UPLOAD_BLOCK)->text(), "Fast/Block...");

    // The document answers every command of its table; the lock command is
    // the node lock's.
    for (UINT id : {32774u, 32775u, 32776u, 32777u, 32814u, 32784u, 32806u, 32807u,
                    32810u, 32813u, 32816u, 32962u, 32963u, 32964u, 32965u, 32972u,
                    57634u, 57635u, 57637u, 32800u, 57670u, 32803u, 32961u, 32969u})
        EXPECT_TRUE(doc->HasCommand(id)) << id;
}

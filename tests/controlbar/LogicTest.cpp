// The rules of holding a drive under control: command arithmetic, command
// words, poll periods, the keep-alive, the button press rules and the icon
// names the bar accepts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "controlbar/ControlLogic.h"

using namespace kt::controlbar;

namespace {

// Feeds plain numbers and hand-built records to the control bar's logic and compares the results
// with fixed values, so neither a link nor a window takes part. On the way out, a button item
// changes a command word, and the link kind decides how that word and the reference are laid out.
// On the way back, the same link kind decides whether an answer's feedback is used. The keep-alive
// counter and the press tracker keep state between calls, so the order of calls in their tests
// matters. This helper fills just the bit fields that the command arithmetic reads.
CControlItem button(std::uint32_t state, std::uint32_t mask, std::uint32_t set, std::uint32_t alt,
                    std::uint32_t release) {
    CControlItem item;
    item.m_nStateMask = state;
    item.m_nCommandMask = mask;
    item.m_nSetBits = set;
    item.m_nAltSetBits = alt;
    item.m_nReleaseBits = release;
    return item;
}

}  // namespace

TEST(ControlLogic, ButtonCommandsReplaceOnlyTheMaskedBits) {
    struct Case {
        const char* what;
        std::uint16_t command, status;
        CControlItem item;
        std::uint16_t down, up;
    };
    // Down clears the masked bits and then ors in the set bits: 0x0012 without mask 0x0003 is
    // 0x0010, and with 0x0001 it becomes 0x0011. If the status has the state bit 0x0008, the
    // alternate bits 0x0002 go in instead, which gives 0x0012. Up uses the same mask with the
    // release bits and takes no status.
    const Case cases[] = {
        {"set bits into the mask", 0x0012, 0x0000, button(0x0008, 0x0003, 0x0001, 0x0002, 0x0000),
         0x0011, 0x0010},
        {"state test holds: alternate set bits", 0x0012, 0x0008,
         button(0x0008, 0x0003, 0x0001, 0x0002, 0x0000), 0x0012, 0x0010},
        {"release bits on the way up", 0xFF00, 0x0000, button(0, 0x00F0, 0x0010, 0, 0x0020), 0xFF10,
         0xFF20},
        {"bits outside the mask never change", 0xFFFF, 0xFFFF, button(0, 0x0001, 0, 0, 0), 0xFFFE,
         0xFFFE},
        {"upper word of an item is ignored", 0x0000, 0x0000,
         button(0, 0x0001, 0x00010001, 0, 0x00010000), 0x0001, 0x0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ButtonDownCommand(c.command, c.item, c.status), c.down) << c.what;
        EXPECT_EQ(ButtonUpCommand(c.command, c.item), c.up) << c.what;
    }
}

TEST(ControlLogic, CommandWordsByLinkKind) {
    using W = std::vector<std::uint16_t>;
    // Link kinds 0 and 1 carry the reference in two words, low word first, so 0x00012345 travels
    // as 0x2345 and then 0x0001.
    EXPECT_EQ(CommandWords(0, true, 0x0012, 0x00012345u), (W{0x0012, 0x2345, 0x0001}));
    EXPECT_EQ(CommandWords(1, true, 0x0012, 0x00012345u), (W{0x0012, 0x2345, 0x0001}));
    // With the flag false, link kind 0 still sends two reference words, but the 16-bit value sits
    // in the second one and the first is zero. Swapping them would change the value by a factor of
    // 65536.
    EXPECT_EQ(CommandWords(0, false, 0x0012, 0x1234u), (W{0x0012, 0x0000, 0x1234}));
    // The other link kinds tried here send one reference word, whatever the flag says.
    EXPECT_EQ(CommandWords(2, true, 0x0012, 0x1234u), (W{0x0012, 0x1234}));
    EXPECT_EQ(CommandWords(4, false, 0x0001, 0x7FFFu), (W{0x0001, 0x7FFF}));
    // Link kind 6 writes the reference with the command word like the others.
    EXPECT_EQ(CommandWords(6, false, 0x0002, 0x0400u), (W{0x0002, 0x0400}));
}

TEST(ControlLogic, StatusPollPeriodByBaudRate) {
    // The rate is matched as exact text: "38400 " with a trailing blank is not "38400" and gets
    // the same 1100 ms as an empty string.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"38400", 600}, {"19200", 900}, {"9600", 1100}, {"", 1100}, {"38400 ", 1100},
    };
    for (const auto& [baud, period] : cases)
        EXPECT_EQ(StatusPollPeriodMs(baud), period) << '"' << baud << '"';
}

TEST(ControlLogic, KeepAliveOnEveryEleventhTick) {
    CKeepAliveCounter counter;
    std::vector<int> due;
    // Three full rounds show that the counter starts again by itself after it reports: 11, then 11
    // more to 22, then 33.
    for (int tick = 1; tick <= 33; ++tick)
        if (counter.Tick())
            due.push_back(tick);
    EXPECT_EQ(due, (std::vector<int>{11, 22, 33}));
    for (int i = 0; i < 5; ++i)
        counter.Tick();
    // Five ticks are already counted here. Without the reset the next report would come on the
    // sixth tick of the loop below instead of after eleven more.
    counter.Reset();
    for (int i = 1; i < 11; ++i)
        EXPECT_FALSE(counter.Tick());
    EXPECT_TRUE(counter.Tick());
}

TEST(ControlLogic, PressRulesOfPushAndCheckButtons) {
    // One tracker serves the whole sequence, so each step depends on the button left held by the
    // one before. The arguments of a press are the button index, the button count, the style (0
    // push, 1 separator, 2 check) and whether the button is checked now.
    CButtonPressTracker t;
    // A push button writes on press and on release, once.
    EXPECT_EQ(t.Press(1, 3, 0, false), ButtonAction::kDown);
    EXPECT_EQ(t.Pressed(), 1);
    EXPECT_EQ(t.Release(), ButtonAction::kUp);
    EXPECT_EQ(t.Release(), ButtonAction::kNone);
    // A check button: press to check writes down, its release nothing; a
    // press while checked writes up.
    EXPECT_EQ(t.Press(2, 3, 2, false), ButtonAction::kDown);
    EXPECT_EQ(t.Release(), ButtonAction::kNone);
    // Unchecking is finished at the press itself, so no button stays held. That is why the index
    // is -1 straight away and the release that follows does nothing.
    EXPECT_EQ(t.Press(2, 3, 2, true), ButtonAction::kUp);
    EXPECT_EQ(t.Pressed(), -1);
    EXPECT_EQ(t.Release(), ButtonAction::kNone);
    // Outside the buttons, or a separator: nothing.
    EXPECT_EQ(t.Press(3, 3, 0, false), ButtonAction::kNone);
    EXPECT_EQ(t.Press(-1, 3, 0, false), ButtonAction::kNone);
    EXPECT_EQ(t.Press(0, 3, 1, false), ButtonAction::kNone);
    EXPECT_EQ(t.Release(), ButtonAction::kNone);
}

TEST(ControlLogic, FeaturesFollowTheItemsAfterTheButtons) {
    CControlItemList list(1, 1);
    // The list takes ownership of the new item, so the kind has to be set before the move.
    auto add = [&](std::uint16_t kind) {
        auto item = std::make_unique<CControlItem>();
        item->m_nKind = kind;
        list.Add(std::move(item));
    };
    add(kControlButton);
    add(kControlFeedback);
    add(kControlSlider);
    const ControlFeatures f = FeaturesOf(list);
    EXPECT_EQ(f.buttonCount, 1);
    EXPECT_FALSE(f.statusText);
    EXPECT_TRUE(f.feedback);
    EXPECT_TRUE(f.slider);
    EXPECT_FALSE(f.runStateIcon);
    EXPECT_TRUE(f.HasButtonBar());
    EXPECT_TRUE(IsScaledReference(0));
    EXPECT_TRUE(IsScaledReference(1));
    EXPECT_FALSE(IsScaledReference(2));
    EXPECT_FALSE(IsScaledReference(6));
}

TEST(ControlLogic, IconNamesStayInsideTheIconFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.path() + "/icons";
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    for (const QString& f :
         {folder + "/start.ico", folder + "/sub/jog.ico", root.path() + "/secret"}) {
        // Opening for writing creates the empty file, and the destructor closes it at the end of
        // each pass. The files must exist, or the names below would be refused as missing rather
        // than for where they lead.
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The link lies in the icon folder but its target does not, so comparing the text of the path
    // alone would accept it.
    ASSERT_TRUE(QFile::link(root.path() + "/secret", folder + "/escape.ico"));
    const std::string dir = folder.toStdString();
    // The temporary folder may itself be reached through a link, and the accepted paths come back
    // resolved, so the expected text must be resolved as well.
    const std::string canonical = QDir(folder).canonicalPath().toStdString();
    EXPECT_EQ(IconFilePath(dir, "start.ico"), canonical + "/start.ico");
    EXPECT_EQ(IconFilePath(dir + "/", "sub\\jog.ico"), canonical + "/sub/jog.ico");
    EXPECT_EQ(IconFilePath(dir, "sub/jog.ico"), canonical + "/sub/jog.ico");
    // An empty result means refusal. "sub/../start.ico" is refused even though it would end at an
    // existing icon inside the folder, and "sub" because it is a folder and not a file.
    const char* refused[] = {"",
                             "missing.ico",
                             "../secret",
                             "sub/../../secret",
                             "..\\secret",
                             "sub/../start.ico",
                             "/etc/passwd",
                             "\\etc\\passwd",
                             "C:\\icons\\start.ico",
                             "escape.ico",
                             "sub"};
    for (const char* name : refused)
        EXPECT_EQ(IconFilePath(dir, name), "") << name;
    EXPECT_EQ(IconFilePath("", "start.ico"), "");
}

TEST(ControlLogic, StatusAnswerGivesTheStatusWordAndTheFeedback) {
    std::uint8_t* record = kt::wire::AllocRecord(16, 4);
    kt::wire::PutU16(record + 4, 0x000B);
    // The 32-bit feedback covers two words: 0x1234 at offset 6 and 0x0002 at offset 8.
    kt::wire::PutU32(record + 6, 0x00021234);  // the words at 6 and 8
    const kt::wire::AnswerView answer(record);
    CParmRecord wide;
    wide.m_nFlags = kTypeInt32;
    CParmRecord narrow;
    narrow.m_nFlags = kTypeInt16;
    struct Case {
        std::uint8_t linkKind;
        const CParmRecord* feedback;
        bool hasFeedback;
        std::uint32_t raw;
    };
    // A 32-bit record takes both words, while a 16-bit one takes the word at offset 8, hence
    // 0x0002 and not 0x1234. Link kinds 2, 4 and 6 give no feedback even with a record, and a null
    // record gives none on link kind 0.
    const Case cases[] = {
        {0, &wide, true, 0x00021234}, {1, &narrow, true, 0x0002}, {3, &narrow, true, 0x0002},
        {2, &narrow, false, 0},       {4, &wide, false, 0},       {6, &narrow, false, 0},
        {0, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        const ControlStatus s = DecodeControlStatus(answer, c.linkKind, c.feedback);
        EXPECT_EQ(s.statusWord, 0x000B);
        EXPECT_EQ(s.hasFeedback, c.hasFeedback) << int(c.linkKind);
        EXPECT_EQ(s.feedbackRaw, c.raw) << int(c.linkKind);
    }
    // Bit 3 survives and the three bits below it are dropped: 0x000B is 8 + 2 + 1 and gives 8,
    // while 0x0007 gives 0.
    EXPECT_EQ(RunState(0x000B), 0x8u);
    EXPECT_EQ(RunState(0x0007), 0u);
    // The record is released after the last decoding of the answer. The loop uses EXPECT and not
    // ASSERT, so a failed comparison does not return early and skip this call.
    kt::wire::FreeRecord(record);

    CParmRecord fbk;
    // Two decimals turn the raw 1500 into 15.00. Units made of blanks add nothing, not even the
    // separating space.
    fbk.m_nFlags = (2u << parmflag::kDecimalsShift) | kTypeInt16;
    fbk.m_nValue = 1500;
    fbk.m_strUnits = "Hz  ";
    EXPECT_EQ(FeedbackText(fbk), "15.00 Hz");
    fbk.m_strUnits = "    ";
    EXPECT_EQ(FeedbackText(fbk), "15.00");
    EXPECT_EQ(TrimTrailingBlanks("Running   "), "Running");
    EXPECT_EQ(TrimTrailingBlanks("   "), "");
}

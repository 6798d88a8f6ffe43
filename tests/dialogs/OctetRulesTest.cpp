// The key rules of the octet edits: which keys an octet keeps, drops or hands
// to its field, and where the field moves.
#include <gtest/gtest.h>

#include "discovery/IPOctetRules.h"

using namespace kt::discovery;

// Checks the octet key rules as plain functions, without any widget. RouteOctetInput decides
// whether a key goes to the edit, to the field or to both, and whether the edit must then be
// checked for completion; OctetCompleted makes that check. MoveForOctetKey turns a key handed to
// the field into a new focus and caret. OctetByte and AddressOctet convert between octet text,
// bytes and the packed address.
TEST(OctetRules, RouteOfEachKey) {
    struct Case {
        OctetInput input;
        // Only the Char rows carry a character; the others pass 0 and depend on the input kind,
        // the caret and the length.
        char ch;
        int caret, length;
        bool addNode;
        OctetKey toField;
        bool toEdit, checkCompleted;
    };
    const Case cases[] = {
        // Characters: digits and control characters are the edit's, "." and
        // space go to the field, everything else is dropped.
        {OctetInput::Char, '7', 1, 1, false, OctetKey::None, true, true},
        {OctetInput::Char, '\b', 1, 1, false, OctetKey::None, true, true},
        {OctetInput::Char, '.', 1, 1, false, OctetKey::Dot, false, false},
        {OctetInput::Char, ' ', 0, 0, true, OctetKey::Space, false, false},
        {OctetInput::Char, 'a', 0, 0, false, OctetKey::None, false, false},
        {OctetInput::Char, '-', 0, 0, true, OctetKey::None, false, false},
        {OctetInput::Char, '?', 0, 0, true, OctetKey::None, false, false},
        // Keys that leave the text at its start or end go to the field, and
        // to the edit as well.
        {OctetInput::Backspace, 0, 0, 2, false, OctetKey::Backspace, true, false},
        {OctetInput::Backspace, 0, 1, 2, false, OctetKey::None, true, false},
        {OctetInput::Left, 0, 0, 2, false, OctetKey::Left, true, false},
        {OctetInput::Left, 0, 2, 2, false, OctetKey::None, true, false},
        {OctetInput::Up, 0, 0, 0, false, OctetKey::Up, true, false},
        {OctetInput::Right, 0, 2, 2, false, OctetKey::Right, true, false},
        {OctetInput::Right, 0, 0, 2, false, OctetKey::None, true, false},
        {OctetInput::Down, 0, 3, 3, false, OctetKey::Down, true, false},
        {OctetInput::Down, 0, 1, 3, false, OctetKey::None, true, false},
        // Delete at the end moves on in the Add Node dialog only.
        {OctetInput::Delete, 0, 2, 2, true, OctetKey::Delete, true, false},
        {OctetInput::Delete, 0, 2, 2, false, OctetKey::None, true, false},
        {OctetInput::Delete, 0, 1, 2, true, OctetKey::None, true, false},
        {OctetInput::Other, 0, 0, 0, true, OctetKey::None, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << int(c.input) << " ch " << int(c.ch)
                                        << " caret " << c.caret << "/" << c.length);
        const auto r = RouteOctetInput(c.input, c.ch, c.caret, c.length, c.addNode);
        EXPECT_EQ(r.toField, c.toField);
        EXPECT_EQ(r.toEdit, c.toEdit);
        EXPECT_EQ(r.checkCompleted, c.checkCompleted);
    }
    // Completed: the third character typed at index 2.
    EXPECT_TRUE(OctetCompleted(2, 3));
    // Three characters alone do not complete an octet. A digit put in at index 1 may make the text
    // three long, but the user is still editing in the middle, so the focus should not jump.
    EXPECT_FALSE(OctetCompleted(1, 3));
    EXPECT_FALSE(OctetCompleted(2, 2));
}

// Moves back put the caret at the end of the previous octet. Right enters the next one at its
// start, and the other forward keys select its whole text.
TEST(OctetRules, FieldMoves) {
    struct Case {
        OctetKey key;
        // The value matters for Completed: 255 at index 1 moves on to octet 2, while 256 stays at
        // 1 and asks for the text to be set to 255.
        int index, value;
        // The octet to focus, or -1 when the focus stays as it is.
        int focus;
        OctetCaret caret;
        bool set255;
    };
    const Case cases[] = {
        {OctetKey::Backspace, 1, 0, 0, OctetCaret::End, false},
        {OctetKey::Left, 3, 0, 2, OctetCaret::End, false},
        {OctetKey::Up, 2, 0, 1, OctetCaret::End, false},
        {OctetKey::Left, 0, 0, -1, OctetCaret::SelectAll, false},  // first octet: nothing
        {OctetKey::Right, 0, 0, 1, OctetCaret::Start, false},
        {OctetKey::Down, 1, 0, 2, OctetCaret::SelectAll, false},
        {OctetKey::Dot, 2, 0, 3, OctetCaret::SelectAll, false},
        {OctetKey::Space, 0, 0, 1, OctetCaret::SelectAll, false},
        {OctetKey::Delete, 0, 0, 1, OctetCaret::SelectAll, false},
        {OctetKey::Dot, 3, 0, -1, OctetCaret::SelectAll, false},  // last octet: nothing
        {OctetKey::Completed, 0, 192, 1, OctetCaret::SelectAll, false},
        {OctetKey::Completed, 1, 255, 2, OctetCaret::SelectAll, false},
        {OctetKey::Completed, 1, 256, 1, OctetCaret::End, true},
        {OctetKey::Completed, 3, 300, 3, OctetCaret::End, true},
        {OctetKey::Completed, 3, 100, -1, OctetCaret::SelectAll, false},
        {OctetKey::None, 1, 0, -1, OctetCaret::SelectAll, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " index " << c.index);
        // The 4 is the number of octets, which makes index 3 the last: Dot and a valid Completed
        // there give -1.
        const auto m = MoveForOctetKey(c.key, c.index, 4, c.value);
        EXPECT_EQ(m.focus, c.focus);
        // Without a move the caret has no meaning, so the SelectAll in the rows with -1 is not
        // compared.
        if (m.focus >= 0) {
            EXPECT_EQ(m.caret, c.caret);
        }
        EXPECT_EQ(m.set255, c.set255);
    }
}

// Empty text counts as 0, so a blank octet is valid. Text that is no number from 0 to 255 gives
// nullopt rather than a clipped value.
TEST(OctetRules, ByteOfText) {
    EXPECT_EQ(OctetByte(""), 0);
    EXPECT_EQ(OctetByte("0"), 0);
    EXPECT_EQ(OctetByte("007"), 7);
    EXPECT_EQ(OctetByte("255"), 255);
    EXPECT_EQ(OctetByte("256"), std::nullopt);
    EXPECT_EQ(OctetByte("999"), std::nullopt);
    EXPECT_EQ(OctetByte("1a"), std::nullopt);
    EXPECT_EQ(OctetByte("1234"), std::nullopt);
    // Octet 0 is the highest byte: 0xC0A8010A splits into C0, A8, 01 and 0A, so index 0 gives 192
    // and index 3 gives 10.
    EXPECT_EQ(AddressOctet(0xC0A8010Au, 0), 192);
    EXPECT_EQ(AddressOctet(0xC0A8010Au, 3), 10);
}

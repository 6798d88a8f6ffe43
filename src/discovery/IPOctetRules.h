// The key rules of the one-octet edits that make up an IPv4 address field,
// kept apart from the widgets: which keys an octet takes, which it drops and
// which it hands to its field, and where the field then moves the focus.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kt::discovery {

// A key pressed in an octet edit.
enum class OctetInput : std::uint8_t {
    Char,  // a typed character
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Other,  // any other key: the edit's own
};

// What an octet tells its field.
enum class OctetKey : std::uint8_t {
    None,
    Backspace,
    Left,
    Up,
    Right,
    Down,
    Delete,
    Space,
    Dot,
    Completed,  // a third digit was typed at the end of the octet
};

struct OctetKeyRoute {
    OctetKey toField = OctetKey::None;  // told to the field first
    bool toEdit = true;                 // then processed by the edit itself
    bool checkCompleted = false;        // after processing: see OctetCompleted
};

// The route of a key. `ch` is the typed character (Char only), `caret` the
// character index of the caret before the key and `length` the octet's text
// length. The Add Node dialog's octets also move on with Delete at the end.
OctetKeyRoute RouteOctetInput(OctetInput input, char ch, int caret, int length, bool addNodeOwner);

// True when a processed key completed the octet: its text has three
// characters now and the caret was at index 2 before the key.
bool OctetCompleted(int caretBefore, int lengthAfter);

enum class OctetCaret : std::uint8_t { End, Start, SelectAll };

struct OctetMove {
    int focus = -1;  // the octet to focus, -1: the focus stays where it is
    OctetCaret caret = OctetCaret::SelectAll;
    bool set255 = false;  // the octet's text becomes "255" first
};

// Where the field moves for a key of octet `index` of `count` octets; `value`
// is the octet's number (for Completed).
OctetMove MoveForOctetKey(OctetKey key, int index, int count, int value);

// The byte an octet's text stands for: empty is 0; anything but one to three
// digits, or a number above 255, is no byte.
std::optional<std::uint8_t> OctetByte(std::string_view text);

// The octet `index` (0 = first, most significant) of an address.
inline int AddressOctet(std::uint32_t address, int index) {
    return static_cast<int>((address >> (8 * (3 - index))) & 0xFFu);
}

}  // namespace kt::discovery

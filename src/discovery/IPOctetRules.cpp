#include "discovery/IPOctetRules.h"

namespace kt::discovery {
namespace {

bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

bool isControl(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
}

}  // namespace

OctetKeyRoute RouteOctetInput(OctetInput input, char ch, int caret, int length, bool addNodeOwner) {
    OctetKeyRoute route;
    switch (input) {
        case OctetInput::Char:
            if (ch == '.' || ch == ' ') {
                route.toField = ch == '.' ? OctetKey::Dot : OctetKey::Space;
                route.toEdit = false;
            } else if (isDigit(ch) || isControl(ch)) {
                route.checkCompleted = true;
            } else {
                route.toEdit = false;
            }
            break;
        case OctetInput::Backspace:
            if (caret == 0)
                route.toField = OctetKey::Backspace;
            break;
        case OctetInput::Left:
            if (caret == 0)
                route.toField = OctetKey::Left;
            break;
        case OctetInput::Up:
            if (caret == 0)
                route.toField = OctetKey::Up;
            break;
        case OctetInput::Right:
            if (caret == length)
                route.toField = OctetKey::Right;
            break;
        case OctetInput::Down:
            if (caret == length)
                route.toField = OctetKey::Down;
            break;
        case OctetInput::Delete:
            if (addNodeOwner && caret == length)
                route.toField = OctetKey::Delete;
            break;
        case OctetInput::Other:
            break;
    }
    return route;
}

bool OctetCompleted(int caretBefore, int lengthAfter) {
    return lengthAfter == 3 && caretBefore == 2;
}

OctetMove MoveForOctetKey(OctetKey key, int index, int count, int value) {
    OctetMove move;
    switch (key) {
        case OctetKey::Backspace:
        case OctetKey::Left:
        case OctetKey::Up:
            if (index > 0) {
                move.focus = index - 1;
                move.caret = OctetCaret::End;
            }
            break;
        case OctetKey::Completed:
            if (value > 255) {
                move.focus = index;
                move.caret = OctetCaret::End;
                move.set255 = true;
                break;
            }
            [[fallthrough]];
        case OctetKey::Space:
        case OctetKey::Right:
        case OctetKey::Down:
        case OctetKey::Dot:
        case OctetKey::Delete:
            if (index < count - 1) {
                move.focus = index + 1;
                move.caret = key == OctetKey::Right ? OctetCaret::Start : OctetCaret::SelectAll;
            }
            break;
        case OctetKey::None:
            break;
    }
    return move;
}

std::optional<std::uint8_t> OctetByte(std::string_view text) {
    if (text.size() > 3)
        return std::nullopt;
    int value = 0;
    for (char ch : text) {
        if (!isDigit(ch))
            return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    if (value > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

}  // namespace kt::discovery

// Named ids of the program's string table, generated from the string files
// themselves: each line KT_STRING(IDS_NAME, id, "text") of res/strings*.inc
// gives the constant kt::ids::IDS_NAME with that id, usable unqualified
// everywhere (like the dialog ids, the string ids are the program's resources,
// not one area's). The ids are fixed: a resource library replaces texts by
// number. A line without a name, KT_STRING(id, "text"), still gives its text
// but no constant.
#pragma once

#include <cstdint>

// Picks the three-argument (named) or the two-argument form of a KT_STRING
// line; a string literal is one token, so commas inside the text don't count.
#define KT_STRING_PICK(a, b, c, form, ...) form
#define KT_STRING_DISPATCH(named, plain, ...) \
    KT_STRING_PICK(__VA_ARGS__, named, plain, unused)(__VA_ARGS__)

namespace kt {
inline namespace ids {

#define KT_STRING_NAME_NAMED(name, id, text) inline constexpr std::uint32_t name = id;
#define KT_STRING_NAME_PLAIN(id, text)
#define KT_STRING(...) KT_STRING_DISPATCH(KT_STRING_NAME_NAMED, KT_STRING_NAME_PLAIN, __VA_ARGS__)
#include "res/strings.inc"
#undef KT_STRING
#undef KT_STRING_NAME_PLAIN
#undef KT_STRING_NAME_NAMED

}  // namespace ids
}  // namespace kt

using namespace kt::ids;

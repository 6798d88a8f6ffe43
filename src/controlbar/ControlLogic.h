// The rules of holding a drive under control that need no window: the logic
// command arithmetic of the toolbar buttons, the command words of a write,
// the poll periods, the keep-alive count, the press and release rules of the
// buttons, the features a product's bar shows and the icon file names the
// control configuration may give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/ControlItem.h"
#include "model/ParmRecord.h"
#include "wire/Record.h"

namespace kt::controlbar {

// The command word a button press writes: the bits of the command mask are
// replaced by the alternate set bits when the state test matches the status
// word, else by the set bits.
std::uint16_t ButtonDownCommand(std::uint16_t command, const CControlItem& item,
                                std::uint16_t statusWord);
// The command word a release (or unchecking a check button) writes.
std::uint16_t ButtonUpCommand(std::uint16_t command, const CControlItem& item);

// The logic command words of a write, command word first. Link kinds 0 and 1
// send three words, the reference split low word first when it is 32 bits
// wide (else {command, 0, low word}); every other link kind, the reference
// write of link kind 6 included, sends {command, reference}.
std::vector<std::uint16_t> CommandWords(std::uint8_t linkKind, bool reference32Bit,
                                        std::uint16_t command, std::uint32_t reference);

// The period of the status text and feedback poll by the profile's baud
// rate text: "38400" 600 ms, "19200" 900 ms, anything else 1100 ms.
std::uint32_t StatusPollPeriodMs(const std::string& baudRate);
// The logic status poll runs every second.
constexpr std::uint32_t kControlStatusPeriodMs = 1000;
// After the release of control the frame waits this long.
constexpr std::uint32_t kReleaseWaitMs = 500;

// Counts the status poll's ticks; the command words are written again on
// every eleventh so that the drive's communication timeout never stops it.
class CKeepAliveCounter {
  public:
    // One tick; true when the keep-alive write is due (the count restarts).
    bool Tick();
    void Reset() { m_nTicks = 0; }
    std::uint8_t Ticks() const { return m_nTicks; }

  private:
    std::uint8_t m_nTicks = 0;
};

// Which command write a mouse press or release of a toolbar button makes.
enum class ButtonAction { kNone, kDown, kUp };

// The press rules of the control toolbar: a push button writes on press and
// on release; a check button writes its set bits when it is checked and its
// release bits when it is unchecked; the release of a check button writes
// nothing. Indexes outside the buttons do nothing.
class CButtonPressTracker {
  public:
    ButtonAction Press(int index, int buttonCount, int style, bool checked);
    ButtonAction Release();
    int Pressed() const { return m_nPressed; }

  private:
    int m_nPressed = -1;
    int m_nPressedStyle = 0;
};

// What a product's bar shows, from its control items: the buttons first,
// then one item per feature.
struct ControlFeatures {
    int buttonCount = 0;
    bool statusText = false;
    bool feedback = false;
    bool slider = false;
    bool runStateIcon = false;
    bool HasButtonBar() const { return statusText || feedback || runStateIcon; }
};
ControlFeatures FeaturesOf(const CControlItemList& items);

// What a logic status answer tells: the status word, and on the link kinds
// whose status answer carries it, the raw feedback (32 bits wide when the
// feedback record is, else the word at offset 8).
struct ControlStatus {
    std::uint16_t statusWord = 0;
    bool hasFeedback = false;
    std::uint32_t feedbackRaw = 0;
};
ControlStatus DecodeControlStatus(const kt::wire::AnswerView& answer, std::uint8_t linkKind,
                                  const CParmRecord* feedback);
// The run state the icon shows: bit 3 of the status word.
constexpr std::uint32_t RunState(std::uint16_t statusWord) {
    return statusWord & 0x8u;
}
// The link kinds whose feedback is read as a parameter (the analog output's
// source) instead of arriving with the status.
bool FeedbackIsParameter(std::uint8_t linkKind);
// The feedback display text: the record's value text and its units, trailing
// blanks removed.
std::string FeedbackText(const CParmRecord& feedback);
// A status text as the drive gives it, trailing blanks removed.
std::string TrimTrailingBlanks(std::string text);

// The reference slider shows scaled display values on link kinds 0 and 1.
bool IsScaledReference(std::uint8_t linkKind);

// The full path of a button icon, or empty when the name must not be loaded:
// an empty name, an absolute path, a drive letter, a ".." component, or a
// file that does not lie inside the icon folder (after links are resolved).
// Both '/' and '\\' separate components in the names the files carry.
std::string IconFilePath(const std::string& folder, const std::string& name);

}  // namespace kt::controlbar

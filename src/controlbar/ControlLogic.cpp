/*
 * Holds the control bar's rules apart from its widgets: which command bits a button press sets,
 * how command and reference are laid out for a link, how an answer is read back, and where an icon
 * file may lie. Most of it is plain functions of their arguments; only the keep-alive counter and
 * the press tracker carry state between calls. The link kind decides the layout in both
 * directions, so changes to CommandWords and DecodeControlStatus should be weighed together.
 */
#include "controlbar/ControlLogic.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace kt::controlbar {

// Clears the item's command mask and then sets its bits, leaving the other command bits alone.
// Command 0x0013 with mask 0x0003 and set bits 0x0002 gives 0x0012. The alternative bits are taken
// when the status word has at least one bit of the state mask; a zero state mask therefore always
// selects m_nSetBits.
std::uint16_t ButtonDownCommand(std::uint16_t command, const CControlItem& item,
                                std::uint16_t statusWord) {
    const std::uint32_t bits =
        (item.m_nStateMask & statusWord) != 0 ? item.m_nAltSetBits : item.m_nSetBits;
    return static_cast<std::uint16_t>((command & ~item.m_nCommandMask) | bits);
}

std::uint16_t ButtonUpCommand(std::uint16_t command, const CControlItem& item) {
    return static_cast<std::uint16_t>((command & ~item.m_nCommandMask) | item.m_nReleaseBits);
}

// For reference 0x00012345, kinds 0 and 1 give {command, 0x2345, 0x0001} when it is 32-bit and
// {command, 0, 0x2345} when it is not. Other kinds give {command, 0x2345}, and the upper half is
// dropped.
std::vector<std::uint16_t> CommandWords(std::uint8_t linkKind, bool reference32Bit,
                                        std::uint16_t command, std::uint32_t reference) {
    const auto low = static_cast<std::uint16_t>(reference & 0xFFFFu);
    if (linkKind == 0 || linkKind == 1) {
        if (reference32Bit)
            return {command, low, static_cast<std::uint16_t>(reference >> 16)};
        return {command, 0, low};
    }
    return {command, low};
}

// Compares the text exactly; any other rate, an empty text included, gets the slowest period.
std::uint32_t StatusPollPeriodMs(const std::string& baudRate) {
    if (baudRate == "19200")
        return 900;
    if (baudRate == "38400")
        return 600;
    return 1100;
}

bool CKeepAliveCounter::Tick() {
    ++m_nTicks;
    // Counted from zero, ten calls give false and the eleventh gives true and starts again.
    if (m_nTicks > 10) {
        m_nTicks = 0;
        return true;
    }
    return false;
}

// Decides what a press sends and remembers it for Release. An index out of range or a separator
// (style 1) forgets the pending press. A checked latching button (style 2) is let go by the press
// itself.
ButtonAction CButtonPressTracker::Press(int index, int buttonCount, int style, bool checked) {
    if (index < 0 || index >= buttonCount || style == 1) {
        m_nPressed = -1;
        return ButtonAction::kNone;
    }
    if (style == 2 && checked) {
        m_nPressed = -1;
        return ButtonAction::kUp;
    }
    m_nPressed = index;
    m_nPressedStyle = style;
    return ButtonAction::kDown;
}

ButtonAction CButtonPressTracker::Release() {
    // A latching button stays down when the mouse is released; its next press lets it go. For the
    // others the index is cleared below, so a second Release does nothing.
    if (m_nPressed < 0 || m_nPressedStyle == 2)
        return ButtonAction::kNone;
    m_nPressed = -1;
    return ButtonAction::kUp;
}

ControlFeatures FeaturesOf(const CControlItemList& items) {
    ControlFeatures f;
    f.buttonCount = items.m_nButtonCount;
    // Starts after the buttons: the display items follow them in the same list.
    for (int i = items.m_nButtonCount; i < items.GetSize(); ++i) {
        switch (items.GetItemKind(i)) {
            case kControlStatusText:
                f.statusText = true;
                break;
            case kControlFeedback:
                f.feedback = true;
                break;
            case kControlSlider:
                f.slider = true;
                break;
            case kControlRunStateIcon:
                f.runStateIcon = true;
                break;
            default:
                break;
        }
    }
    return f;
}

bool FeedbackIsParameter(std::uint8_t linkKind) {
    return linkKind == 2 || linkKind == 4 || linkKind == 6;
}

ControlStatus DecodeControlStatus(const kt::wire::AnswerView& answer, std::uint8_t linkKind,
                                  const CParmRecord* feedback) {
    ControlStatus status;
    status.statusWord = answer.U16(4);
    if (feedback && !FeedbackIsParameter(linkKind)) {
        status.hasFeedback = true;
        // A 32-bit value starts at offset 6, a 16-bit one is read from offset 8, in line with the
        // {command, 0, low} layout of CommandWords.
        status.feedbackRaw = feedback->GetDataType() == kTypeInt32 ? answer.U32(6) : answer.U16(8);
    }
    return status;
}

std::string TrimTrailingBlanks(std::string text) {
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    // Text of blanks only has no last character to keep and becomes empty.
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string FeedbackText(const CParmRecord& feedback) {
    // With empty units the joining blank is left at the end, and the trim removes it: "12.5 "
    // becomes "12.5".
    return TrimTrailingBlanks(feedback.FormatValue(feedback.m_nValue) + " " + feedback.m_strUnits);
}

bool IsScaledReference(std::uint8_t linkKind) {
    return linkKind == 0 || linkKind == 1;
}

// Gives the full path of an existing file below the folder, else an empty string. The name is
// checked as text first and the resolved path afterwards, since a symbolic link can lead out of
// the folder without showing it in the name.
std::string IconFilePath(const std::string& folder, const std::string& name) {
    if (folder.empty() || name.empty())
        return {};
    QString relative = QString::fromStdString(name);
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The colon test catches names such as "C:run.ico", which have a drive letter but are not
    // absolute paths.
    if (relative.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(relative) ||
        (relative.size() >= 2 && relative.at(1) == QLatin1Char(':')))
        return {};
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    for (const QString& part : parts)
        if (part == QLatin1String(".."))
            return {};
    const QString base = QFileInfo(QString::fromStdString(folder)).canonicalFilePath();
    if (base.isEmpty())
        return {};
    const QFileInfo file(QDir(base).filePath(parts.join(QLatin1Char('/'))));
    const QString full = file.canonicalFilePath();
    // The added slash keeps a sibling folder out: with base "/data/icons", "/data/icons2/run.png"
    // shares the prefix but is refused.
    if (full.isEmpty() || !file.isFile() || !full.startsWith(base + QLatin1Char('/')))
        return {};
    return full.toStdString();
}

}  // namespace kt::controlbar

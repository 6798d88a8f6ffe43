/*
 * Reads ten words from a device one at a time and keeps them as display text. Begin sends the
 * first request; each answer fills its row and asks for the next word, wrapping round after the
 * last. The word number goes out as the user value and comes back in the answer, which is how an
 * answer finds its row. A failed read sends no further request, so it ends the cycle.
 */
#include "devicedlg/IOStatusChain.h"

#include "comm/CommDispatcher.h"
#include "platform/Strings.h"

namespace kt::devicedlg {

using kt::platform::LoadString;

namespace {

const char* const kOutputLabels[kIOWords] = {
    "Status Out",      "FeedBack Out",    "Datalink A1 Out", "Datalink A2 Out", "Datalink B1 Out",
    "Datalink B2 Out", "Datalink C1 Out", "Datalink C2 Out", "Datalink D1 Out", "Datalink D2 Out"};

}  // namespace

std::string FormatIOWord(std::uint16_t value) {
    std::string bits;
    for (int bit = 15; bit >= 0; --bit) {
        bits.push_back(((value >> bit) & 1) ? '1' : '0');
        if (bit % 4 == 0 && bit != 0)
            bits.push_back(' ');
    }
    return kt::platform::Format("%s\t%#x\t%d", bits.c_str(), value, value);
}

CIOStatusChain::CIOStatusChain(CDevice* device, bool input)
    : CDevicePageChain(device), m_bInput(input) {
    // Both directions start with the output labels; Begin replaces them when the chain reads
    // inputs.
    for (int i = 0; i < kIOWords; ++i) {
        m_labels[static_cast<std::size_t>(i)] = kOutputLabels[i];
        m_values[static_cast<std::size_t>(i)].assign(1, '-');
    }
    On(kTagIOWord, [this](std::uint16_t, const std::uint8_t* r) {
        const kt::wire::AnswerView v(r);
        const int word = static_cast<int>(v.User());
        // Output words are numbered 10 to 19 and input words 0 to 9, so output word 13 belongs in
        // row 3.
        const int row = m_bInput ? word : word - 10;
        if (row >= 0 && row < kIOWords)
            m_values[static_cast<std::size_t>(row)] = FormatIOWord(v.U16(4));
        ++m_nReads;
        Changed();
        const int first = m_bInput ? 0 : 10;
        // The last row, or a row outside the table, leads back to the first word: output word 19
        // is row 9, so word 10 follows.
        Read(row >= 0 && row < kIOWords - 1 ? word + 1 : first);
    });
    OnFailure(kTagIOWord, [this](std::uint16_t, const std::uint8_t*) {
        m_labels[0] = LoadString(kIdsNotSupportedLabel);
        // assign(1, c): GCC 12 warns falsely (-Wrestrict) on assigning a
        // one-character literal here.
        m_labels[1].assign(1, ' ');
        m_values[0] = LoadString(kIdsNotSupportedValue);
        m_values[1].assign(1, ' ');
        Changed();
    });
}

bool CIOStatusChain::Begin() {
    CDevice* d = GetDevice();
    if (!d || !d->m_pNode)
        return false;
    if (m_bInput) {
        for (int i = 0; i < kIOWords; ++i)
            m_labels[static_cast<std::size_t>(i)] =
                LoadString(kIdsInputLabel0 + static_cast<std::uint32_t>(i));
    }
    Changed();
    Read(m_bInput ? 0 : 10);
    return true;
}

void CIOStatusChain::Read(int word) {
    SendDevice(&CCommDispatcher::ReadAdapterIOStatusWord, static_cast<kt::wire::UserValue>(word),
               kTagIOWord, static_cast<std::uint8_t>(word));
}

}  // namespace kt::devicedlg

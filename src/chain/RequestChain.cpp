#include "chain/RequestChain.h"

#include "comm/AnswerRecord.h"

namespace kt::chain {

CRequestChain::CRequestChain(int cancelResult) : m_nCancelResult(cancelResult) {}

CRequestChain::~CRequestChain() {
    // Nothing of this window may be answered after it is gone.
    if (m_bStarted && !m_bEnded)
        g_CommDispatcher.CancelMessages(GetSafeHwnd());
}

void CRequestChain::Start() {
    if (m_bStarted)
        return;
    m_bStarted = true;
    OnStart();
}

void CRequestChain::Cancel() {
    if (m_bEnded)
        return;
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    End(m_nCancelResult);
}

int CRequestChain::RunHeadless(int timeoutMs) {
    Start();
    kt::platform::PumpUntil([this] { return m_bEnded; }, timeoutMs);
    if (!m_bEnded)
        Cancel();
    return m_nResult;
}

void CRequestChain::End(int result) {
    if (m_bEnded)
        return;
    m_bEnded = true;
    m_nResult = result;
    if (m_pListener)
        m_pListener->OnEnded(result);
}

void CRequestChain::Progress(const std::string& text) {
    m_strProgress = text;
    m_progressHistory.push_back(text);
    if (m_pListener)
        m_pListener->OnProgress(text);
}

void CRequestChain::On(std::uint16_t tag, Handler answer) {
    m_answers[tag] = std::move(answer);
}

void CRequestChain::OnFailure(std::uint16_t tag, Handler failure) {
    m_failures[tag] = std::move(failure);
}

void CRequestChain::On(std::initializer_list<std::uint16_t> tags, const Handler& answer) {
    for (std::uint16_t tag : tags)
        m_answers[tag] = answer;
}

void CRequestChain::OnFailure(std::initializer_list<std::uint16_t> tags, const Handler& failure) {
    for (std::uint16_t tag : tags)
        m_failures[tag] = failure;
}

void CRequestChain::OnOtherAnswer(std::uint16_t, const std::uint8_t*) {}

void CRequestChain::OnOtherFailure(std::uint16_t, const std::uint8_t*) {}

bool CRequestChain::Wants(UINT, std::uint16_t) const {
    return !m_bEnded;
}

LRESULT CRequestChain::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const kt::comm::AnswerRecord record = kt::comm::TakeAnswer(message, lParam);
    if (message != WM_COMM_ANSWER && message != WM_COMM_FAILURE)
        return 0;
    const auto tag = static_cast<std::uint16_t>(wParam);
    if (!Wants(message, tag))
        return 0;
    const bool failure = message == WM_COMM_FAILURE;
    Dispatch(failure ? m_failures : m_answers, tag, record.Get(), failure);
    return 0;
}

void CRequestChain::Dispatch(const std::unordered_map<std::uint16_t, Handler>& table,
                             std::uint16_t tag, const std::uint8_t* record, bool failure) {
    const auto entry = table.find(tag);
    if (entry != table.end()) {
        // A copy: the handler may replace its own entry.
        const Handler handler = entry->second;
        handler(tag, record);
    } else if (failure) {
        OnOtherFailure(tag, record);
    } else {
        OnOtherAnswer(tag, record);
    }
}

}  // namespace kt::chain

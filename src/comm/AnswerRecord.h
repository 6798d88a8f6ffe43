// The one owner of an answer or failure record (WM_USER+300/301). A window
// procedure takes the record into a handle at its top; the handle gives it
// back to the dispatcher when it goes out of scope, on every path. A record
// handed on to another handler travels by moving the handle.
#pragma once

#include <cstdint>
#include <utility>

#include "comm/CommDispatcher.h"
#include "platform/Types.h"
#include "wire/Record.h"

namespace kt::comm {

class AnswerRecord {
  public:
    AnswerRecord() = default;
    explicit AnswerRecord(std::uint8_t* record) : m_pRecord(record) {}
    explicit AnswerRecord(LPARAM lParam) : m_pRecord(kt::wire::FromLParam(lParam)) {}
    ~AnswerRecord() { Reset(); }
    AnswerRecord(AnswerRecord&& other) noexcept : m_pRecord(other.Release()) {}
    AnswerRecord& operator=(AnswerRecord&& other) noexcept {
        if (this != &other) {
            Reset();
            m_pRecord = other.Release();
        }
        return *this;
    }
    AnswerRecord(const AnswerRecord&) = delete;
    AnswerRecord& operator=(const AnswerRecord&) = delete;

    // The record (null when there is none); it stays owned by the handle.
    std::uint8_t* Get() const { return m_pRecord; }
    explicit operator bool() const { return m_pRecord != nullptr; }
    // Gives up ownership, for a record sent on as a message parameter.
    std::uint8_t* Release() { return std::exchange(m_pRecord, nullptr); }

  private:
    void Reset() {
        if (m_pRecord)
            g_CommDispatcher.DeleteResponse(std::exchange(m_pRecord, nullptr));
    }

    std::uint8_t* m_pRecord = nullptr;
};

// The record of an answer or failure message; an empty handle for any other
// message, whose parameter is no record.
inline AnswerRecord TakeAnswer(UINT message, LPARAM lParam) {
    if (message == WM_COMM_ANSWER || message == WM_COMM_FAILURE)
        return AnswerRecord(lParam);
    return AnswerRecord();
}

}  // namespace kt::comm

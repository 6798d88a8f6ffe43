// Answer and failure records as the libraries post them with WM_USER+300/301.
//
// A record is a zero-filled buffer: bytes 0-3 hold the low 32 bits of the
// requester's user value, the payload follows at offset 4. A failure record
// has the status bytes at 4-8 and the 24-byte error block at 132. In front of
// the buffer a hidden header keeps the record's size and the full-width user
// value, so that a requester's pointer is never truncated; every accessor is
// bounded by that size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Types.h"

namespace kt::wire {

using UserValue = std::uintptr_t;

constexpr std::size_t kErrorBlockOffset = 132;
constexpr std::size_t kErrorBlockSize = 24;
constexpr std::size_t kFailureRecordSize = kErrorBlockOffset + kErrorBlockSize;  // 156
// Answer records are at least this long, so that a reader of a fixed offset
// never runs off a short payload.
constexpr std::size_t kMinRecordSize = 256;

// Allocates a zeroed record with room for payloadSize bytes after the user
// value, and writes the user value. Never returns null.
std::uint8_t* AllocRecord(std::size_t payloadSize, UserValue user);
// Gives a record back. Null is ignored; a pointer that is not a live record
// aborts (a double give-back is a program fault that must not go unnoticed).
void FreeRecord(std::uint8_t* record);
bool IsLiveRecord(const std::uint8_t* record);
std::size_t RecordSize(const std::uint8_t* record);
UserValue RecordUserValue(const std::uint8_t* record);
// Sets the full-width user value of a live record and its low 32 bits at
// offset 0 (for a record the program fills itself).
void SetRecordUserValue(std::uint8_t* record, UserValue user);
// Number of records allocated and not yet given back (for leak checks).
long LiveRecordCount();

inline LPARAM ToLParam(std::uint8_t* record) {
    return reinterpret_cast<LPARAM>(record);
}
inline std::uint8_t* FromLParam(LPARAM lp) {
    return reinterpret_cast<std::uint8_t*>(lp);
}

// Little-endian helpers.
inline std::uint16_t GetU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The 24-byte error block of a failure record.
struct ErrorBlock {
    std::uint8_t bytes[kErrorBlockSize] = {};

    static ErrorBlock FromRecord(const std::uint8_t* record);
    void WriteTo(std::uint8_t* record) const;

    std::uint16_t ClassOrFile() const { return GetU16(bytes + 2); }
    std::uint16_t InstanceOrElement() const { return GetU16(bytes + 4); }
    std::uint16_t Attribute() const { return GetU16(bytes + 6); }
    std::uint16_t Node() const { return GetU16(bytes + 8); }
    std::uint16_t Port() const { return GetU16(bytes + 10); }
    bool IsFileElement() const { return bytes[12] == 1; }
    std::uint32_t Address() const { return GetU32(bytes + 16); }
    std::uint8_t AddressKind() const { return bytes[20]; }
    std::uint8_t ErrorClass() const { return bytes[21]; }
    std::uint16_t ErrorCode() const { return GetU16(bytes + 22); }

    void SetClassOrFile(std::uint16_t v) { PutU16(bytes + 2, v); }
    void SetInstanceOrElement(std::uint16_t v) { PutU16(bytes + 4, v); }
    void SetAttribute(std::uint16_t v) { PutU16(bytes + 6, v); }
    void SetNode(std::uint16_t v) { PutU16(bytes + 8, v); }
    void SetPort(std::uint16_t v) { PutU16(bytes + 10, v); }
    void SetFileElement(bool on) { bytes[12] = on ? 1 : 0; }
    void SetAddress(std::uint32_t v) { PutU32(bytes + 16, v); }
    void SetAddressKind(std::uint8_t v) { bytes[20] = v; }
    void SetErrorClass(std::uint8_t v) { bytes[21] = v; }
    void SetErrorCode(std::uint16_t v) { PutU16(bytes + 22, v); }
};

// Error classes of the block.
enum ErrorClassCode : std::uint8_t {
    kErrSts = 0,
    kErrExtSts = 1,
    kErrTamlink = 2,
    kErrObject = 3,
    kErrCip = 4,
    kErrEnet = 5,
};
// The Ethernet library's own error codes (class 5).
constexpr std::uint16_t kEnetSendError = 192;
constexpr std::uint16_t kEnetReceiveError = 193;
constexpr std::uint16_t kEnetReplyError = 194;

// Read-only view of an answer record.
class AnswerView {
  public:
    explicit AnswerView(const std::uint8_t* record)
        : m_rec(record), m_size(record ? RecordSize(record) : 0) {}
    std::uint32_t User32() const { return m_size >= 4 ? GetU32(m_rec) : 0; }
    UserValue User() const { return RecordUserValue(m_rec); }
    std::uint8_t U8(std::size_t off) const { return off < m_size ? m_rec[off] : 0; }
    std::uint16_t U16(std::size_t off) const { return off + 2 <= m_size ? GetU16(m_rec + off) : 0; }
    std::uint32_t U32(std::size_t off) const { return off + 4 <= m_size ? GetU32(m_rec + off) : 0; }
    // A zero-terminated text at off, never read past the record.
    std::string Text(std::size_t off, std::size_t maxLen = SIZE_MAX) const;
    const std::uint8_t* Data() const { return m_rec; }
    std::size_t Size() const { return m_size; }

  private:
    const std::uint8_t* m_rec;
    std::size_t m_size;
};

// Read-only view of a failure record.
class FailureView {
  public:
    explicit FailureView(const std::uint8_t* record) : m_view(record) {}
    std::uint32_t User32() const { return m_view.User32(); }
    UserValue User() const { return m_view.User(); }
    std::uint8_t Sts() const { return m_view.U8(4); }
    std::uint8_t ExtSts() const { return m_view.U8(5); }
    std::uint8_t TamlinkError() const { return m_view.U8(6); }
    std::uint8_t ObjectError() const { return m_view.U8(8); }
    ErrorBlock Block() const { return ErrorBlock::FromRecord(m_view.Data()); }

  private:
    AnswerView m_view;
};

}  // namespace kt::wire

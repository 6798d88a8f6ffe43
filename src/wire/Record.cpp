#include "wire/Record.h"
#include "wire/Request.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace kt::wire {
namespace {

constexpr std::uint64_t kLiveMagic = 0x4B54524543304C56ULL;  // record alive
constexpr std::uint64_t kDeadMagic = 0x4B54524543304445ULL;  // given back

struct alignas(16) Header {
    std::uint64_t magic;
    std::size_t size;
    UserValue user;
    std::uint64_t pad;
};

std::atomic<long> g_live{0};

Header* headerOf(const std::uint8_t* record) {
    return reinterpret_cast<Header*>(const_cast<std::uint8_t*>(record) - sizeof(Header));
}

}  // namespace

std::uint8_t* AllocRecord(std::size_t payloadSize, UserValue user) {
    const std::size_t size = std::max(kMinRecordSize, payloadSize + 4 + 1);
    auto* raw = static_cast<std::uint8_t*>(::operator new(sizeof(Header) + size));
    auto* h = reinterpret_cast<Header*>(raw);
    h->magic = kLiveMagic;
    h->size = size;
    h->user = user;
    h->pad = 0;
    std::uint8_t* rec = raw + sizeof(Header);
    std::fill(rec, rec + size, 0);
    PutU32(rec, static_cast<std::uint32_t>(user));
    ++g_live;
    return rec;
}

void FreeRecord(std::uint8_t* record) {
    if (!record)
        return;
    Header* h = headerOf(record);
    if (h->magic != kLiveMagic) {
        std::fprintf(stderr, "record %p given back twice or never allocated\n",
                     static_cast<void*>(record));
        std::abort();
    }
    h->magic = kDeadMagic;
    --g_live;
    ::operator delete(reinterpret_cast<std::uint8_t*>(h));
}

bool IsLiveRecord(const std::uint8_t* record) {
    return record && headerOf(record)->magic == kLiveMagic;
}

std::size_t RecordSize(const std::uint8_t* record) {
    return IsLiveRecord(record) ? headerOf(record)->size : 0;
}

UserValue RecordUserValue(const std::uint8_t* record) {
    return IsLiveRecord(record) ? headerOf(record)->user : 0;
}

void SetRecordUserValue(std::uint8_t* record, UserValue user) {
    if (!IsLiveRecord(record))
        return;
    headerOf(record)->user = user;
    PutU32(record, static_cast<std::uint32_t>(user));
}

long LiveRecordCount() {
    return g_live.load();
}

ErrorBlock ErrorBlock::FromRecord(const std::uint8_t* record) {
    ErrorBlock b;
    if (RecordSize(record) >= kFailureRecordSize) {
        std::copy(record + kErrorBlockOffset, record + kFailureRecordSize, b.bytes);
    }
    return b;
}

void ErrorBlock::WriteTo(std::uint8_t* record) const {
    if (RecordSize(record) >= kFailureRecordSize) {
        std::copy(bytes, bytes + kErrorBlockSize, record + kErrorBlockOffset);
    }
}

std::string AnswerView::Text(std::size_t off, std::size_t maxLen) const {
    std::string out;
    for (std::size_t i = off; i < m_size && out.size() < maxLen; ++i) {
        if (m_rec[i] == 0)
            break;
        out.push_back(static_cast<char>(m_rec[i]));
    }
    return out;
}

const char* FaultName(Fault f) {
    switch (f) {
        case Fault::None:
            return "none";
        case Fault::Timeout:
            return "time-out";
        case Fault::SendFailed:
            return "send failed";
        case Fault::ReceiveFailed:
            return "receive failed";
        case Fault::BadReply:
            return "bad reply";
        case Fault::NoNode:
            return "no node";
        case Fault::Cancelled:
            return "cancelled";
    }
    return "?";
}

}  // namespace kt::wire

#include "wire/Record.h"
#include "wire/Request.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

namespace kt::wire {
namespace {

struct alignas(16) Header {
    std::size_t size;
    UserValue user;
};

std::atomic<long> g_live{0};

// The records handed out and not yet given back. A pointer is looked up here
// before anything in front of it is read, so a foreign or stale pointer is
// never dereferenced.
struct LiveSet {
    std::mutex mutex;
    std::unordered_set<const std::uint8_t*> records;
};

LiveSet& liveSet() {
    static LiveSet* set = new LiveSet;  // outlives every static that holds a record
    return *set;
}

bool isLive(const std::uint8_t* record) {
    LiveSet& set = liveSet();
    std::lock_guard lock(set.mutex);
    return set.records.count(record) != 0;
}

Header* headerOf(const std::uint8_t* record) {
    return reinterpret_cast<Header*>(const_cast<std::uint8_t*>(record) - sizeof(Header));
}

}  // namespace

std::uint8_t* AllocRecord(std::size_t payloadSize, UserValue user) {
    const std::size_t size = std::max(kMinRecordSize, payloadSize + 4 + 1);
    auto* raw = static_cast<std::uint8_t*>(::operator new(sizeof(Header) + size));
    auto* h = reinterpret_cast<Header*>(raw);
    h->size = size;
    h->user = user;
    std::uint8_t* rec = raw + sizeof(Header);
    std::fill(rec, rec + size, 0);
    PutU32(rec, static_cast<std::uint32_t>(user));
    {
        LiveSet& set = liveSet();
        std::lock_guard lock(set.mutex);
        set.records.insert(rec);
    }
    ++g_live;
    return rec;
}

void FreeRecord(std::uint8_t* record) {
    if (!record)
        return;
    bool known;
    {
        LiveSet& set = liveSet();
        std::lock_guard lock(set.mutex);
        known = set.records.erase(record) != 0;
    }
    if (!known) {
        std::fprintf(stderr, "record %p given back twice or never allocated\n",
                     static_cast<void*>(record));
        std::abort();
    }
    --g_live;
    ::operator delete(reinterpret_cast<std::uint8_t*>(headerOf(record)));
}

bool IsLiveRecord(const std::uint8_t* record) {
    return record && isLive(record);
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

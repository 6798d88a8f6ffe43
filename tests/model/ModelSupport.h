// Helpers of the model tests: fixture files, answer records built from bytes,
// and a transport that records every request the serial library sends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Window.h"
#include "vexlink/Vexlink.h"
#include "wire/Engine.h"
#include "wire/Mapping.h"
#include "wire/Record.h"

namespace kt::test {

inline std::string ModelDataPath(const std::string& name) {
    return std::string(KT_TEST_DATA_DIR) + "/model/" + name;
}

inline std::vector<std::uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in(ModelDataPath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An answer record holding exactly these bytes (the first four are the
// user value, as the library writes them), given back when it goes out of scope.
struct RecordDeleter {
    void operator()(std::uint8_t* r) const { wire::FreeRecord(r); }
};
using RecordPtr = std::unique_ptr<std::uint8_t, RecordDeleter>;

inline RecordPtr MakeAnswer(const std::vector<std::uint8_t>& bytes) {
    const std::size_t payload = bytes.size() > 4 ? bytes.size() - 4 : 0;
    std::uint32_t user = bytes.size() >= 4 ? wire::GetU32(bytes.data()) : 0;
    RecordPtr r(wire::AllocRecord(payload, user));
    std::copy(bytes.begin(), bytes.end(), r.get());
    return r;
}

// An answer whose payload (from offset 4) is these bytes.
inline RecordPtr MakePayloadAnswer(const std::vector<std::uint8_t>& payload,
                                   wire::UserValue user = 0) {
    RecordPtr r(wire::AllocRecord(payload.size(), user));
    std::copy(payload.begin(), payload.end(), r.get() + 4);
    return r;
}

inline RecordPtr U16Answer(std::uint16_t v) {
    return MakePayloadAnswer({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
}
inline RecordPtr U32Answer(std::uint32_t v) {
    std::vector<std::uint8_t> p(4);
    wire::PutU32(p.data(), v);
    return MakePayloadAnswer(p);
}
inline RecordPtr TextAnswer(const std::string& text) {
    std::vector<std::uint8_t> p(text.begin(), text.end());
    p.push_back(0);
    return MakePayloadAnswer(p);
}

// One request as the serial library handed it to its transport.
struct SentRequest {
    wire::Target target;
    wire::Request request;
    wire::Op op = wire::Op::None;
    wire::Args args;
};

// Records the serial library's requests and answers each with an empty
// success reply. Install with Open(); Close() ends the library.
class RecordingLink {
  public:
    void Open() {
        auto s = m_shared;
        vexlink::SetTransportFactory(
            [s](const std::string&, std::uint32_t) { return std::make_unique<Transport>(s); });
        ASSERT_EQ(vexlink::InitCommM("COM1:", 19200), 1);
    }
    void Close() {
        vexlink::CloseComm();
        vexlink::SetTransportFactory({});
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    }
    // Waits until `count` requests have been seen (bounded).
    bool WaitFor(std::size_t count) {
        return platform::PumpUntil([&] { return Count() >= count; }, 3000);
    }
    std::size_t Count() {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->seen.size();
    }
    std::vector<SentRequest> Seen() {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->seen;
    }
    void Clear() {
        std::lock_guard lock(m_shared->mutex);
        m_shared->seen.clear();
    }

  private:
    struct Shared {
        std::mutex mutex;
        std::vector<SentRequest> seen;
    };
    class Transport : public wire::Transport {
      public:
        explicit Transport(std::shared_ptr<Shared> s) : m_s(std::move(s)) {}
        bool Open(asio::io_context&, std::string&) override { return true; }
        void Execute(const wire::Target& target, const wire::Request& request, Done done) override {
            SentRequest sent{target, request, wire::Op::None, {}};
            if (auto d = wire::Decode(request)) {
                sent.op = d->op;
                sent.args = d->args;
            }
            {
                std::lock_guard lock(m_s->mutex);
                m_s->seen.push_back(sent);
            }
            done(wire::Outcome{});
        }
        void Close() override {}

      private:
        std::shared_ptr<Shared> m_s;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace kt::test

// Helpers of the model tests: fixture files, answer records built from bytes,
// and the serial library over the recording transport.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/Window.h"
#include "support/RecordingTransport.h"
#include "vexlink/Vexlink.h"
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
using SentRequest = Carried;

// Records the serial library's requests and answers each with an empty
// success reply. Install with Open(); Close() ends the library.
class RecordingLink {
  public:
    void Open() {
        auto log = m_log;
        vexlink::SetTransportFactory([log](const std::string&, std::uint32_t) {
            return std::make_unique<RecordingTransport>(log);
        });
        ASSERT_EQ(vexlink::InitCommM("COM1:", 19200), 1);
    }
    void Close() {
        vexlink::CloseComm();
        vexlink::SetTransportFactory({});
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    }
    // Waits until `count` requests have been seen (bounded).
    bool WaitFor(std::size_t count) { return m_log->WaitFor(count, 3000); }
    std::size_t Count() { return m_log->Count(); }
    std::vector<SentRequest> Seen() { return m_log->Seen(); }
    void Clear() { m_log->Clear(); }

  private:
    std::shared_ptr<WireLog> m_log = std::make_shared<WireLog>();
};

}  // namespace kt::test

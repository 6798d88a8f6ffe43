// The data model's costs: the value text of each data type, filling a
// device's records from 10,000 descriptor answers in each layout, and the
// memory a device with 10,000 records holds.
//
//   bench_model [--benchmark_...]
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "model/ProductDevice.h"
#include "wire/Record.h"

// Live heap bytes of the process, for the memory figure.
namespace {
std::atomic<long long> g_heapBytes{0};
}

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    g_heapBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (!p)
        return;
    g_heapBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

constexpr int kRecords = 10000;

struct TypeCase {
    const char* name;
    std::uint32_t flags;
    std::int64_t maximum;
    std::int64_t value;
};

const TypeCase kTypes[] = {
    {"binary16", 0x01, 0xFFFF, 0x5A5A},
    {"enum", 0x83, 3, 2},
    {"ascii", 0x05, 0, 'K'},
    {"revision", 0x07, 0, 0x0502},
    {"binary32", 0x10007, 0xFFFFFFFF, 0x12345678},
    {"real", 0x4006, 0, std::bit_cast<std::uint32_t>(1234.567f)},
    {"fixed", 0x200C, 0, -123456},
};

void BM_FormatValue(benchmark::State& state) {
    const TypeCase& c = kTypes[state.range(0)];
    CParmRecord r;
    r.m_nFlags = c.flags;
    r.m_nMaximum = c.maximum;
    r.m_nDivisor = 10;
    r.m_Texts = {"Stop", "Run", "Jog", "Fault"};
    state.SetLabel(c.name);
    for (auto _ : state)
        benchmark::DoNotOptimize(r.FormatValue(c.value));
}
BENCHMARK(BM_FormatValue)->DenseRange(0, sizeof kTypes / sizeof kTypes[0] - 1);

// 10,000 answers as the library would post them, one per parameter.
std::vector<std::uint8_t*> makeAnswers(bool layout32) {
    std::vector<std::uint8_t*> answers;
    for (int i = 0; i < kRecords; ++i) {
        std::uint8_t* a = kt::wire::AllocRecord(layout32 ? 56 : 42, static_cast<std::uint32_t>(i));
        char name[17];
        std::snprintf(name, sizeof name, "Parameter %6d", i + 1);
        if (layout32) {
            kt::wire::PutU32(a + 4, (i % 5 == 0) ? 0x0183u : 0x2104u);
            kt::wire::PutU32(a + 8, static_cast<std::uint32_t>(i));
            kt::wire::PutU32(a + 16, (i % 5 == 0) ? 7u : 100000u);
            std::memcpy(a + 28, "Hz  ", 4);
            kt::wire::PutU16(a + 32, 1);
            kt::wire::PutU16(a + 34, 1);
            kt::wire::PutU16(a + 36, 1);
            std::memcpy(a + 44, name, 16);
        } else {
            kt::wire::PutU16(a + 4, 1);
            kt::wire::PutU16(a + 8, (i % 5 == 0) ? 0x0183 : 0x2103);
            kt::wire::PutU16(a + 10, 1);
            kt::wire::PutU16(a + 14, static_cast<std::uint16_t>(i));
            kt::wire::PutU16(a + 16, (i % 5 == 0) ? 7 : 60000);
            kt::wire::PutU16(a + 20, 1);
            std::memcpy(a + 24, name, 16);
            std::memcpy(a + 41, "Volt", 4);
        }
        answers.push_back(a);
    }
    return answers;
}

void BM_LoadDescriptors(benchmark::State& state) {
    const bool layout32 = state.range(0) == 32;
    const auto answers = makeAnswers(layout32);
    for (auto _ : state) {
        CProductDevice d;
        d.m_nLinkKind = layout32 ? 0 : 2;
        d.m_Parms.CreateRecords(kRecords, kRecordProduct);
        d.InitDisplayOrder(kRecords);
        for (int i = 0; i < kRecords; ++i)
            benchmark::DoNotOptimize(d.SetParmFull(static_cast<std::uint16_t>(i + 1), answers[i]));
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetLabel(layout32 ? "32-bit layout, with device creation"
                            : "16-bit layout, with device creation");
    for (auto* a : answers)
        kt::wire::FreeRecord(a);
}
BENCHMARK(BM_LoadDescriptors)->Arg(32)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_DeviceMemory(benchmark::State& state) {
    const auto answers = makeAnswers(true);
    for (auto _ : state) {
        const long long before = g_heapBytes.load();
        auto* d = new CProductDevice;
        d->m_nLinkKind = 0;
        d->m_Parms.CreateRecords(kRecords, kRecordProduct);
        d->InitDisplayOrder(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            CParmRecord* r = d->SetParmFull(static_cast<std::uint16_t>(i + 1), answers[i]);
            if (r->IsEnum())
                for (std::uint16_t t = 0; t < r->GetTextCount(); ++t)
                    r->SetEnumText(t, "Text " + std::to_string(t));
        }
        const long long bytes = g_heapBytes.load() - before;
        state.counters["bytes"] = static_cast<double>(bytes);
        state.counters["bytes_per_record"] = static_cast<double>(bytes) / kRecords;
        delete d;
    }
    state.SetLabel("10,000 records, every fifth an enumeration of 8 texts");
    for (auto* a : answers)
        kt::wire::FreeRecord(a);
}
BENCHMARK(BM_DeviceMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

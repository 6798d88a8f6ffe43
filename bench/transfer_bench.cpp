// Downloads to the simulated standard drive with the transfer chain, run with
// the event loop alone (the identity checks and every write):
//  - a 1,000-parameter text file over loopback Ethernet: wall time per
//    download (aim: under 0.5 s);
//  - the same over DF1 on a pseudo-terminal whose far end paces every byte
//    at 38400 baud: the wall time against the byte-time floor of the bytes
//    the download put on the line, 10 bits per byte (aim: 1.2 or less);
//  - a 20-block block download of the drive's own instance, on both links.
//
//   bench_transfer [--benchmark_...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "BenchSupport.h"
#include "discovery/ExploreDlg.h"
#include "frame/DrvTreeView.h"
#include "model/ProductDevice.h"
#include "parmdlg/RefreshDlg.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "sim/Node.h"
#include "transfer/ConfigSetFile.h"
#include "transfer/TransferChain.h"

using namespace kt;

namespace {

constexpr std::uint32_t kLineBaud = 38400;
constexpr int kChainBoundMs = 600000;
constexpr int kFileParameters = 1000;
constexpr int kBlocks = 20;

class HeadlessModal : public platform::ModalService {
  public:
    int MessageBox(const platform::MessageBoxRequest& r) override {
        return platform::DefaultResult(r.flags);
    }
    std::string FileDialog(const platform::FileDialogRequest&) override { return {}; }
    std::string BrowseFolder(const std::string&, const std::string&) override { return {}; }
    bool ShowHelp(const platform::HelpRequest&) override { return true; }
    int RunModal(platform::ModalDialog& d) override {
        if (auto* e = dynamic_cast<CExploreDlg*>(&d))
            return e->RunHeadless(kChainBoundMs);
        if (auto* r = dynamic_cast<CParmRefreshDlg*>(&d))
            return r->RunHeadless(kChainBoundMs);
        return IDCANCEL;
    }
};

// The standard drive with its product's parameters replaced by 1,000
// writable words.
std::shared_ptr<sim::Node> thousandParameterNode() {
    std::ifstream in(sim::StandardDevicePath());
    nlohmann::json d = nlohmann::json::parse(in);
    nlohmann::json& product = d["devices"][0];
    nlohmann::json parms = nlohmann::json::array();
    for (int i = 1; i <= kFileParameters; ++i)
        parms.push_back({{"name", "Setting " + std::to_string(i)},
                         {"type", "u16"},
                         {"max", 60000},
                         {"writable", true}});
    product["parameters"] = parms;
    product.erase("control");
    product.erase("files");
    std::string why;
    std::unique_ptr<sim::Node> node = sim::Node::LoadJson(d.dump(), &why);
    if (!node) {
        std::fprintf(stderr, "the node did not load: %s\n", why.c_str());
        std::exit(1);
    }
    return std::shared_ptr<sim::Node>(std::move(node));
}

// The text file: the drive's identity and one line per parameter.
std::string thousandLineFile(int round) {
    std::string text =
        "[Product]\t40205\t10:11:12\t01/02/26\r\nNode = 1\r\nPortNum = 0\r\nSeriesNum = 2\r\n"
        "BrandCode = 1\r\nFamilyCode = 23\r\nConfigCode = 2\r\nProdRev = 4.001\r\n"
        "CustCode = 17\r\nCustRev = 105\r\n";
    for (int i = 1; i <= kFileParameters; ++i)
        text += std::to_string(i) + "\t2\t" + std::to_string((i + round) % 60000) + "\r\n";
    return text;
}

// The drive explored into a main window; its product.
CProductDevice* explore(bench::MainWindow& window, std::uint8_t connectionKind,
                        const AddressRecord& address, std::uint8_t node) {
    if (!window.Explore(connectionKind, address, node))
        return nullptr;
    return window.doc->GetProductDevice(connectionKind == kConnSerial ? 1 : node);
}

// One text download; true when it ended with IDOK.
bool downloadText(CProductDevice* product, int round) {
    CBlockElementList list;
    MicroRevisionRecord micros;
    CConfigSetFile reader(product, 1, CConfigSetFile::kProductDevice, &micros, 0);
    const std::string text = thousandLineFile(round);
    if (reader.ReadParmData(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                            list) != 0)
        return false;
    CTransferChain chain([product]() { return product; }, kTreeProduct, transfer::kTransferDownload,
                         &micros, nullptr, &list);
    return chain.RunHeadless(kChainBoundMs) == IDOK;
}

// One block download of 20 blocks; true when it ended with IDOK.
bool downloadBlocks(CProductDevice* product, int round) {
    CTransferBlockList blocks;
    blocks.BuildHeaderBlocks("Active Config");
    for (std::uint16_t n = 1; blocks.GetSize() < kBlocks || n == 1; ++n) {
        const auto v = static_cast<std::uint16_t>((n + round) % 60000);
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v),
                                       static_cast<std::uint8_t>(v >> 8)};
        blocks.AddValue(n, bytes, 2, transfer::kParmClass, transfer::kValueAttribute);
        if (n >= kFileParameters)
            break;
    }
    blocks.SetBlockCount(static_cast<std::uint16_t>(blocks.GetSize()));
    CTransferChain chain(1, 0, "Active Config", &blocks, product, transfer::kTransferDownload, 0);
    return chain.RunHeadless(kChainBoundMs) == IDOK;
}

void overEthernet(benchmark::State& state, bool blocks) {
    bench::EnipNode server;
    if (!server.Open(state, sim::enip::ServerThread::ForNode(thousandParameterNode(),
                                                             bench::EnipNode::Loopback())))
        return;
    {
        bench::MainWindow window;
        CProductDevice* product =
            explore(window, kConnEthernet, AddressRecord(0x7F000001, 4, 0), 0);
        if (!product) {
            state.SkipWithError("the exploration did not complete");
        } else {
            int round = 0;
            for (auto _ : state) {
                if (!(blocks ? downloadBlocks(product, ++round) : downloadText(product, ++round))) {
                    state.SkipWithError("the download did not complete");
                    break;
                }
            }
        }
    }
    server.Close();
}

void overDf1(benchmark::State& state, bool blocks) {
    auto node = thousandParameterNode();
    bench::Df1Line line(kLineBaud);
    line.Server().AddStation(node->Identity().station, node);
    if (!line.Open(state))
        return;
    {
        bench::MainWindow window;
        CProductDevice* product = explore(window, kConnSerial, AddressRecord(255, 1, 0), 255);
        if (!product) {
            state.SkipWithError("the exploration did not complete");
        } else {
            int round = 0;
            for (auto _ : state) {
                ++round;
                if (!line.Time([&] {
                        return blocks ? downloadBlocks(product, round)
                                      : downloadText(product, round);
                    })) {
                    state.SkipWithError("the download did not complete");
                    break;
                }
            }
        }
    }
    line.Close();
    line.ReportFloor(state, static_cast<double>(state.iterations()));
}

void BM_TextDownloadLoopbackEthernet(benchmark::State& state) {
    overEthernet(state, false);
}
void BM_TextDownloadDf1At38400(benchmark::State& state) {
    overDf1(state, false);
}
void BM_BlockDownloadLoopbackEthernet(benchmark::State& state) {
    overEthernet(state, true);
}
void BM_BlockDownloadDf1At38400(benchmark::State& state) {
    overDf1(state, true);
}

}  // namespace

BENCHMARK(BM_TextDownloadLoopbackEthernet)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextDownloadDf1At38400)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BlockDownloadLoopbackEthernet)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BlockDownloadDf1At38400)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // A profile of its own, and no screen.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::WriteProfileInt("Settings", "DangerDlg", 0);
    platform::WriteProfileInt("Settings", "Hidden", 0);
    platform::SetModalService(std::make_shared<HeadlessModal>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::SetModalService(nullptr);
    return 0;
}

// The configuration-set commands against the simulated standard drive over
// DF1 on a pseudo-terminal whose far end paces every byte at 38400 baud:
//  - the upload of the drive's own set of 20 blocks into a .csf (the set
//    reads, the block count, the blocks, the file);
//  - the download of that file back (the file, the set reads, the family
//    code list, the checks, the run-state read, the blocks).
// Each against the byte-time floor of the bytes it put on the line, 10 bits
// per byte (aim: 1.2 or less).
//
//   bench_configset [--benchmark_...]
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
#include "app/ChainDialog.h"
#include "discovery/ExploreDlg.h"
#include "model/ProductDevice.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "sim/Layouts.h"
#include "sim/Node.h"
#include "transfer/ConfigSetCommands.h"
#include "transfer/ConfigSetDlgs.h"

using namespace kt;

namespace {

constexpr std::uint32_t kLineBaud = 38400;
constexpr int kChainBoundMs = 600000;
constexpr std::size_t kBlocks = 20;

// Every file dialog names the one file; every chain runs to its end; the
// set choice takes the first set.
class HeadlessModal : public platform::ModalService {
  public:
    explicit HeadlessModal(std::string path) : m_path(std::move(path)) {}
    int MessageBox(const platform::MessageBoxRequest& r) override {
        return platform::DefaultResult(r.flags);
    }
    std::string FileDialog(const platform::FileDialogRequest&) override { return m_path; }
    std::string BrowseFolder(const std::string&, const std::string&) override { return {}; }
    bool ShowHelp(const platform::HelpRequest&) override { return true; }
    int RunModal(platform::ModalDialog& d) override {
        if (auto* e = dynamic_cast<CExploreDlg*>(&d))
            return e->RunHeadless(kChainBoundMs);
        if (auto* c = dynamic_cast<CChainDialog*>(&d))
            return c->RunHeadless(kChainBoundMs);
        if (auto* s = dynamic_cast<CUploadSetDlg*>(&d)) {
            s->InitDialog();
            s->OnOK();
            return s->result();
        }
        // Nothing else is expected: a communication error or a question
        // ends the run with an error.
        std::fprintf(stderr, "unexpected dialog %d\n", d.DialogId());
        return IDCANCEL;
    }

  private:
    std::string m_path;
};

std::shared_ptr<sim::Node> loadNode(const nlohmann::json& d) {
    std::string why;
    std::unique_ptr<sim::Node> node = sim::Node::LoadJson(d.dump(), &why);
    if (!node) {
        std::fprintf(stderr, "the node did not load: %s\n", why.c_str());
        std::exit(1);
    }
    return std::shared_ptr<sim::Node>(std::move(node));
}

// The standard drive with one set, whose product holds just enough
// writable words for its own set to be 20 blocks.
std::shared_ptr<sim::Node> twentyBlockNode() {
    std::ifstream in(sim::StandardDevicePath());
    nlohmann::json d = nlohmann::json::parse(in);
    nlohmann::json& product = d["devices"][0];
    // The drive's control words on the first settings: its run state is
    // read before each block download.
    product["control"]["reference"] = 1;
    product["control"]["feedback"] = 2;
    product["control"]["status"] = 3;
    product.erase("files");
    product["configInstances"] =
        nlohmann::json::array({{{"name", "Active Config"}, {"descriptor", 0}}});
    for (int count = 3; count < 2000; ++count) {
        nlohmann::json parms = nlohmann::json::array();
        for (int i = 1; i <= count; ++i)
            parms.push_back({{"name", "Setting " + std::to_string(i)},
                             {"type", "u16"},
                             {"max", 60000},
                             {"writable", true}});
        product["parameters"] = parms;
        auto node = loadNode(d);
        const sim::Device& dev = *node->FindDevice(0);
        const auto blocks = sim::layout::BuildBlocks(
            dev, "Active Config", [](const sim::Parameter& p) { return p.value; });
        if (blocks.size() >= kBlocks)
            return node;
    }
    std::fprintf(stderr, "no parameter count gives %zu blocks\n", kBlocks);
    std::exit(1);
}

// The drive explored over the serial line into a main window.
CProductDevice* explore(bench::MainWindow& window) {
    if (!window.Explore(kConnSerial, AddressRecord(255, 1, 0), 255))
        return nullptr;
    return window.doc->GetProductDevice(1);
}

void overDf1(benchmark::State& state, bool upload) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("set.csf").toStdString();
    platform::SetModalService(std::make_shared<HeadlessModal>(path));
    auto node = twentyBlockNode();
    bench::Df1Line line(kLineBaud);
    line.Server().AddStation(node->Identity().station, node);
    if (!line.Open(state))
        return;
    {
        bench::MainWindow window;
        CProductDevice* product = explore(window);
        // The download needs a file: one upload first.
        if (!product || (!upload && transfer::UploadConfigSet(product, nullptr) != IDOK)) {
            state.SkipWithError("the exploration or the first upload did not complete");
        } else {
            for (auto _ : state) {
                if (!line.Time([&] {
                        return (upload ? transfer::UploadConfigSet(product, nullptr)
                                       : transfer::DownloadConfigSet(product, nullptr)) == IDOK;
                    })) {
                    state.SkipWithError("the transfer did not complete");
                    break;
                }
            }
        }
    }
    line.Close();
    platform::SetModalService(nullptr);
    line.ReportFloor(state, static_cast<double>(state.iterations()));
}

void BM_SetUploadDf1At38400(benchmark::State& state) {
    overDf1(state, true);
}
void BM_SetDownloadDf1At38400(benchmark::State& state) {
    overDf1(state, false);
}

}  // namespace

BENCHMARK(BM_SetUploadDf1At38400)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetDownloadDf1At38400)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // A profile of its own, and no screen.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::WriteProfileInt("Settings", "DangerDlg", 0);
    platform::WriteProfileInt("Settings", "Hidden", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

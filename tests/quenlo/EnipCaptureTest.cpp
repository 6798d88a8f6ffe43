// The library's traffic, captured on loopback, is read without a single
// malformed packet or error by an independent dissector (tshark's enip and
// cip dissectors). Skipped where tshark or capture permission is missing.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <vector>

#include "EnipSupport.h"
#include "platform/Window.h"
#include "quenlo/EnipCodec.h"
#include "quenlo/EnipPing.h"

using namespace kt;

namespace {

// Runs tshark on the capture with EtherNet/IP decoded on `port`; the lines
// it prints for the packets that match `filter`, or nothing when it fails.
std::optional<QStringList> dissect(const QString& tshark, const QString& file, std::uint16_t port,
                                   const QString& filter,
                                   const QStringList& fields = {"frame.number"}) {
    QStringList args = {"-n",
                        "-r",
                        file,
                        "-d",
                        QString("tcp.port==%1,enip").arg(port),
                        "-d",
                        QString("udp.port==%1,enip").arg(port),
                        "-Y",
                        filter,
                        "-T",
                        "fields"};
    for (const QString& f : fields)
        args << "-e" << f;
    QProcess p;
    p.start(tshark, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "tshark failed: " << p.readAllStandardError().toStdString();
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    QStringList lines;
    for (const QString& l : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n'))
        if (!l.trimmed().isEmpty())
            lines << l.trimmed();
    return lines;
}

wire::Request request(std::uint8_t port, std::uint8_t service, std::uint16_t cls,
                      std::uint32_t instance, std::uint16_t attribute, wire::Bytes data = {}) {
    wire::Request r;
    r.port = port;
    r.service = service;
    r.cls = cls;
    r.instance = instance;
    r.attribute = attribute;
    r.data = std::move(data);
    return r;
}

}  // namespace

TEST(EnipCapture, TrafficIsDissectedWithoutErrors) {
    const QString tshark = QStandardPaths::findExecutable("tshark");
    if (tshark.isEmpty())
        GTEST_SKIP() << "tshark is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("enip.pcapng");

    auto node = test::StartEchoNode("127.0.0.2");
    ASSERT_TRUE(node);
    const std::uint16_t port = node->Get().Port();

    // tshark prints each packet as it writes it; the capture runs once a
    // reachability check of the node shows up. Without permission it ends.
    QProcess capture;
    capture.setProcessChannelMode(QProcess::MergedChannels);
    capture.start(tshark, {"-n", "-l", "-P", "-i", "lo", "-f",
                           QString("host 127.0.0.2 and port %1").arg(port), "-w", file});
    quenlo::PingOptions probe;
    probe.port = port;
    QByteArray said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!said.contains("127.0.0.2") && capture.state() != QProcess::NotRunning &&
           std::chrono::steady_clock::now() < deadline) {
        quenlo::PingNode(node->Get().Address(), probe);
        capture.waitForReadyRead(50);
        said += capture.readAll();
    }
    if (!said.contains("127.0.0.2")) {
        capture.kill();
        capture.waitForFinished(2000);
        GTEST_SKIP() << "cannot capture on loopback: " << said.toStdString();
    }

    {
        quenlo::PingOptions o;
        o.port = port;
        EXPECT_EQ(quenlo::PingNode(node->Get().Address(), o), 1);  // ListIdentity over UDP
        test::TransportRunner run(port);
        const std::uint32_t a = node->Get().Address();
        const wire::Request traffic[] = {
            request(0, 0x01, 0x01, 1, 0),                  // Identity, all attributes
            request(0, 0x0E, 0xF5, 1, 5),                  // interface configuration
            request(0, 0x4B, 0x64, 0x1234, 0, {1, 2, 3}),  // a vendor service of the product
            request(3, 0x0E, 0x0F, 12, 1),                 // a peripheral, through the router
            request(5, 0x10, 0x0F, 300, 1, {0x10, 0x27}),  // a write to a peripheral
            request(4, 0x0E, 0x0F, 1, 1),                  // no device on that port
            request(0, 0x0E, 0x01, 1, 99),                 // no such attribute
            request(0, 0x0E, 0x01, 1, 7),                  // the product name alone
            request(0, 0x10, 0x01, 1, 1, {1, 0}),          // not settable
            request(0, 0x0E, 0xF5, 1, 3),                  // configuration method alone
            request(0, 0x0E, 0xF5, 2, 1),                  // no such instance
            request(0, 0x0E, 0xF6, 1, 1),                  // Ethernet Link: speed
            request(0, 0x0E, 0xF6, 1, 2),                  // flags
            request(0, 0x0E, 0xF6, 1, 3),                  // physical address
            request(0, 0x4D, 0xF6, 1, 0),                  // a service it does not have
        };
        for (const wire::Request& r : traffic) {
            auto o2 = run.Run(a, r);
            ASSERT_TRUE(o2 && o2->fault == wire::Fault::None);
        }
        sim::enip::ServerFault error;
        error.kind = sim::enip::ServerFault::Kind::CipError;
        error.status = 0x1F;
        error.extStatus = 6;
        node->Get().InjectFault(error);
        ASSERT_TRUE(run.Run(a, request(2, 0x10, 0x0F, 9, 1, {1, 0})));
        // The general statuses of a missing class and of a missing service,
        // which carry no extended status.
        for (std::uint8_t status : {0x05, 0x08}) {
            error.status = status;
            error.extStatus = 0;
            node->Get().InjectFault(error);
            ASSERT_TRUE(run.Run(a, request(0, 0x0E, 0x93, 1, 1)));
        }
        // Closing the runner unregisters the session.
    }
    {
        // The encapsulation commands the library does not send, over TCP,
        // and a second session registration on one connection (refused).
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        std::error_code ec;
        socket.connect({asio::ip::address_v4(node->Get().Address()), port}, ec);
        ASSERT_FALSE(ec) << ec.message();
        auto exchange = [&](const quenlo::enip::Bytes& frame) {
            asio::write(socket, asio::buffer(frame), ec);
            ASSERT_FALSE(ec) << ec.message();
            std::array<std::uint8_t, quenlo::enip::kHeaderSize> header{};
            asio::read(socket, asio::buffer(header), ec);
            ASSERT_FALSE(ec) << ec.message();
            quenlo::enip::Header h;
            ASSERT_TRUE(quenlo::enip::ParseHeader(header.data(), header.size(), h));
            std::vector<std::uint8_t> body(h.length);
            asio::read(socket, asio::buffer(body), ec);
            ASSERT_FALSE(ec) << ec.message();
        };
        namespace enip = quenlo::enip;
        exchange(enip::Frame(enip::kCmdListIdentity, 0, 1, {}));
        exchange(enip::Frame(enip::kCmdListServices, 0, 2, {}));
        exchange(enip::Frame(enip::kCmdListInterfaces, 0, 3, {}));
        const enip::Bytes registration = {1, 0, 0, 0};
        exchange(enip::Frame(enip::kCmdRegisterSession, 0, 4, registration));
        exchange(enip::Frame(enip::kCmdRegisterSession, 0, 5, registration));
    }
    platform::PumpUntil([] { return false; }, 300);  // let dumpcap write the last packets
    capture.terminate();
    if (!capture.waitForFinished(5000)) {
        capture.kill();
        capture.waitForFinished(2000);
    }

    // Warnings of TCP's own analysis (a duplicate ACK when the machine is
    // busy) say nothing of what the node sends.
    auto bad = dissect(tshark, file, port,
                       "_ws.malformed || (_ws.expert.severity >= warning && !tcp.analysis.flags)",
                       {"frame.number", "_ws.col.Info"});
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->isEmpty()) << bad->join("\n").toStdString();

    auto commands = dissect(tshark, file, port, "enip", {"enip.command"});
    ASSERT_TRUE(commands);
    const QString all = commands->join(",");
    for (const char* c : {"0x0063", "0x0065", "0x006f", "0x0066", "0x0004", "0x0064"})
        EXPECT_TRUE(all.contains(c)) << c << " missing in " << all.toStdString();

    // Every request and every reply reached the CIP dissector, the routed ones
    // as Unconnected Send.
    auto cip = dissect(tshark, file, port, "cip", {"cip.service"});
    ASSERT_TRUE(cip);
    EXPECT_GE(cip->size(), 16);
    auto routed = dissect(tshark, file, port, "cip.service == 0x52");
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->size(), 4);
    auto routingError = dissect(tshark, file, port, "cip.genstat == 0x01");
    ASSERT_TRUE(routingError);
    EXPECT_EQ(routingError->size(), 1);
}

// The network file: the reader over byte fixtures, the writer's bytes, the
// file commands with their messages, and the naming of new networks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <utility>
#include <vector>

#include "discovery/NetworkFile.h"
#include "model/AVFile.h"
#include "model/ModelServices.h"
#include "platform/Profile.h"
#include "support/ScriptedModal.h"

namespace kt::discovery {
namespace {

using Nodes = std::vector<std::pair<int, std::uint32_t>>;

Nodes rowsOf(const NetworkList& network) {
    Nodes nodes;
    for (std::size_t row = 0; row < network.rows.size(); ++row)
        nodes.emplace_back(network.RowNode(row).node, network.RowNode(row).address);
    return nodes;
}

std::string nodeLines(int count, const std::string& tail = {}) {
    std::string bytes = "[Network]\t40205\r\nBig\r\n";
    for (int n = 1; n <= count; ++n)
        bytes += std::to_string(n) + "\t" + std::to_string(n) + "l\r\n";
    return bytes + tail;
}

// A folder for network files and a common key of its own for each test.
class NetworkFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_oldConfig = old ? old : "";
        setenv("XDG_CONFIG_HOME", (Path("config")).c_str(), 1);
        platform::ResetProfileForTests();
        QDir().mkpath(QString::fromStdString(Path("nets")));
        platform::WriteCommonKeyValue("Network Path", Folder());
    }
    void TearDown() override {
        setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        platform::ResetProfileForTests();
        model::SetCommonPathProvider(nullptr);
    }
    std::string Path(const std::string& leaf) const {
        return m_root.path().toStdString() + "/" + leaf;
    }
    std::string Folder() const { return Path("nets") + "/"; }
    static void Write(const std::string& path, const std::string& bytes) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    static std::string Read(const std::string& path) {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<none>");
    }
    static NetworkList Sample() {
        NetworkList network;
        network.name = "Plant A";
        network.SetNode(3, 258);         // 0.0.1.2
        network.SetNode(1, 0xC0A80101);  // 192.168.1.1
        return network;
    }

    QTemporaryDir m_root;
    std::string m_oldConfig;
    test::ScopedModal modal;
};

}  // namespace

TEST(NetworkFileReader, ReadsEveryFormTheFileTakes) {
    struct Case {
        const char* what;
        std::string bytes;
        std::uint8_t code;
        std::string name;
        Nodes nodes;
    };
    const Case cases[] = {
        {"as the program writes it",
         "[Network]\t40205\r\nPlant A\r\n3\t258l\r\n1\t3232235777l\r\n",
         kNetworkFileLoaded,
         "Plant A",
         {{3, 258}, {1, 0xC0A80101}}},
        {"written by hand",
         "some junk\r\n\r\n  [nEtWoRk]  40205\r\n Line 4 \r\n; a comment\r\n\r\n   \r\n"
         "  7 0xC0A80107\r\n012\t258l\r\n  ; 9 9\r\n9\t0x0A000001",
         kNetworkFileLoaded,
         " Line 4 ",
         {{7, 0xC0A80107}, {10, 258}, {9, 0x0A000001}}},
        {"hex and decimal give the same entry",
         "[Network]\r\nN\r\n5\t0xC0A80105\r\n",
         kNetworkFileLoaded,
         "N",
         {{5, 3232235781u}}},
        {"a later line of a node replaces the earlier",
         "[Network]\t1\r\nN\r\n4\t1l\r\n6\t2l\r\n4\t3l\r\n",
         kNetworkFileLoaded,
         "N",
         {{4, 3}, {6, 2}}},
        {"node numbers outside 1 to 255 list nothing",
         "[Network]"
         "\t1\r\nN\r\n0\t1l\r\n256\t2l\r\n300\t3l\r\nabc\t4\r\n99999999999\t5\r\n2\t6l\r\n",
         kNetworkFileLoaded,
         "N",
         {{2, 6}}},
        {"a name and no nodes", "[Network]\t40205\r\nEmpty\r\n", kNetworkFileLoaded, "Empty", {}},
        {"an empty name line",
         "[Network]\t40205\r\n\r\n1\t1l\r\n",
         kNetworkFileLoaded,
         "",
         {{1, 1}}},
        {"the header and nothing after it", "[Network]\t40205\r\n", kNetworkFileNoData, "", {}},
        {"no header", "Plant A\r\n1\t258l\r\n", kNetworkFileInvalid, "", {}},
        {"a bracketed word that is not the header",
         "[Networks]\r\nN\r\n",
         kNetworkFileInvalid,
         "",
         {}},
        {"an empty file", "", kNetworkFileInvalid, "", {}},
        {"lines ending in LF only", "[Network]\t40205\nN\n1\t2l\n", kNetworkFileInvalid, "", {}},
        {"a name of 100 characters",
         "[Network]\r\n" + std::string(100, 'n') + "\r\n",
         kNetworkFileInvalid,
         "",
         {}},
        // The nodes after an unreadable line are not dropped silently.
        {"a bare LF among the nodes",
         "[Network]\r\nN\r\n1\t1l\r\n2\t2l\n3\t3l\r\n",
         kNetworkFileInvalid,
         "",
         {}},
        {"a node line of 100 characters",
         "[Network]\r\nN\r\n1\t1l\r\n;" + std::string(99, 'x') + "\r\n2\t2l\r\n",
         kNetworkFileInvalid,
         "",
         {}},
        {"255 nodes", nodeLines(255), kNetworkFileLoaded, "Big", {}},
        {"255 nodes and an empty line", nodeLines(255, "\r\n"), kNetworkFileTooManyNodes, "", {}},
        {"255 nodes and a comment", nodeLines(255, ";\r\n"), kNetworkFileTooManyNodes, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkList network;
        network.name = "before";
        network.SetNode(200, 1);
        const std::uint8_t code = ReadNetwork(c.bytes, network);
        EXPECT_EQ(code, c.code);
        if (code != kNetworkFileLoaded) {
            // A file that cannot be read changes nothing.
            EXPECT_EQ(network.name, "before");
            EXPECT_EQ(rowsOf(network), (Nodes{{200, 1}}));
            continue;
        }
        EXPECT_EQ(network.name, c.name);
        if (c.bytes == nodeLines(255)) {
            EXPECT_EQ(network.rows.size(), 255u);
            continue;
        }
        EXPECT_EQ(rowsOf(network), c.nodes);
        // The table holds exactly the listed nodes.
        int used = 0;
        for (const ENetNode& e : network.table)
            used += e.node != 0;
        EXPECT_EQ(used, static_cast<int>(c.nodes.size()));
    }
}

TEST(NetworkFileReader, HeaderIsFoundAfterLeadingLines) {
    CAVFile file;
    file.OpenMemory(std::string("x\r\n [NETWORK]\t40205\r\nname\r\n"));
    long version = 0;
    ASSERT_TRUE(ReadNetworkHeader(file, version));
    EXPECT_EQ(version, 40205);
    std::string line;
    ASSERT_TRUE(file.ReadLine(line, kNetworkLineSize));
    EXPECT_EQ(line, "name");

    CAVFile none;
    none.OpenMemory(std::string("[Net]\r\n"));
    EXPECT_FALSE(ReadNetworkHeader(none, version));
}

TEST(NetworkFileWriter, WritesTheHeaderTheNameAndOneLinePerRowInListOrder) {
    NetworkList network;
    network.name = "Plant A";
    network.SetNode(3, 258);
    network.SetNode(1, 0xC0A80101);
    EXPECT_EQ(NetworkFileBytes(network),
              "[Network]\t40205\r\nPlant A\r\n3\t258l\r\n1\t3232235777l\r\n");

    // A name that one line of the file cannot hold is cut to what reads back.
    network.name = "two\r\nlines" + std::string(120, 'x');
    const std::string bytes = NetworkFileBytes(network);
    NetworkList back;
    ASSERT_EQ(ReadNetwork(bytes, back), kNetworkFileLoaded);
    EXPECT_EQ(back.name, ("twolines" + std::string(120, 'x')).substr(0, kMaxNetworkNameLength));
    EXPECT_EQ(back.rows, network.rows);
    EXPECT_EQ(back.table, network.table);
}

TEST(NetworkList, EachNodeHasOneRowAndRemovingOneKeepsTheOthers) {
    NetworkList network;
    EXPECT_EQ(network.SetNode(0, 1), -1);
    EXPECT_EQ(network.SetNode(5, 1), 0);
    EXPECT_EQ(network.SetNode(7, 2), 1);
    EXPECT_EQ(network.SetNode(5, 3), 0);  // the same row, the new address
    EXPECT_EQ(rowsOf(network), (Nodes{{5, 3}, {7, 2}}));
    EXPECT_TRUE(network.RemoveNode(5));
    EXPECT_FALSE(network.RemoveNode(5));
    EXPECT_EQ(rowsOf(network), (Nodes{{7, 2}}));
    EXPECT_EQ(network.table[4], ENetNode{});
    EXPECT_EQ(FormatNodeAddress(0xC0A80A01), "192.168.10.1");
}

TEST_F(NetworkFolder, SavedNetworkLoadsBackAndBecomesTheLastFile) {
    CNetworkFile net;
    net.Network() = Sample();
    net.SetChanged(true);
    ASSERT_TRUE(net.SaveNetwork());
    EXPECT_FALSE(net.IsChanged());
    const std::string path = Folder() + "Plant A.txt";
    EXPECT_EQ(Read(path), NetworkFileBytes(Sample()));
    EXPECT_EQ(platform::GetCommonKeyValue("Network Path"), path);
    // The folder is still the folder of the last file.
    EXPECT_EQ(GetNetworkFolder(), Folder());

    CNetworkFile loaded;
    std::uint8_t code = 9;
    ASSERT_TRUE(loaded.LoadNetworkFile(path, code));
    EXPECT_EQ(code, kNetworkFileLoaded);
    EXPECT_EQ(rowsOf(loaded.Network()), rowsOf(Sample()));
    EXPECT_EQ(loaded.Name(), "Plant A");
    EXPECT_TRUE(modal->Messages().empty());
}

TEST_F(NetworkFolder, SaveAsksBeforeReplacingAndKeepsTheNameInsideTheFolder) {
    const std::string path = Folder() + "Plant A.txt";
    Write(path, "old");
    CNetworkFile net;
    net.Network() = Sample();
    net.SetChanged(true);
    modal->AnswerMessage(IDNO);
    EXPECT_FALSE(net.SaveNetwork());
    EXPECT_EQ(Read(path), "old");
    EXPECT_TRUE(net.IsChanged());
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].text, "Do you want to replace the existing network file?");

    modal->AnswerMessage(IDYES);
    EXPECT_TRUE(net.SaveNetwork());
    EXPECT_EQ(Read(path), NetworkFileBytes(Sample()));

    // Path separators and characters a file name cannot hold are dropped.
    modal->ClearLog();
    net.Network().name = "../x";
    EXPECT_TRUE(net.SaveNetwork());
    EXPECT_EQ(Read(Folder() + "..x.txt"), NetworkFileBytes(net.Network()));
    EXPECT_EQ(Read(Path("x.txt")), "<none>");

    // Nothing is left of this name: refused, nothing written.
    net.Network().name = "/\\:|";
    net.SetChanged(true);
    EXPECT_FALSE(net.SaveNetwork());
    EXPECT_TRUE(net.IsChanged());
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].flags, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(QDir(QString::fromStdString(Folder())).entryList(QDir::Files | QDir::Hidden).size(),
              2);
}

TEST_F(NetworkFolder, FailedWriteSaysSoAndLeavesTheOldFile) {
    // The longest name the folder takes: the file exists, but no other file
    // beside it can be made to write the new one into.
    const std::string name(251, 'n');
    const std::string path = Folder() + name + ".txt";
    Write(path, "old contents");
    ASSERT_EQ(Read(path), "old contents");

    std::string error;
    EXPECT_FALSE(WriteNetworkFile(path, Sample(), error));
    EXPECT_EQ(error.rfind("Could not open file.\nFile Error: ", 0), 0u) << error;
    EXPECT_EQ(Read(path), "old contents");

    CNetworkFile net;
    net.Network() = Sample();
    net.Network().name = name;
    net.SetChanged(true);
    modal->AnswerMessage(IDYES);  // replace it
    EXPECT_FALSE(net.SaveNetwork());
    EXPECT_TRUE(net.IsChanged());
    EXPECT_EQ(Read(path), "old contents");
    const auto messages = modal->Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text.rfind("Could not open file.\nFile Error: ", 0), 0u);
    EXPECT_EQ(QDir(QString::fromStdString(Folder())).entryList(QDir::Files | QDir::Hidden).size(),
              1);
    EXPECT_EQ(platform::GetCommonKeyValue("Network Path"), Folder());
}

TEST_F(NetworkFolder, OpenShowsTheMessageOfEachFailureAndKeepsTheNetwork) {
    struct Case {
        const char* file;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"missing.txt", "", "Could not create file."},
        {"nodata.txt", "[Network]\t40205\r\n", "This file has no data."},
        {"many.txt", nodeLines(255, "\r\n"), "This file has too many node entries."},
        {"other.txt", "Plant A\r\n",
         "This is not a valid network file.  Please choose a different one."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Folder() + c.file;
        if (!c.bytes.empty())
            Write(path, c.bytes);
        CNetworkFile net;
        net.Network() = Sample();
        net.SetChanged(true);
        modal->ClearLog();
        modal->AnswerFile(path);
        EXPECT_FALSE(net.OpenNetwork());
        const auto messages = modal->Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_EQ(rowsOf(net.Network()), rowsOf(Sample()));
        EXPECT_EQ(net.Name(), "Plant A");
        EXPECT_TRUE(net.IsChanged());
    }

    // The file dialog starts in the network folder with the file kind.
    ASSERT_FALSE(modal->Log().empty());
    EXPECT_EQ(modal->Log()[0].kind, "file");

    // A good file replaces the network and becomes the last file.
    const std::string good = Folder() + "good.txt";
    Write(good, "[Network]\t40205\r\nGood\r\n8\t9l\r\n");
    CNetworkFile net;
    net.Network() = Sample();
    net.SetChanged(true);
    modal->ClearLog();
    modal->AnswerFile(good);
    EXPECT_TRUE(net.OpenNetwork());
    EXPECT_EQ(net.Name(), "Good");
    EXPECT_EQ(rowsOf(net.Network()), (Nodes{{8, 9}}));
    EXPECT_FALSE(net.IsChanged());
    EXPECT_TRUE(modal->Messages().empty());
    EXPECT_EQ(platform::GetCommonKeyValue("Network Path"), good);

    // Cancelled: nothing changes.
    EXPECT_FALSE(net.OpenNetwork());
    EXPECT_EQ(net.Name(), "Good");
}

TEST_F(NetworkFolder, NewNetworkTakesTheFirstFreeName) {
    CNetworkFile net;
    net.Network() = Sample();
    net.SetChanged(true);
    ASSERT_TRUE(net.NewNetwork());
    EXPECT_EQ(net.Name(), "New Network");
    EXPECT_TRUE(net.Network().rows.empty());
    EXPECT_EQ(net.Network().table, ENetNodeTable{});
    EXPECT_FALSE(net.IsChanged());

    Write(Folder() + "New Network.txt", "x");
    Write(Folder() + "New Network1.txt", "x");
    Write(Folder() + "New Network3.txt", "x");
    ASSERT_TRUE(net.NewNetwork());
    EXPECT_EQ(net.Name(), "New Network2");
}

TEST_F(NetworkFolder, FolderComesFromTheLastFileOrTheCommonPathService) {
    platform::WriteCommonKeyValue("Network Path", Folder() + "Plant.txt");
    EXPECT_EQ(GetNetworkFolder(), Folder());
    platform::WriteCommonKeyValue("Network Path", Path("nets"));
    EXPECT_EQ(GetNetworkFolder(), Folder());

    platform::WriteCommonKeyValue("Network Path", "");
    EXPECT_EQ(GetNetworkFolder(), "");
    model::SetCommonPathProvider([this](std::string& path, std::uint16_t selector) {
        path = selector == 4 ? Path("service/Network.txt") : std::string();
        return selector == 4;
    });
    EXPECT_EQ(GetNetworkFolder(), Path("service") + "/");
}

}  // namespace kt::discovery

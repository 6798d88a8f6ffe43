// Filling the string table's texts, and the command-line address file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/AddressFile.h"
#include "app/TextFormat.h"

using namespace kt;

TEST(TextFormat, FillsIntegerAndTextConversions) {
    using app::FormatText;
    EXPECT_EQ(FormatText("Parameter %d, Value %ld", {12, 5000}), "Parameter 12, Value 5000");
    // %ld takes the low 32 bits of a 64-bit value.
    EXPECT_EQ(FormatText("Value %ld", {static_cast<long long>(0x100000005LL)}), "Value 5");
    EXPECT_EQ(FormatText("Value %d", {-7}), "Value -7");
    EXPECT_EQ(FormatText("%#x %X %o %5d|%-3u|", {255, 255, 8, 42, 7}), "0xff FF 10    42|7  |");
    EXPECT_EQ(FormatText("Node %u: - ", {12}), "Node 12: - ");
    EXPECT_EQ(FormatText("Help file %s corrupted.", {"/a/b.chm"}), "Help file /a/b.chm corrupted.");
    EXPECT_EQ(FormatText("100%% %c", {'A'}), "100% A");
}

TEST(TextFormat, NeverReadsBeyondItsArguments) {
    using app::FormatText;
    EXPECT_EQ(FormatText("%s and %d", {}), " and 0");
    EXPECT_EQ(FormatText("%n %p %f %*d", {1}), "%n %p %f %*d");
    EXPECT_EQ(FormatText("trailing %", {}), "trailing %");
    EXPECT_EQ(FormatText("%d %s", {"text", 3}), "0 3");
}

namespace {

std::string writeFile(const QTemporaryDir& dir, const std::string& bytes) {
    const QString path = dir.filePath("address.txt");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    f.close();
    return path.toStdString();
}

}  // namespace

TEST(AddressFile, FirstLineGivesTheAddress) {
    struct Case {
        const char* file;
        bool valid;
        std::uint32_t address;
    };
    const Case cases[] = {
        {"IP_ADDRESS = 10.1.2.3\r\nsecond line\r\n", true, 0x0A010203},
        {"IP_ADDRESS = 10.1.2.3", true, 0x0A010203},
        {"IP_ADDRESS = 127.0.0.1\n", true, 0x7F000001},
        // The key is not examined: any 13 characters will do.
        {"abcdefghijklm10.1.2.3\r\n", true, 0x0A010203},
        {"IP_ADDRESS = 255.255.255.0  \r\n", true, 0xFFFFFF00},
        {"IP_ADDRESS = 010.001.002.003\r\n", true, 0x0A010203},
        // An octet above 255 would reach another device: refused.
        {"IP_ADDRESS = 266.1.2.3\r\n", false, 0},
        {"IP_ADDRESS = 10.1.2.256\r\n", false, 0},
        {"IP_ADDRESS = 10.1.2\r\n", false, 0},
        {"IP_ADDRESS = 10.1.2.3.4\r\n", false, 0},
        {"IP_ADDRESS = 10..2.3\r\n", false, 0},
        {"IP_ADDRESS = 10.1.2.3x\r\n", false, 0},
        {"IP_ADDRESS = -1.1.2.3\r\n", false, 0},
        {"IP_ADDRESS = 1000.1.2.3\r\n", false, 0},
        {"IP_ADDRESS = \r\n", false, 0},
        // Shorter than the key: nothing is read past the line.
        {"IP_ADDR\r\n10.1.2.3\r\n", false, 0},
        {"", false, 0},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const app::AddressFileResult r = app::ReadAddressFile(writeFile(dir, c.file));
        EXPECT_EQ(r.status,
                  c.valid ? app::AddressFileResult::kAddress : app::AddressFileResult::kInvalid);
        if (c.valid) {
            EXPECT_EQ(r.address, c.address);
        }
    }
}

TEST(AddressFile, OnlyTheFirstHundredCharactersAreRead) {
    QTemporaryDir dir;
    std::string line = "IP_ADDRESS = 10.1.2.3" + std::string(90, ' ') + "junk\r\n";
    EXPECT_EQ(app::ReadAddressFile(writeFile(dir, line)).status, app::AddressFileResult::kAddress);
    line = "IP_ADDRESS = " + std::string(87, ' ') + "10.1.2.3\r\n";
    EXPECT_EQ(app::ReadAddressFile(writeFile(dir, line)).status, app::AddressFileResult::kInvalid);
}

TEST(AddressFile, MissingFileReportsTheSystemReason) {
    const app::AddressFileResult r = app::ReadAddressFile("/nonexistent/kt/address.txt");
    EXPECT_EQ(r.status, app::AddressFileResult::kOpenFailed);
    EXPECT_EQ(r.systemError, "No such file or directory");
    QTemporaryDir dir;
    EXPECT_EQ(app::ReadAddressFile(dir.path().toStdString()).status,
              app::AddressFileResult::kOpenFailed);
}

// The text parameter and links file readers: each result code from a small
// fixture, what the elements and identity hold, and the instance reader.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "transfer/ConfigSetFile.h"

using namespace kt::transfer;

namespace {

using Lines = std::vector<std::string>;

// The last line gets its CR LF too. Cases about other line ends therefore append raw text after
// the joined part.
std::string join(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The identity lines of a product section of the current version.
Lines productKeys() {
    return {"Node = 1",       "PortNum = 0",     "SeriesNum = 3", "BrandCode = 1", "FamilyCode = 7",
            "ConfigCode = 2", "ProdRev = 2.005", "CustCode = 11", "CustRev = 12"};
}

std::string file(const std::string& header, const Lines& keys, const Lines& data) {
    Lines all = {header};
    all.insert(all.end(), keys.begin(), keys.end());
    all.insert(all.end(), data.begin(), data.end());
    return join(all);
}

// Only the data, or the data and the keys, vary between callers; the header is a complete one of
// version 40205.
std::string product(const Lines& data, const Lines& keys = productKeys()) {
    return file("[Product]\t40205\t10:11:12\t01/02/26", keys, data);
}

// Finding the text at position 0 makes this a test of the line's beginning, and the whole line is
// replaced. Each matching line changes, so a key that occurs twice needs a longer prefix, such as
// "Firmware = 0x10". Without a match the keys come back unchanged.
Lines replaced(Lines keys, const std::string& from, const std::string& to) {
    for (std::string& k : keys)
        if (k.rfind(from, 0) == 0)
            k = to;
    return keys;
}

// Works by prefix as well: "Cust" removes both CustCode and CustRev.
Lines without(Lines keys, const std::string& key) {
    std::erase_if(keys, [&](const std::string& k) { return k.rfind(key, 0) == 0; });
    return keys;
}

// Each call uses a new reader, so no state passes from one text to the next. The reader is given a
// pointer to the micro record, so the local one is declared before it and outlives it. The line
// number is fetched after failures too, since that is when it matters.
std::uint32_t read(const std::string& text, CBlockElementList& list,
                   MicroRevisionRecord* micros = nullptr, std::uint32_t* line = nullptr) {
    MicroRevisionRecord own;
    CConfigSetFile reader(nullptr, 1, CConfigSetFile::kProductDevice, micros ? micros : &own, 0);
    const std::uint32_t result =
        reader.ReadParmData(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), list);
    if (line)
        *line = reader.GetLineNumber();
    return result;
}

// The length comes from the element itself, so a comparison checks the stored size as well as the
// bytes.
std::vector<std::uint8_t> valueBytes(const CBlockElementList& list, int index) {
    const std::uint8_t* p = list.GetElementValue(index);
    return std::vector<std::uint8_t>(p, p + list.GetElementSize(index));
}

// The remainders keep each line valid: numbers stay within 65535 and values below 1000 fit into
// two bytes. Only the count of lines can then cause a refusal.
Lines manyLines(int count) {
    Lines lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back(std::to_string(i % 65536) + "\t2\t" + std::to_string(i % 1000));
    return lines;
}

}  // namespace

// Faults in the shape of the text, such as an absent key or column, give kMissingInfo. Numbers
// outside their range, such as Node = 256 or size 3, give kIncorrectData. Text without a single
// data line gives kNoParameters.
TEST(ParmTextFile, ResultCodes) {
    struct Case {
        const char* what;
        std::string text;
        std::uint32_t result;
    };
    // The limit lies between 49 and 50 characters, and comments are held to it as well. The table
    // uses this string whole and cut by one character.
    const std::string longComment = ";" + std::string(49, 'x');  // 50 characters
    // A value may be written signed or unsigned as long as it fits its size: for two bytes 65535
    // is taken and -32769 refused. Versions matter too: 30107 needs BrandCode, a 10117 product
    // needs the custom lines, and a 20000 peripheral does without them.
    const Case cases[] = {
        {"a valid file", product({"12\t2\t-1"}), 0},
        {"no data lines", product({}), kNoParameters},
        {"only comments and blank lines", product({"; nothing", "", "   "}), kNoParameters},
        {"not a header", file("Product\t40205", productKeys(), {"1 2 3"}), kMissingInfo},
        {"unknown section", file("[Drive]\t40205", productKeys(), {"1 2 3"}), kMissingInfo},
        {"header without a version", file("[Product]", productKeys(), {"1 2 3"}), kMissingInfo},
        {"header without its bracket", file("[Product\t40205", productKeys(), {"1 2 3"}),
         kMissingInfo},
        {"Node = 256", product({"1 2 3"}, replaced(productKeys(), "Node", "Node = 256")),
         kIncorrectData},
        {"Node = -1", product({"1 2 3"}, replaced(productKeys(), "Node", "Node = -1")),
         kIncorrectData},
        {"Node = 0x", product({"1 2 3"}, replaced(productKeys(), "Node", "Node = 0x")),
         kIncorrectData},
        {"Node with trailing text",
         product({"1 2 3"}, replaced(productKeys(), "Node", "Node = 4 x")), kMissingInfo},
        {"Node with a comment",
         product({"1 2 3"}, replaced(productKeys(), "Node", "Node = 4 ; the drive")), 0},
        {"missing key", product({"1 2 3"}, without(productKeys(), "SeriesNum")), kMissingInfo},
        {"keys out of order",
         product({"1 2 3"},
                 {"PortNum = 0", "Node = 1", "SeriesNum = 3", "BrandCode = 1", "FamilyCode = 7",
                  "ConfigCode = 2", "ProdRev = 2.005", "CustCode = 0", "CustRev = 0"}),
         kMissingInfo},
        {"ProdRev without minor",
         product({"1 2 3"}, replaced(productKeys(), "ProdRev", "ProdRev = 2")), kMissingInfo},
        {"no revision key", product({"1 2 3"}, without(productKeys(), "ProdRev")), kMissingInfo},
        {"FamilyCode = 300",
         product({"1 2 3"}, replaced(productKeys(), "FamilyCode", "FamilyCode = 300")),
         kIncorrectData},
        {"version 30107 without BrandCode",
         file("[Product]\t30107", without(productKeys(), "BrandCode"), {"1 2 3"}), kMissingInfo},
        {"version 10117 product without CustCode",
         file("[Product]\t10117", without(without(productKeys(), "BrandCode"), "Cust"), {"1 3"}),
         kMissingInfo},
        {"version 20000 peripheral without CustCode",
         file("[Peripheral]\t20000", without(without(productKeys(), "BrandCode"), "Cust"), {"1 3"}),
         0},
        {"number above 65535", product({"65536\t2\t1"}), kIncorrectData},
        {"negative number", product({"-1\t2\t1"}), kIncorrectData},
        {"number 0 followed by text", product({"0x\t2\t1"}), kIncorrectData},
        {"number 0", product({"0\t2\t3"}), 0},
        {"missing value", product({"12\t2"}), kMissingInfo},
        {"missing size and value", product({"12"}), kMissingInfo},
        {"size 3", product({"12\t3\t1"}), kIncorrectData},
        {"size 8", product({"12\t8\t1"}), kIncorrectData},
        {"size 0", product({"12\t0\t1"}), kIncorrectData},
        {"value beyond 32 bits", product({"12\t4\t4294967296"}), kIncorrectData},
        {"value below 32 bits", product({"12\t4\t-2147483649"}), kIncorrectData},
        {"value beyond its size", product({"12\t1\t256"}), kIncorrectData},
        {"negative value beyond its size", product({"12\t2\t-32769"}), kIncorrectData},
        {"unsigned value in two bytes", product({"12\t2\t65535"}), 0},
        {"trailing text", product({"12\t2\t1\tx"}), kMissingInfo},
        {"trailing comment", product({"12\t2\t1 ; set by hand"}), 0},
        {"a line of 50 characters", product({"1\t2\t3", longComment, "2\t2\t3"}), kMissingInfo},
        {"a line of 49 characters", product({"1\t2\t3", longComment.substr(0, 49), "2\t2\t3"}), 0},
        {"a bare LF", product({"1\t2\t3"}) + "2\t2\t3\n3\t2\t3\r\n", kMissingInfo},
        {"a CR without LF", product({"1\t2\t3"}) + "2\t2\t3\r3\t2\t3\r\n", kMissingInfo},
        {"last line without CR LF", product({"1\t2\t3"}) + "2\t2\t3", 0},
        {"4096 data lines", product(manyLines(4096)), 0},
        {"4097 data lines", product(manyLines(4097)), kTooManyItems},
        {"a comment after the 4096th line", product([] {
             // After 4096 data lines even a comment is one line too many, so the limit is applied
             // before the reader looks at what the line holds.
             Lines l = manyLines(4096);
             l.push_back("; end");
             return l;
         }()),
         kTooManyItems},
        {"another section after the data", product({"1\t2\t3", "[Links]\t40205"}), kMissingInfo},
        {"a product header without its bracket", product({"1\t2\t3", "[Product\t40205"}),
         kMissingInfo},
        {"NumMicros above six",
         product({"1 2 3"}, replaced(productKeys(), "ProdRev", "NumMicros = 7")), kIncorrectData},
        {"empty file", "", kMissingInfo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each case, because reading can append to the elements already there.
        CBlockElementList list;
        EXPECT_EQ(read(c.text, list), c.result);
    }
}

TEST(ParmTextFile, ErrorLineNumbers) {
    CBlockElementList list;
    std::uint32_t line = 0;
    const std::string text =
        product({"1\t2\t3", "; " + std::string(60, '-'), "2\t2\t3"});  // line 12 is too long
    EXPECT_EQ(read(text, list, nullptr, &line), kMissingInfo);
    EXPECT_EQ(line, 12u);
    CBlockElementList other;
    EXPECT_EQ(read(product({"1\t2\t3", "2\t9\t3"}), other, nullptr, &line), kIncorrectData);
    EXPECT_EQ(line, 12u);
}

TEST(ParmTextFile, ValuesAndIdentity) {
    CBlockElementList list;
    // The columns may be parted by tabs or spaces and padded. Numbers follow the C prefixes, so
    // 010 is octal 8 and 0x1A is 26. The comment between the lines adds no element, which leaves
    // five.
    ASSERT_EQ(read(product({"12    \t2\t-1", "5\t4\t4294967295", "010\t1\t0x1A", "7 1 -128",
                            "   ; a comment between", "8\t4\t-2147483648"}),
                   list),
              0u);
    EXPECT_EQ(list.m_nNode, 1);
    EXPECT_EQ(list.m_nPort, 0);
    EXPECT_EQ(list.m_nSeries, 3);
    EXPECT_EQ(list.m_nBrand, 1);
    EXPECT_EQ(list.m_nFamily, 7);
    EXPECT_EQ(list.m_nConfig, 2);
    EXPECT_EQ(list.m_nMajorRev, 2);
    EXPECT_EQ(list.m_nMinorRev, 5);  // "2.005"
    EXPECT_EQ(list.m_nHeaderKey, kHeaderKeyProdRev);
    EXPECT_EQ(list.m_nCustomCode, 11u);
    EXPECT_EQ(list.m_nCustomRev, 12u);
    EXPECT_EQ(list.m_nDataVersion, 40205u);
    EXPECT_EQ(list.m_nSectionKind, kSectionProduct);

    using B = std::vector<std::uint8_t>;
    ASSERT_EQ(list.GetSize(), 5);
    EXPECT_EQ(list.GetElementNumber(0), 12);
    // A negative value is stored as two's complement cut to the size of the element, so -1 in two
    // bytes is FF FF.
    EXPECT_EQ(valueBytes(list, 0), (B{0xFF, 0xFF}));
    EXPECT_EQ(list.GetElementNumber(1), 5);
    EXPECT_EQ(valueBytes(list, 1), (B{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(list.GetElementNumber(2), 8);  // octal
    EXPECT_EQ(valueBytes(list, 2), (B{26}));
    EXPECT_EQ(valueBytes(list, 3), (B{0x80}));
    // The low byte comes first: -2147483648 is 0x80000000 and ends in 0x80.
    EXPECT_EQ(valueBytes(list, 4), (B{0, 0, 0, 0x80}));
    // The lines carry neither class nor attribute. In a product section the reader gives each
    // element these two.
    for (int i = 0; i < list.GetSize(); ++i) {
        EXPECT_EQ(list.GetElementClass(i), kParmClass);
        EXPECT_EQ(list.GetElementAttribute(i), kValueAttribute);
    }
}

TEST(ParmTextFile, OlderVersions) {
    // 20100: two columns, every element of size 2.
    CBlockElementList old;
    ASSERT_EQ(
        read(file("[Product]\t20100", without(productKeys(), "BrandCode"), {"1\t300", "2\t-2"}),
             old),
        0u);
    ASSERT_EQ(old.GetSize(), 2);
    EXPECT_EQ(old.GetElementSize(0), 2);
    EXPECT_EQ(old.GetElementSize(1), 2);
    // The two stored bytes are widened with zeros and not with the sign, so -2 reads back as
    // 0xFFFE and not 0xFFFFFFFE.
    EXPECT_EQ(old.GetElement(1)->GetValue32(), 0xFFFEu);
    // Up to 30106 there is no BrandCode line, and brand 2 is taken.
    EXPECT_EQ(old.m_nBrand, 2);
    CBlockElementList v30106;
    // 30106 already has the three columns but still no BrandCode. Together with the refusal of
    // 30107 in the result table this pins the version at which the key becomes required.
    ASSERT_EQ(
        read(file("[Product]\t30106", without(productKeys(), "BrandCode"), {"1 2 3"}), v30106), 0u);
    EXPECT_EQ(v30106.m_nBrand, 2);
    // A peripheral of 20000: no custom lines.
    CBlockElementList peripheral;
    ASSERT_EQ(read(file("[Peripheral]\t20000", without(without(productKeys(), "BrandCode"), "Cust"),
                        {"1 3"}),
                   peripheral),
              0u);
    EXPECT_EQ(peripheral.m_nSectionKind, kSectionPeripheral);
    // The custom code is 0 when the file has no line for it.
    EXPECT_EQ(peripheral.m_nCustomCode, 0u);
}

TEST(ParmTextFile, FamilyAnyAndMicros) {
    Lines keys = replaced(productKeys(), "FamilyCode", "FamilyCode = *");
    keys = replaced(keys, "ProdRev", "NumMicros = 2");
    // NumMicros stands at index 6 in place of ProdRev, so position 7 is directly behind it and
    // before CustCode. The reader expects one Firmware and Language pair for each micro here, and
    // a comment between the pairs is passed over.
    keys.insert(keys.begin() + 7, {"Firmware = 1002", "Language = 3", "; the second micro",
                                   "Firmware = 0x10", "Language = 65535"});
    CBlockElementList list;
    MicroRevisionRecord micros;
    ASSERT_EQ(read(product({"1 2 3"}, keys), list, &micros), 0u);
    // The * for the family is stored as 254.
    EXPECT_EQ(list.m_nFamily, 254);
    EXPECT_EQ(list.m_nHeaderKey, kHeaderKeyNumMicros);
    ASSERT_EQ(micros.count, 2);
    EXPECT_EQ(micros.micros[0].firmware, 1002);
    EXPECT_EQ(micros.micros[0].language, 3);
    EXPECT_EQ(micros.micros[1].firmware, 16);
    EXPECT_EQ(micros.micros[1].language, 65535);

    // Firmware above 65535.
    Lines bad = keys;
    // The long prefix hits the second Firmware line only. 65536 is one above the largest value
    // accepted, which the Language line before it shows to be 65535.
    bad = replaced(bad, "Firmware = 0x10", "Firmware = 65536");
    CBlockElementList refused;
    EXPECT_EQ(read(product({"1 2 3"}, bad), refused), kIncorrectData);
}

TEST(ParmTextFile, LinksFile) {
    // A line here is a parameter number and its source. The source may be decimal or hexadecimal,
    // so 0x30 is 48.
    const std::string links =
        file("[Links]\t40205", productKeys(), {"10    \t0", "11\t25", "12\t0x30"});
    CBlockElementList list;
    ASSERT_EQ(read(links, list), 0u);
    EXPECT_EQ(list.m_nSectionKind, kSectionLinks);
    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_EQ(list.GetElementAttribute(1), kLinkAttribute);
    // The file gives no size for a link; the reader sets 2.
    EXPECT_EQ(list.GetElementSize(1), 2);
    EXPECT_EQ(list.GetElement(1)->GetValue32(), 25u);
    EXPECT_EQ(list.GetElement(2)->GetValue32(), 0x30u);

    // Links lines never carry a size column, and a source is a parameter number.
    CBlockElementList threeColumns;
    // The third column is left over after the source and counts as trailing text, so the result is
    // kMissingInfo and not a complaint about a number.
    EXPECT_EQ(read(file("[Links]\t40205", productKeys(), {"10\t2\t5"}), threeColumns),
              kMissingInfo);
    CBlockElementList tooLarge;
    EXPECT_EQ(read(file("[Links]\t40205", productKeys(), {"10\t65536"}), tooLarge), kIncorrectData);
}

TEST(ParmTextFile, FurtherProductSectionAppends) {
    // A further header may be in capitals and without a version, although the first header of a
    // file is refused without one. The section must repeat its identity keys.
    Lines second = {"[PRODUCT]"};
    for (const std::string& k : replaced(productKeys(), "FamilyCode", "FamilyCode = 9"))
        second.push_back(k);
    second.push_back("20\t2\t4");
    Lines data = {"10\t2\t1"};
    data.insert(data.end(), second.begin(), second.end());
    CBlockElementList list;
    // Reading into an element list keeps parameter 10 and adds 20, while the identity is
    // overwritten. Family 9 of the second section therefore stands for both elements.
    ASSERT_EQ(read(product(data), list), 0u);
    EXPECT_EQ(list.GetSize(), 2);
    EXPECT_EQ(list.m_nFamily, 9);

    // The same text read into instances ends differently: one instance, with the identity and the
    // elements of the last section only.
    CConfigSetFile reader;
    CConfigInstanceList instances;
    const std::string text = product(data);
    ASSERT_EQ(reader.ReadParmDataToInstance(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size(), instances, kParmClass, kValueAttribute),
              0u);
    ASSERT_EQ(instances.GetSize(), 1);
    EXPECT_EQ(instances.GetFamilyCode(0), 9);
    CBlockElementList decoded;
    ASSERT_TRUE(instances.DecodeInstance(decoded, 0));
    ASSERT_EQ(decoded.GetSize(), 1);  // the further section replaced the first
    EXPECT_EQ(decoded.GetElementNumber(0), 20);
}

TEST(ParmTextFile, ReadIntoOneInstance) {
    Lines keys = replaced(productKeys(), "ProdRev", "NumMicros = 1");
    keys = replaced(keys, "PortNum", "PortNum = 4");
    keys.insert(keys.begin() + 7, {"Firmware = 1002", "Language = 1"});
    const std::string values = product({"10\t2\t-1", "11\t2\t7", "30\t4\t100000"}, keys);
    // One reader and one list serve the whole test, so each successful read must also replace what
    // the one before it left behind.
    CConfigSetFile reader;
    CConfigInstanceList list;
    const auto readInstance = [&](const std::string& text, std::uint8_t attribute) {
        return reader.ReadParmDataToInstance(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             text.size(), list, kParmClass, attribute);
    };
    ASSERT_EQ(readInstance(values, kValueAttribute), 0u);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.GetPort(0), 4);
    EXPECT_EQ(list.GetInstanceNumber(0), 1);
    EXPECT_EQ(list.m_nFileVersion, 4u);
    EXPECT_EQ(list.m_strFileTitle, "");
    EXPECT_EQ(list.m_nKind, kSectionProduct);
    // With NumMicros the revision comes from the firmware of the micro: 1002 splits into 1002 /
    // 100 = 10 and the remainder 2.
    EXPECT_EQ(list.GetFirmwareMajor(0), 10);
    EXPECT_EQ(list.GetFirmwareMinor(0), 2);
    EXPECT_EQ(list.GetCustomCode(0), 11);
    EXPECT_EQ(list.GetCustomRev(0), 12);
    EXPECT_EQ(list.GetBlockCount(0), 3);
    EXPECT_EQ(list.GetBlockList(0)->GetSize(), 3);
    CBlockElementList elements;
    // Decoding the blocks again proves that numbers, sizes and values survive the way through
    // them. 100000 does not fit into two bytes, so the last element also shows that size 4 is
    // kept.
    ASSERT_TRUE(list.DecodeInstance(elements, 0));
    ASSERT_EQ(elements.GetSize(), 3);
    EXPECT_EQ(elements.GetElement(0)->GetValue32(), 0xFFFFu);
    EXPECT_EQ(elements.GetElementSize(2), 4);
    EXPECT_EQ(elements.GetElement(2)->GetValue32(), 100000u);

    // Links get size 3: the source number and a 0 byte.
    ASSERT_EQ(readInstance(file("[Links]\t40205", productKeys(), {"10\t25"}), kLinkAttribute), 0u);
    EXPECT_EQ(list.m_nKind, kSectionLinks);
    CBlockElementList links;
    ASSERT_TRUE(list.DecodeInstance(links, 0));
    ASSERT_EQ(links.GetSize(), 1);
    // The element list of a links file has size 2 for the same line; the third byte is added on
    // the way into the instance. As it is the high byte and 0, the value still reads as 25.
    EXPECT_EQ(links.GetElementSize(0), 3);
    EXPECT_EQ(links.GetElementAttribute(0), kLinkAttribute);
    EXPECT_EQ(links.GetElement(0)->GetValue32(), 25u);

    // Old files cannot be sent as blocks, and the file must be what the caller asked for.
    EXPECT_EQ(readInstance(file("[Product]\t20100", without(productKeys(), "BrandCode"), {"1 2"}),
                           kValueAttribute),
              kNoFastDownload);
    // The attribute must agree with the section in the text, and a mismatch is refused in both
    // directions.
    EXPECT_EQ(readInstance(values, kLinkAttribute), kMissingInfo);
    EXPECT_EQ(readInstance(file("[Links]\t40205", productKeys(), {"10\t25"}), kValueAttribute),
              kMissingInfo);
    EXPECT_EQ(readInstance(product({}), kValueAttribute), kNoParameters);
}

TEST(ParmTextFile, ReadingFromDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("drive.ktp").toStdString();
    {
        // The inner scope closes the file, and so writes out its buffer, before the reader opens
        // it. It is opened without the text flag, since on Windows that would turn each LF into CR
        // LF and spoil the line ends.
        QFile out(QString::fromStdString(path));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const std::string text = product({"1\t2\t3"});
        out.write(text.data(), static_cast<qint64>(text.size()));
    }
    CConfigSetFile reader;
    CBlockElementList list;
    EXPECT_EQ(reader.ReadParmFile(path, list), 0u);
    EXPECT_EQ(list.GetSize(), 1);
    // The reader must not keep the file open after a successful read.
    EXPECT_EQ(reader.GetFileState(), CConfigSetFile::kClosed);
    // An empty path counts as an error of the caller, kApplicationError. A path that does not
    // exist, or that names a folder, is kOpenFailed.
    EXPECT_EQ(reader.ReadParmFile("", list), kApplicationError);
    EXPECT_EQ(reader.ReadParmFile(dir.filePath("none.ktp").toStdString(), list), kOpenFailed);
    EXPECT_EQ(reader.ReadParmFile(dir.path().toStdString(), list), kOpenFailed);
    CConfigInstanceList instances;
    // The same reader works again after the three failed calls, so a failure leaves nothing behind
    // that blocks the next read.
    EXPECT_EQ(reader.ReadParmFileToInstance(path, instances, kParmClass, kValueAttribute), 0u);
    EXPECT_EQ(reader.ReadParmFileToInstance("", instances, kParmClass, kValueAttribute),
              kApplicationError);
}

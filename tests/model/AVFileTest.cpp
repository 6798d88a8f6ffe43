// The line reader, the key readers and the string and file helpers.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>

#include "model/AVFile.h"
#include "platform/Strings.h"

namespace {

// A reader over the bytes given.
struct Text {
    explicit Text(const std::string& bytes) { file.OpenMemory(bytes); }
    CAVFile file;
};

}  // namespace

TEST(AVFile, ReadsCrLfLines) {
    Text t("first\r\n\r\n  second line \r\nlast");
    std::string line;
    ASSERT_TRUE(t.file.ReadLine(line, 80));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(t.file.ReadLine(line, 80));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(t.file.ReadLine(line, 80));
    EXPECT_EQ(line, "  second line ");
    ASSERT_TRUE(t.file.ReadLine(line, 80));  // the end of the file ends a line
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(t.file.ReadLine(line, 80));  // nothing left
    EXPECT_EQ(t.file.GetLineCount(), 4u);
}

TEST(AVFile, LineEndingsOtherThanCrLfFail) {
    struct Case {
        const char* bytes;
        const char* what;
    };
    const Case cases[] = {
        {"first\nsecond\n", "LF only"},
        {"\n", "a bare LF first"},
        {"first\rsecond\r\n", "CR without LF"},
        {"first\r", "CR at the end of the file"},
        {"", "an empty file"},
    };
    for (const Case& c : cases) {
        Text t(c.bytes);
        std::string line;
        EXPECT_FALSE(t.file.ReadLine(line, 80)) << c.what;
        EXPECT_EQ(t.file.GetLineCount(), 0u) << c.what;
    }
}

TEST(AVFile, LineLengthIsBoundedBySize) {
    const std::string l79(79, 'a'), l80(80, 'b');
    Text ok(l79 + "\r\n");
    std::string line;
    EXPECT_TRUE(ok.file.ReadLine(line, 80));
    EXPECT_EQ(line.size(), 79u);
    Text tooLong(l80 + "\r\n");
    EXPECT_FALSE(tooLong.file.ReadLine(line, 80));
    Text tiny("\r\nx\r\n");
    EXPECT_TRUE(tiny.file.ReadLine(line, 1));  // an empty line fits size 1
    EXPECT_FALSE(tiny.file.ReadLine(line, 1));
}

TEST(AVFile, KeyValues) {
    Text t(
        "; comment\r\n"
        "\r\n"
        "   Name   =   abc  \r\n"
        "NAMEPLATE = 5\r\n"  // starts with the key but is another key
        "\t ; another comment\r\n"
        "name = second\r\n"
        "Comment = x\r\n"
        "Version = 3\r\n");
    std::string value;
    EXPECT_EQ(t.file.GetKeyValue(value, 80, "Name"), 1);
    EXPECT_EQ(value, "abc  ");                            // trailing blanks belong to the value
    EXPECT_EQ(t.file.GetKeyValue(value, 80, "name"), 1);  // NAMEPLATE passed over, case ignored
    EXPECT_EQ(value, "second");
    // The next key line is Comment: Version is not looked for further.
    EXPECT_EQ(t.file.GetKeyValue(value, 80, "Version"), 0);
    EXPECT_EQ(t.file.GetKeyValue(value, 80, "Version"), 1);
    EXPECT_EQ(value, "3");
}

TEST(AVFile, KeySearchEndsAtTheNextSectionAndAtEmptyValues) {
    Text t("Empty =   \r\n  [Next]\r\nKey = 1\r\n");
    std::string value = "old";
    EXPECT_EQ(t.file.GetKeyValue(value, 80, "Empty"), 0);
    EXPECT_EQ(value, "");
    EXPECT_EQ(t.file.GetKeyValue(value, 80, "Key"), 0);  // stops at the header
    EXPECT_EQ(t.file.GetKeyValue(value, 80, "Key"), 1);
}

TEST(AVFile, ValueIsCutToTheOutputSize) {
    Text t("Key=0123456789\r\n");
    std::string value;
    EXPECT_EQ(t.file.GetKeyValue(value, 5, "Key"), 1);
    EXPECT_EQ(value, "0123");
}

TEST(AVFile, TwoKeyLookupSaysWhichMatched) {
    Text t("Links = 1\r\nParameters = 2\r\nOther = 3\r\n");
    std::string value;
    EXPECT_EQ(t.file.GetKeyValue(value, 80, "Parameters", "Links"), 2);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(t.file.GetKeyValue(value, 80, "Parameters", "Links"), 3);
    EXPECT_EQ(value, "2");
    EXPECT_EQ(t.file.GetKeyValue(value, 80, "Parameters", "Links"), 0);
}

TEST(AVFile, ReadsADiskFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("keys.txt").toStdString();
    {
        std::ofstream out(path, std::ios::binary);
        out << "[Section]\r\nKey = value\r\n";
    }
    CAVFile f;
    ASSERT_TRUE(f.Open(path, CFile::modeRead | CFile::typeBinary));
    std::string line, value;
    ASSERT_TRUE(f.ReadLine(line, 80));
    EXPECT_EQ(line, "[Section]");
    EXPECT_EQ(f.GetKeyValue(value, 80, "Key"), 1);
    EXPECT_EQ(value, "value");
    f.Close();
    CFileException error;
    EXPECT_FALSE(f.Open(dir.filePath("missing.txt").toStdString(), CFile::modeRead, &error));
    std::string text;
    GetFileErrorText(error, text);
    EXPECT_EQ(text.rfind("Could not open file.\nFile Error: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("Could not open file.\nFile Error: ").size());
}

TEST(FileHelpers, FileErrorTextWithoutMessage) {
    CFileException error;
    std::string text;
    GetFileErrorText(error, text);
    EXPECT_EQ(text, "Could not create file.");
    // A message with printf directives is inserted as it stands.
    error.m_strError = "bad %s %n name";
    GetFileErrorText(error, text);
    EXPECT_EQ(text, "Could not open file.\nFile Error: bad %s %n name");
    error.m_strError = std::string(400, 'e');  // cut to 255 characters
    GetFileErrorText(error, text);
    EXPECT_EQ(text.size(), std::string("Could not open file.\nFile Error: ").size() + 255);
}

TEST(FileHelpers, StripFileNameChars) {
    const std::pair<std::string, std::string> cases[] = {
        {"Drive: A/B", "Drive AB"},          {"a\"b<c>d\\e|f", "abcdef"},
        {"keep *?.-_()", "keep *?.-_()"},    {std::string("tab\there\x01\x1f"), "tabhere"},
        {std::string("hi\x80\xff!"), "hi!"}, {"", ""},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        StripFileNameChars(text);
        EXPECT_EQ(text, out) << in;
    }
    std::string longName(5000, 'x');  // any length
    longName[4000] = ':';
    StripFileNameChars(longName);
    EXPECT_EQ(longName, std::string(4999, 'x'));
}

TEST(FileHelpers, BoundedCopies) {
    std::string d = "old";
    StrCopyN("abcdef", d, 3);
    EXPECT_EQ(d, "abc");
    StrCopyN("ab", d, 10);
    EXPECT_EQ(d, "ab");
    StrCopyN(nullptr, d, 3);
    EXPECT_EQ(d, "");
    StrCopyMax(d, "abcdef", 0);
    EXPECT_EQ(d, "");
    StrCopyMax(d, "abcdef", 4);
    EXPECT_EQ(d, "abcd");
    StrCopyUpTo("abcdef", d, 2);  // positions 0 to 2
    EXPECT_EQ(d, "abc");
    StrCopyUpTo("abcdef", d, -1);
    EXPECT_EQ(d, "");
    StrCopyUpTo(nullptr, d, 4);
    EXPECT_EQ(d, "");
    StrCopy(nullptr, d);
    EXPECT_EQ(d, "");
    StrCopyTo(d, "xyz");
    EXPECT_EQ(d, "xyz");
    AssignTrimRight("name \t  ", d);
    EXPECT_EQ(d, "name");
    const char* p = " \t x";
    CAVFile::SkipBlanks(p);
    EXPECT_EQ(*p, 'x');
}

TEST(FileHelpers, FileExistsOnlyForFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("f.bin").toStdString();
    std::ofstream(file) << "x";
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(dir.path().toStdString()));
    EXPECT_FALSE(FileExists(dir.filePath("none").toStdString()));
    EXPECT_FALSE(FileExists(""));
}

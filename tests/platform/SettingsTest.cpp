#include <gtest/gtest.h>

#include <QFile>

#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "support/ScriptedModal.h"

using namespace kt::platform;

TEST(Profile, IntsAndStringsRoundTripWithDefaults) {
    EXPECT_EQ(GetProfileInt("Settings", "Comm Type", 7), 7);
    EXPECT_EQ(GetProfileString("Settings", "Baud Rate", "9600"), "9600");
    ASSERT_TRUE(WriteProfileInt("Settings", "Comm Type", 1));
    ASSERT_TRUE(WriteProfileString("Settings", "Baud Rate", "38400"));
    EXPECT_EQ(GetProfileInt("Settings", "Comm Type", 7), 1);
    EXPECT_EQ(GetProfileString("Settings", "Baud Rate", "9600"), "38400");
    // A key in another section is another key.
    EXPECT_EQ(GetProfileInt("ColumnWidth", "Comm Type", -1), -1);
    // A string that is not a number reads as the default.
    WriteProfileString("Settings", "TimeoutMsec", "soon");
    EXPECT_EQ(GetProfileInt("Settings", "TimeoutMsec", 3000), 3000);
    // The file lives in the user's config folder, which the tests point at a
    // temporary folder.
    const std::string path = ProfileFilePath();
    EXPECT_NE(path.find(qgetenv("XDG_CONFIG_HOME").toStdString()), std::string::npos);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
}

TEST(Profile, CommonKeyValuesPerUser) {
    EXPECT_EQ(GetCommonKeyValue("Help Path", "none"), "none");
    ASSERT_TRUE(WriteCommonKeyValue("Help Path", "/opt/help"));
    EXPECT_EQ(GetCommonKeyValue("Help Path"), "/opt/help");
}

TEST(Strings, TableOverridesAndFormat) {
    EXPECT_EQ(LoadString(40273), "40205");
    EXPECT_TRUE(LoadString(999999).empty());
    SetStringOverrides({{40273, "30202"}, {5, "five"}});
    EXPECT_EQ(LoadString(40273), "30202");
    EXPECT_EQ(LoadString(5), "five");
    ClearStringOverrides();
    EXPECT_EQ(LoadString(40273), "40205");
    EXPECT_EQ(Format("Parameter %d, Value %ld", 12, 70000L), "Parameter 12, Value 70000");
}

TEST(Modal, DefaultAnswersFollowTheDefaultButton) {
    struct Case {
        UINT flags;
        int result;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
        {MB_YESNO, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_RETRYCANCEL, IDRETRY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultResult(c.flags), c.result) << c.flags;
}

TEST(Modal, ScriptedServiceAnswersAndRecords) {
    kt::test::ScopedModal modal;
    modal->AnswerMessage(IDNO);
    EXPECT_EQ(KtMessageBox(40273, MB_YESNO), IDNO);
    EXPECT_EQ(KtMessageBox("Plain text", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    ASSERT_EQ(modal->Messages().size(), 2u);
    EXPECT_EQ(modal->Messages()[0].text, "40205");
    EXPECT_EQ(modal->Messages()[0].id, 40273u);
    EXPECT_EQ(modal->Messages()[1].text, "Plain text");
}

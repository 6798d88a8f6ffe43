// The common folders of the maker's products and the program's help.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/AppFixture.h"
#include "app/Arvnt.h"
#include "app/FileNotFoundDlg.h"
#include "platform/Profile.h"

using namespace kt;

namespace {

class CommonPath : public testing::Test {
  protected:
    std::string Data(const std::string& rest) const { return folders.Path("data") + rest; }
    static void Touch(const std::string& path) {
        QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::WriteOnly);
    }
    test::FreshFolders folders;
    test::ScopedModal modal;
};

}  // namespace

TEST_F(CommonPath, NetworkFileDefaultsAndItsFolderIsRemembered) {
    std::string path;
    ASSERT_TRUE(CArvntApp::GetCommonPath(path, 4));
    const std::string folder = Data("/Halvorn Dadureruda/Common/Network/");
    EXPECT_EQ(path, folder + "Network.txt");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());
    EXPECT_EQ(platform::GetCommonKeyValue("Network Path"), folder);
    // Read back, the stored folder is the answer.
    ASSERT_TRUE(CArvntApp::GetCommonPath(path, 4));
    EXPECT_EQ(path, folder);
    EXPECT_TRUE(modal->Log().empty());
}

TEST_F(CommonPath, NetworkPathUnderTheCommonFolderAndFolderNames) {
    // The common folder of the maker's products gives the default.
    platform::WriteCommonKeyValue("Path", folders.Path("maker"));
    std::string path;
    ASSERT_TRUE(CArvntApp::GetCommonPath(path, 4));
    EXPECT_EQ(path, folders.Path("maker") + "/Network/Network.txt");

    // A stored folder with a dot in an upper folder's name is a folder, and
    // is created when missing.
    const std::string dotted = folders.Path(".hidden/nets");
    platform::WriteCommonKeyValue("Network Path", dotted);
    ASSERT_TRUE(CArvntApp::GetCommonPath(path, 4));
    EXPECT_EQ(path, dotted);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dotted)).isDir());

    // A folder that cannot be created is reported.
    Touch(folders.Path("plain-file"));
    platform::WriteCommonKeyValue("Network Path", folders.Path("plain-file/sub/list.txt"));
    EXPECT_FALSE(CArvntApp::GetCommonPath(path, 4));
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].text, "Could not create directory for network file.");
}

TEST_F(CommonPath, ControlFolderIsCreatedOnlyWhenAsked) {
    std::string path;
    EXPECT_FALSE(CArvntApp::GetCommonPath(path, 3));
    const std::string folder = Data("/Halvorn Dadureruda/Common/Control/");
    EXPECT_FALSE(QFileInfo(QString::fromStdString(folder)).exists());
    ASSERT_TRUE(CArvntApp::GetCommonPath(path, 2));
    EXPECT_EQ(path, folder);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());
    EXPECT_EQ(platform::GetCommonKeyValue("Control Path"), folder);
    ASSERT_TRUE(CArvntApp::GetCommonPath(path, 3));
    EXPECT_EQ(path, folder);
}

TEST_F(CommonPath, MissingHelpFolderAsksToLocateIt) {
    const std::string folder = Data("/Halvorn Dadureruda/Common/Help/");
    std::string path;
    modal->AnswerMessage(IDNO);
    EXPECT_FALSE(CArvntApp::GetCommonPath(path, 1));
    EXPECT_EQ(path, folder);
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].text,
              "Help folder '" + folder +
                  "' is not found. \nWould you like to locate the folder for the Help File?");
    EXPECT_EQ(modal->Messages()[0].caption, "KT Utilities Warning");
    EXPECT_EQ(platform::GetCommonKeyValue("Help Path"), "");

    // Yes, then a folder the user picks: stored with a trailing separator.
    const std::string chosen = folders.Path("my-help");
    QDir().mkpath(QString::fromStdString(chosen));
    Touch(chosen + "/ktutilities.chm");
    modal->ClearLog();
    modal->AnswerMessage(IDYES);
    modal->AnswerFolder(chosen);
    ASSERT_TRUE(CArvntApp::GetCommonPath(path, 0));
    EXPECT_EQ(path, chosen + "/ktutilities.chm");
    EXPECT_EQ(platform::GetCommonKeyValue("Help Path"), chosen + "/");
    ASSERT_EQ(modal->Log().size(), 2u);
    EXPECT_EQ(modal->Log()[1].kind, "folder");
    EXPECT_EQ(modal->Log()[1].text, "Select the path to the help file folder.");

    // Yes, then cancel the browser: the folder as it was, and false.
    platform::WriteCommonKeyValue("Help Path", folders.Path("gone/"));
    modal->AnswerMessage(IDYES);
    EXPECT_FALSE(CArvntApp::GetCommonPath(path, 1));
    EXPECT_EQ(path, folders.Path("gone/"));
}

TEST_F(CommonPath, HelpFileMustExist) {
    const std::string folder = Data("/Halvorn Dadureruda/Common/Help/");
    QDir().mkpath(QString::fromStdString(folder));
    std::string path;
    EXPECT_FALSE(CArvntApp::GetCommonPath(path, 0));
    EXPECT_EQ(path, folder + "ktutilities.chm");
    EXPECT_EQ(platform::GetCommonKeyValue("Help Path"), folder);
    Touch(folder + "ktutilities.chm");
    EXPECT_TRUE(CArvntApp::GetCommonPath(path, 0));
    EXPECT_TRUE(modal->Log().empty());
}

TEST_F(CommonPath, FolderExistsRejectsFilesAndHiddenFoldersWhenAsked) {
    const std::string hidden = folders.Path(".secret");
    QDir().mkpath(QString::fromStdString(hidden));
    Touch(folders.Path("file.txt"));
    EXPECT_TRUE(CArvntApp::FolderExists(folders.Path(""), true));
    EXPECT_TRUE(CArvntApp::FolderExists(hidden, false));
    EXPECT_FALSE(CArvntApp::FolderExists(hidden, true));
    EXPECT_FALSE(CArvntApp::FolderExists(hidden + "/", true));
    EXPECT_FALSE(CArvntApp::FolderExists(folders.Path("file.txt"), false));
    EXPECT_FALSE(CArvntApp::FolderExists("", false));
}

TEST_F(CommonPath, ShowHelpReportsABrokenHelpFileOnlyForAContext) {
    const std::string folder = Data("/Halvorn Dadureruda/Common/Help/");
    Touch(folder + "ktutilities.chm");
    // Context 0 that fails: nothing shown.
    modal->AnswerHelp(false);
    CArvntApp::ShowHelp(0);
    EXPECT_TRUE(modal->Messages().empty());
    ASSERT_EQ(modal->Log().size(), 1u);
    EXPECT_EQ(modal->Log()[0].id, 0u);

    // Context 191 that fails, then the default topic that fails too.
    modal->ClearLog();
    modal->AnswerHelp(false);
    modal->AnswerHelp(false);
    CArvntApp::ShowHelp(191);
    ASSERT_EQ(modal->Log().size(), 3u);
    EXPECT_EQ(modal->Log()[0].id, 191u);
    EXPECT_EQ(modal->Log()[1].id, 0u);
    EXPECT_EQ(modal->Log()[2].kind, "message");
    EXPECT_EQ(modal->Log()[2].text,
              "Help file " + folder +
                  "ktutilities.chm corrupted.\nPlease, contact Halvorn Dadureruda for updated "
                  "Help file !");
    EXPECT_EQ(modal->Log()[2].caption, "KT Utilities Error");
    EXPECT_EQ(modal->Log()[2].flags & MB_ICONMASK, MB_ICONSTOP);

    // The context fails but the default topic opens: no message.
    modal->ClearLog();
    modal->AnswerHelp(false);
    modal->AnswerHelp(true);
    CArvntApp::ShowHelp(221);
    EXPECT_TRUE(modal->Messages().empty());
}

TEST_F(CommonPath, ShowHelpWithoutTheFileOffersTheDownloadPage) {
    const std::string folder = Data("/Halvorn Dadureruda/Common/Help/");
    QDir().mkpath(QString::fromStdString(folder));
    QString shownFile, shownPage;
    modal->AnswerDialog([&](platform::ModalDialog& d) {
        auto& dlg = dynamic_cast<CFileNotFoundDlg&>(d);
        dlg.InitDialog();
        shownFile = dlg.m_file->text();
        shownPage = dlg.m_link->text();
        dlg.show();
        test::SaveShot(dlg, "file-not-found");
        return IDOK;
    });
    CArvntApp::ShowHelp(100);
    ASSERT_EQ(modal->Log().size(), 1u);
    EXPECT_EQ(modal->Log()[0].kind, "dialog");
    EXPECT_EQ(modal->Log()[0].id, 221u);
    EXPECT_EQ(shownFile.toStdString(), folder + "ktutilities.chm");
    EXPECT_EQ(shownPage.toStdString(), "https://www.example.com/kt-utilities/help");
}

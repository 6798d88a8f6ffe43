// The product's control bar: the caution, the items built from the control
// configuration, failed files, and showing and hiding the bar.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <deque>
#include <filesystem>

#include "ModelSupport.h"
#include "model/ModelServices.h"
#include "model/ProductDevice.h"
#include "support/ScriptedModal.h"

using namespace kt;

namespace {

class FakeHost : public IControlBarHost {
  public:
    FakeHost() { SetControlBarHost(this); }
    ~FakeHost() override { SetControlBarHost(nullptr); }

    bool GetLoadCautionFlag() const override { return cautionFlag; }
    void SetLoadCautionFlag(bool on) override { cautionFlag = on; }
    int RunLoadCaution(bool& doNotShowAgain) override {
        ++cautions;
        doNotShowAgain = tickBox;
        return cautionAnswer;
    }
    void ShowLocatingFileError(const std::string& file, const std::string& page) override {
        calls.push_back("locating " + file);
        EXPECT_FALSE(page.empty());
    }
    int RunExitCaution() override {
        calls.push_back("exit caution");
        return exitAnswer;
    }
    void ShowCannotCreateBar() override { calls.push_back("cannot create"); }
    void ShowControlBar(CProductDevice&) override { calls.push_back("show"); }
    void RemoveControlBar(CProductDevice&) override { calls.push_back("remove"); }
    void ReleaseControl(CProductDevice&) override { calls.push_back("release"); }

    bool cautionFlag = false;
    bool tickBox = false;
    int cautionAnswer = IDOK;
    int cautions = 0;
    int exitAnswer = IDYES;
    std::vector<std::string> calls;
};

class ProductBar : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.path().toStdString() + "/";
        model::SetCommonPathProvider([this](std::string& path, std::uint16_t) {
            path = m_folder;
            return true;
        });
        product.m_nLinkKind = 0;
        product.m_nFirmwareMajor = 1;
        product.m_nFamily = 0x22;
    }
    void TearDown() override { model::SetCommonPathProvider({}); }
    std::string FileName() const { return m_folder + "0001220001.bin"; }
    void Install(const std::string& fixture) {
        std::filesystem::copy_file(test::ModelDataPath(fixture), FileName(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    FakeHost host;
    test::ScopedModal modal;
    CProductDevice product;

  private:
    QTemporaryDir m_dir;
    std::string m_folder;
};

}  // namespace

TEST_F(ProductBar, ProductConstruction) {
    EXPECT_EQ(product.GetKind(), kTreeProduct);
    EXPECT_EQ(product.GetSubIndex(), 1);
    EXPECT_EQ(AddressRecord::FromBytes(product.GetRoute()), AddressRecord(0, 1, 0));
    EXPECT_TRUE(product.IsProduct());
    EXPECT_EQ(product.GetControlItemCount(), 0);
    EXPECT_EQ(product.GetControlButtonStyle(0), -1);
    product.SetSupportsLinks(true);
    EXPECT_TRUE(product.SupportsLinks());
    product.SetCustomRev(0x0203);
    EXPECT_EQ(product.GetCustomRev(), 0x0203u);
}

TEST_F(ProductBar, ItemsFollowTheFile) {
    Install("cc_good.bin");
    std::string error;
    ASSERT_TRUE(product.LoadControlBar(error));
    EXPECT_EQ(error, "");
    ASSERT_EQ(product.GetControlItemCount(), 7);
    const int kinds[] = {0, 0, 0, 1, 2, 3, 4};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(product.GetControlItemKind(i), kinds[i]) << i;
    EXPECT_EQ(product.GetControlButtonCount(), 3);
    EXPECT_EQ(product.GetControlButtonStyle(1), 1);
    EXPECT_EQ(product.GetControlButtonStyle(3), -1);  // a feature item is not a button
    EXPECT_EQ(*product.GetControlItemText(0), "Start");
    EXPECT_EQ(*product.GetControlItemTip(0), "Start the drive");
    EXPECT_EQ(*product.GetControlItemIconFile(2), "jog.ico");
    EXPECT_EQ(product.GetControlItemText(4), nullptr);
    const CControlItemList* items = product.GetControlItems();
    EXPECT_EQ(items->GetCommandMask(0), 0x0003u);
    EXPECT_EQ(items->GetSetBits(2), 0x0004u);
    EXPECT_EQ(items->GetStateMask(2), 0x0008u);
    EXPECT_EQ(items->GetReleaseBits(9), 0u);
    EXPECT_EQ(items->m_nConfigFormat, 1);
}

TEST_F(ProductBar, SliderRecordAloneGivesABar) {
    Install("cc_slider_only.bin");
    std::string error;
    ASSERT_TRUE(product.LoadControlBar(error));
    ASSERT_EQ(product.GetControlItemCount(), 1);
    EXPECT_EQ(product.GetControlItemKind(0), kControlSlider);
    EXPECT_EQ(product.GetControlButtonCount(), 0);
}

TEST_F(ProductBar, FileWithNothingToShowGivesNoBar) {
    Install("cc_empty.bin");
    std::string error;
    EXPECT_FALSE(product.LoadControlBar(error));
    EXPECT_EQ(error, "");
}

TEST_F(ProductBar, CautionIsShownUntilAnsweredOkWithTheBoxTicked) {
    Install("cc_good.bin");
    std::string error;
    host.cautionAnswer = IDCANCEL;
    host.tickBox = true;
    EXPECT_FALSE(product.LoadControlBar(error));
    EXPECT_FALSE(host.cautionFlag);  // the box counts only with OK
    EXPECT_EQ(product.GetControlItemCount(), 0);
    host.cautionAnswer = IDOK;
    host.tickBox = false;
    EXPECT_TRUE(product.LoadControlBar(error));
    EXPECT_FALSE(host.cautionFlag);
    host.tickBox = true;
    EXPECT_TRUE(product.LoadControlBar(error));
    EXPECT_TRUE(host.cautionFlag);
    EXPECT_TRUE(product.LoadControlBar(error));
    EXPECT_EQ(host.cautions, 3);  // not shown again
}

TEST_F(ProductBar, MissingFileShowsTheLocatingDialog) {
    std::string error;
    EXPECT_FALSE(product.LoadControlBar(error));
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0], "locating " + FileName());
    EXPECT_EQ(error, "");
}

TEST_F(ProductBar, FailedFileIsNotReusedOnTheNextAttempt) {
    Install("cc_bad_crc.bin");
    std::string error;
    EXPECT_FALSE(product.LoadControlBar(error));
    EXPECT_EQ(error,
              "The CRC in the Control Configuration file is not valid.  Please install a new file "
              "for this product.");
    EXPECT_EQ(product.GetControlConfig(), nullptr);
    EXPECT_EQ(product.GetControlItemCount(), 0);
    Install("cc_good.bin");  // the user installs a good file
    EXPECT_TRUE(product.LoadControlBar(error));
    EXPECT_EQ(product.GetControlItemCount(), 7);
}

TEST_F(ProductBar, ShowingAndHiding) {
    Install("cc_bad_crc.bin");
    product.ShowControlBar(true, false);
    EXPECT_EQ(product.m_bControlBarShown, 0u);
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].caption, "KT Utilities Error");
    EXPECT_EQ(modal->Messages()[0].flags & MB_ICONMASK, MB_ICONSTOP);
    EXPECT_TRUE(host.calls.empty());

    Install("cc_good.bin");
    product.ShowControlBar(true, false);
    EXPECT_EQ(product.m_bControlBarShown, 1u);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"show"}));

    host.calls.clear();
    host.exitAnswer = IDNO;
    product.ShowControlBar(false, false);
    EXPECT_EQ(product.m_bControlBarShown, 1u);  // still under control
    EXPECT_EQ(host.calls, (std::vector<std::string>{"exit caution"}));

    host.calls.clear();
    host.exitAnswer = IDYES;
    product.ShowControlBar(false, false);
    EXPECT_EQ(product.m_bControlBarShown, 0u);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"exit caution", "release", "remove"}));

    host.calls.clear();
    product.m_bControlBarShown = 1;
    product.ShowControlBar(false, true);
    EXPECT_EQ(product.m_bControlBarShown, 0u);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"cannot create", "remove"}));
}

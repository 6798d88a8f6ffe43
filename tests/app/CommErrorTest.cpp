// The Communication Error dialog: decoding of the error block into texts, and
// the dialog's message, caption and Continue form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>

#include "app/AppFixture.h"
#include "comm/CommErrorDlg.h"
#include "comm/CommErrorText.h"
#include "platform/Strings.h"

using namespace kt;

namespace {

wire::ErrorBlock block(std::uint8_t errorClass, std::uint16_t code) {
    wire::ErrorBlock b;
    b.SetErrorClass(errorClass);
    b.SetErrorCode(code);
    return b;
}

struct CodeCase {
    std::uint8_t errorClass;
    std::uint16_t code;
    const char* errorCode;
    const char* description;
};

}  // namespace

TEST(CommErrorText, ErrorCodeAndDescriptionByClass) {
    const CodeCase cases[] = {
        {0, 16, "STS 0x10", "Illegal command"},
        {0, 3, "STS 0x3", ""},
        {0, 2, "STS 0x2", "Timeout"},
        {0, 5, "STS 0x5", "Timeout"},
        {0, 48, "STS 0x30", "Product not responding"},
        {1, 18, "EXT STS 0x12", "Data is out of range"},
        {1, 31, "EXT STS 0x1f", "Object state conflict"},
        {1, 3, "EXT STS 0x3", ""},
        {2, 1, "Tamlink error 0x1", "Service not supported"},
        {2, 3, "Tamlink error 0x3", "Class not supported"},
        {2, 7, "Tamlink error 0x7", "Object state conflict"},
        {2, 8, "Tamlink error 0x8", ""},
        {2, 10, "Tamlink error 0xa", ""},
        {3, 5, "Object error 0x5", "Attribute not supported"},
        {3, 8, "Object error 0x8", ""},
        {3, 10, "Object error 0xa", "Device did not respond"},
        {3, 11, "Object error 0xb", "Resource unavailable"},
        {3, 12, "Object error 0xc", "Transport error"},
        {3, 13, "Object error 0xd", ""},
        {4, 0x1f, "CIP Error 0x1f", ""},
        // The Ethernet library's own codes keep their number as every code does.
        {5, 192, "Enet Error 0xc0", "Send - Comm. Error"},
        {5, 193, "Enet Error 0xc1", "Rcv - Comm. Error"},
        {5, 194, "Enet Error 0xc2", "Bad Response SendRRData"},
        {5, 8, "Enet Error 0x8", "CIP service error"},
        {6, 16, "Unknown Error 0x10", ""},
        {255, 1, "Unknown Error 0x1", ""},
        {0, 0, "STS 0", ""},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << int(c.errorClass) << " code " << c.code);
        const comm::CommErrorTexts t = comm::DecodeCommError(block(c.errorClass, c.code));
        EXPECT_EQ(t.errorCode, c.errorCode);
        EXPECT_EQ(t.description, c.description);
    }
}

TEST(CommErrorText, NodePortAndAddress) {
    wire::ErrorBlock b;
    b.SetNode(7);
    b.SetPort(255);
    b.SetAddressKind(2);
    b.SetAddress((192u << 24) | (168u << 16) | (1u << 8) | 20u);
    comm::CommErrorTexts t = comm::DecodeCommError(b);
    EXPECT_EQ(t.node, "7");
    EXPECT_EQ(t.port, "0");
    EXPECT_EQ(t.address, "192.168.1.20");

    b.SetPort(3);
    b.SetAddressKind(0);
    b.SetAddress(5);
    t = comm::DecodeCommError(b);
    EXPECT_EQ(t.port, "3");
    EXPECT_EQ(t.address, "5");

    b.SetAddressKind(1);
    b.SetAddress(63);
    EXPECT_EQ(comm::DecodeCommError(b).address, "63");
    b.SetAddressKind(4);
    b.SetAddress((10u << 24) | (1u << 8) | 2u);
    EXPECT_EQ(comm::DecodeCommError(b).address, "10.0.1.2");
}

TEST(CommErrorText, ClassInstanceAttributeOrFileAndElement) {
    wire::ErrorBlock b;
    b.SetClassOrFile(0x93);
    b.SetInstanceOrElement(12);
    b.SetAttribute(9);
    comm::CommErrorTexts t = comm::DecodeCommError(b);
    EXPECT_EQ(t.classLabel, "Class:");
    EXPECT_EQ(t.classValue, "0x93");
    EXPECT_EQ(t.instanceLabel, "Instance:");
    EXPECT_EQ(t.instanceValue, "12");
    EXPECT_TRUE(t.attributeShown);
    EXPECT_EQ(t.attributeValue, "9");

    b.SetFileElement(true);
    t = comm::DecodeCommError(b);
    EXPECT_EQ(t.classLabel, "File:");
    EXPECT_EQ(t.classValue, "147");
    EXPECT_EQ(t.instanceLabel, "Element:");
    EXPECT_EQ(t.instanceValue, "12");
    EXPECT_FALSE(t.attributeShown);
}

class CommErrorDialog : public testing::Test {
  protected:
    test::FreshFolders folders;
};

TEST_F(CommErrorDialog, MessageAndCaptionByIdOrText) {
    wire::ErrorBlock b = block(2, 3);
    b.SetNode(4);
    {
        CCommErrorDlg dlg(b, 207);
        dlg.InitDialog();
        EXPECT_EQ(dlg.m_message1162->text().toStdString(),
                  "An error occured while communicating to a device.");
        EXPECT_EQ(dlg.windowTitle(), "Communication Error");
        EXPECT_EQ(dlg.m_errorCode1161->text(), "Tamlink error 0x3");
        EXPECT_EQ(dlg.m_description1333->text(), "Class not supported");
        EXPECT_EQ(dlg.m_node1156->text(), "4");
    }
    {
        // The text wins over the id, for the message and for the caption.
        CCommErrorDlg dlg(b, 207, 208);
        dlg.m_strMessage = "Parameter 12, Value 5000";
        dlg.m_strCaption = "An error occurred while writing a value.";
        dlg.InitDialog();
        EXPECT_EQ(dlg.m_message1162->text(), "Parameter 12, Value 5000");
        EXPECT_EQ(dlg.windowTitle(), "An error occurred while writing a value.");
    }
    {
        // A caption with two numbers is filled with the caption bytes.
        platform::SetStringOverrides(
            {{40115, "File %u - Reading Group %u"}, {40116, "Reading %s %n %u"}});
        CCommErrorDlg dlg(b, 208, 40115, 3, 7);
        dlg.InitDialog();
        EXPECT_EQ(dlg.windowTitle(), "File 3 - Reading Group 7");
        // Caption byte 1 zero: the text as it stands.
        CCommErrorDlg plain(b, 208, 40115, 0, 7);
        plain.InitDialog();
        EXPECT_EQ(plain.windowTitle(), "File %u - Reading Group %u");
        // A text with conversions the caller did not mean is filled safely.
        CCommErrorDlg odd(b, 208, 40116, 1, 2);
        odd.InitDialog();
        EXPECT_EQ(odd.windowTitle(), "Reading 1 %n 2");
    }
}

TEST_F(CommErrorDialog, FileAndElementHideTheAttribute) {
    wire::ErrorBlock b = block(0, 16);
    b.SetFileElement(true);
    b.SetClassOrFile(3);
    b.SetInstanceOrElement(40);
    CCommErrorDlg dlg(b, 207);
    dlg.InitDialog();
    dlg.show();
    EXPECT_EQ(dlg.m_classLabel1332->text(), "File:");
    EXPECT_EQ(dlg.m_class1158->text(), "3");
    EXPECT_EQ(dlg.m_instanceLabel1331->text(), "Element:");
    EXPECT_EQ(dlg.m_instance1159->text(), "40");
    EXPECT_FALSE(dlg.m_attributeLabel1330->isVisible());
    EXPECT_FALSE(dlg.m_attribute1160->isVisible());
    test::SaveShot(dlg, "comm-error-file-element");
}

TEST_F(CommErrorDialog, ContinueModeOffersContinueAndCancel) {
    wire::ErrorBlock b = block(5, 193);
    b.SetAddressKind(2);
    b.SetAddress((127u << 24) | 1u);
    {
        CCommErrorDlg dlg(b, 207);
        dlg.InitDialog();
        dlg.show();
        EXPECT_EQ(dlg.m_ok->text(), "OK");
        EXPECT_FALSE(dlg.m_cancel->isVisible());
        EXPECT_FALSE(dlg.m_cancel->isEnabled());
        test::SaveShot(dlg, "comm-error");
    }
    CCommErrorDlg dlg(b, 207);
    dlg.m_nContinueMode = 1;
    dlg.InitDialog();
    dlg.show();
    EXPECT_EQ(dlg.m_ok->text(), "Continue");
    EXPECT_TRUE(dlg.m_cancel->isVisible());
    EXPECT_TRUE(dlg.m_cancel->isEnabled());
    EXPECT_EQ(dlg.m_address1328->text(), "127.0.0.1");
    test::SaveShot(dlg, "comm-error-continue");
    dlg.m_cancel->click();
    EXPECT_EQ(dlg.result(), IDCANCEL);
}

TEST_F(CommErrorDialog, F1OpensHelpAtTheDialogContext) {
    // A help folder with the help file in it.
    const std::string help = folders.Path("help/");
    QDir().mkpath(QString::fromStdString(help));
    QFile f(QString::fromStdString(help + "ktutilities.chm"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    platform::WriteCommonKeyValue("Help Path", help);

    test::ScopedModal modal;
    CCommErrorDlg dlg(block(0, 2), 207);
    dlg.InitDialog();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &f1);
    ASSERT_EQ(modal->Log().size(), 1u);
    EXPECT_EQ(modal->Log()[0].kind, "help");
    EXPECT_EQ(modal->Log()[0].id, 191u);
    EXPECT_EQ(modal->Log()[0].text, help + "ktutilities.chm");
}

#include "comm/CommErrorDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/TextFormat.h"
#include "comm/CommErrorText.h"
#include "platform/Strings.h"

namespace {
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

CCommErrorDlg::CCommErrorDlg(const kt::wire::ErrorBlock& block, std::uint32_t messageId,
                             std::uint32_t captionId, std::uint8_t captionByte1,
                             std::uint8_t captionByte2, QWidget* parent)
    : CKtDialog(IDD, parent),
      m_nMessageId(messageId),
      m_nCaptionId(captionId),
      m_block(block),
      m_nCaptionByte1(captionByte1),
      m_nCaptionByte2(captionByte2) {
    Build();
}

CCommErrorDlg::CCommErrorDlg(const kt::wire::ErrorBlock& block, const std::string& message,
                             const std::string& caption, std::uint8_t captionByte1,
                             std::uint8_t captionByte2, QWidget* parent)
    : CKtDialog(IDD, parent),
      m_block(block),
      m_nCaptionByte1(captionByte1),
      m_nCaptionByte2(captionByte2),
      m_strCaption(caption),
      m_strMessage(message) {
    Build();
}

CCommErrorDlg::~CCommErrorDlg() = default;

void CCommErrorDlg::Build() {
    setWindowTitle("Communication Error");
    auto* outer = new QVBoxLayout(this);
    m_message1162 = new QLabel("A communication error occurred.", this);
    m_message1162->setWordWrap(true);
    outer->addWidget(m_message1162);

    auto* where = new QGroupBox(this);
    auto* grid = new QGridLayout(where);
    auto value = [this] {
        auto* l = new QLabel(this);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setMinimumWidth(90);
        return l;
    };
    m_node1156 = value();
    m_port1157 = value();
    m_class1158 = value();
    m_instance1159 = value();
    m_attribute1160 = value();
    m_address1328 = value();
    m_classLabel1332 = new QLabel("Class:", this);
    m_instanceLabel1331 = new QLabel("Instance:", this);
    m_attributeLabel1330 = new QLabel("Attribute:", this);
    m_addressLabel1329 = new QLabel("Address:", this);
    grid->addWidget(new QLabel("Node:", this), 0, 0);
    grid->addWidget(m_node1156, 0, 1);
    grid->addWidget(new QLabel("Port:", this), 0, 2);
    grid->addWidget(m_port1157, 0, 3);
    grid->addWidget(m_classLabel1332, 1, 0);
    grid->addWidget(m_class1158, 1, 1);
    grid->addWidget(m_instanceLabel1331, 1, 2);
    grid->addWidget(m_instance1159, 1, 3);
    grid->addWidget(m_attributeLabel1330, 2, 0);
    grid->addWidget(m_attribute1160, 2, 1);
    grid->addWidget(m_addressLabel1329, 2, 2);
    grid->addWidget(m_address1328, 2, 3);
    outer->addWidget(where);

    auto* error = new QGroupBox(this);
    auto* errorGrid = new QGridLayout(error);
    m_errorCode1161 = value();
    m_description1333 = new QLabel(this);
    m_description1333->setWordWrap(true);
    errorGrid->addWidget(new QLabel("Error Code:", this), 0, 0);
    errorGrid->addWidget(m_errorCode1161, 0, 1);
    errorGrid->addWidget(m_description1333, 1, 0, 1, 2);
    outer->addWidget(error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton("OK", this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setVisible(false);
    m_cancel->setEnabled(false);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    outer->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    setMinimumWidth(380);
}

void CCommErrorDlg::OnInitDialog() {
    using kt::platform::LoadString;
    if (m_nContinueMode) {
        m_cancel->setVisible(true);
        m_cancel->setEnabled(true);
        m_ok->setText(qs(LoadString(IDS_CONTINUE)));
    }

    if (m_nMessageId != 0)
        m_message1162->setText(qs(LoadString(m_nMessageId)));
    if (!m_strMessage.empty())
        m_message1162->setText(qs(m_strMessage));

    if (m_nCaptionId != 0) {
        const std::string text = LoadString(m_nCaptionId);
        setWindowTitle(qs(m_nCaptionByte1 != 0
                              ? kt::app::FormatText(text, {m_nCaptionByte1, m_nCaptionByte2})
                              : text));
    }
    if (!m_strCaption.empty())
        setWindowTitle(qs(m_strCaption));

    const kt::comm::CommErrorTexts t = kt::comm::DecodeCommError(m_block);
    m_node1156->setText(qs(t.node));
    m_port1157->setText(qs(t.port));
    m_address1328->setText(qs(t.address));
    m_classLabel1332->setText(qs(t.classLabel));
    m_class1158->setText(qs(t.classValue));
    m_instanceLabel1331->setText(qs(t.instanceLabel));
    m_instance1159->setText(qs(t.instanceValue));
    m_attributeLabel1330->setVisible(t.attributeShown);
    m_attribute1160->setVisible(t.attributeShown);
    m_attribute1160->setText(qs(t.attributeValue));
    m_errorCode1161->setText(qs(t.errorCode));
    m_description1333->setText(qs(t.description));
}

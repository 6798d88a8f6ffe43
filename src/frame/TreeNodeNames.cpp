// Node user names edited in the device tree: the new name is written to the
// node's communication adapter with the main window's window (tag 47), read
// back (tag 48), and only then shown in the node's label.
#include <cstring>

#include "app/FrameTags.h"
#include "app/TextFormat.h"
#include "comm/CommDispatcher.h"
#include "comm/CommErrorDlg.h"
#include "discovery/InterfaceCode.h"
#include "frame/DrvTreeView.h"
#include "frame/MainFrame.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "wire/Record.h"

using kt::platform::KtMessageBox;
using kt::platform::LoadString;

namespace {

constexpr std::size_t kNameSize = 16;
constexpr std::uint8_t kStsExtended = 240;
constexpr unsigned kIfClassEthernetAdapter = 139;

bool allBlanks(const std::string& name) {
    return name.find_first_not_of(' ') == std::string::npos;
}

// The links on which the adapter takes a user name.
bool linkTakesName(int linkKind) {
    return linkKind == kLinkWplLocal || linkKind == kLinkWplRemote ||
           linkKind == kLinkLocalConverter || linkKind == kLinkAdapterRemote;
}

}  // namespace

void CDrvTreeView::EndNodeLabelEdit(QTreeWidgetItem* item, CNodeItem* node, const QString& qtext,
                                    bool cancelled) {
    // The tree keeps the old label until the name has been read back.
    const std::string label =
        m_pLabelEditNode.Get() == node ? m_strNodeLabelBeforeEdit : LabelOf(node);
    m_pLabelEditNode = nullptr;
    item->setText(0, QString::fromStdString(label));
    if (node->m_nLinkKind == kLinkTamlinkAdapter) {
        KtMessageBox(IDS_ADAPTER_NO_NODE_NAMES, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (cancelled)
        return;
    const std::string text = qtext.toLatin1().toStdString();
    std::string name(kNameSize, ' ');
    if (!text.empty() && text != LoadString(IDS_DEFAULT_NAME)) {
        name.assign(kNameSize, '\0');
        name.replace(0, std::min(text.size(), kNameSize), text.substr(0, kNameSize));
    }
    m_pNameWriteNode = node;
    CPeripheralDevice* adapter = FindPeripheralDevice(node->m_nNodeNumber, node->m_nAdapterPort);
    if (!adapter || !linkTakesName(adapter->m_nLinkKind)) {
        KtMessageBox(IDS_NODE_NAME_LINK_REFUSED, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    g_CommDispatcher.WriteAdapterNodeName(m_pFrame ? m_pFrame->GetSafeHwnd() : GetSafeHwnd(), 0,
                                          adapter->Address(), treetag::kNodeNameWrite,
                                          reinterpret_cast<const std::uint8_t*>(name.data()));
}

LRESULT CDrvTreeView::OnNodeNameResponse(WPARAM tag, kt::comm::AnswerRecord record) {
    CNodeItem* node = m_pNameWriteNode.Get();
    if (!node || !record)
        return 0;
    if (tag == treetag::kNodeNameWrite) {
        CPeripheralDevice* adapter =
            FindPeripheralDevice(node->m_nNodeNumber, node->m_nAdapterPort);
        if (adapter && linkTakesName(adapter->m_nLinkKind))
            g_CommDispatcher.ReadAdapterNodeName(m_pFrame ? m_pFrame->GetSafeHwnd() : GetSafeHwnd(),
                                                 0, adapter->Address(), treetag::kNodeNameRead);
        return 0;
    }
    if (tag != treetag::kNodeNameRead)
        return 0;
    // The name is 16 characters after the user value; a device that pads
    // with zeros gets blanks in their place.
    const kt::wire::AnswerView answer(record.Get());
    std::string name = answer.Text(4, kNameSize);
    name.resize(kNameSize, ' ');
    node->m_strName = name;
    std::string shown = name;
    if (allBlanks(name)) {
        CProductDevice* product = FindProductDevice(node->m_nNodeNumber);
        shown = product ? product->GetDeviceName().substr(0, kNameSize)
                        : LoadString(IDS_DEFAULT_NODE_NAME);
    }
    if (QTreeWidgetItem* entry = ItemOf(node))
        entry->setText(0, QString::fromStdString(
                              kt::app::FormatString(IDS_NODE_LABEL, {node->m_nNodeNumber, shown})));
    return 0;
}

LRESULT CDrvTreeView::OnNodeNameError(WPARAM, kt::comm::AnswerRecord record) {
    if (!record)
        return 0;
    const kt::wire::FailureView failure(record.Get());
    std::string message;
    if (failure.Sts() == 0) {
        if (g_nIfClass == kIfClassEthernetAdapter && failure.ObjectError() != 0)
            message = kt::app::FormatString(IDS_NODE_NAME_OBJECT_ERROR, {failure.ObjectError()});
        else if (g_nIfClass != kIfClassEthernetAdapter && failure.TamlinkError() != 0)
            message = kt::app::FormatString(IDS_NODE_NAME_TAMLINK_ERROR, {failure.TamlinkError()});
    } else if (failure.Sts() == kStsExtended) {
        message = kt::app::FormatString(IDS_NODE_NAME_EXT_STS, {failure.ExtSts()});
    } else {
        message = kt::app::FormatString(IDS_NODE_NAME_STS, {failure.Sts()});
    }
    if (!message.empty()) {
        KtMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    // No status byte tells what went wrong (an Ethernet or object error, say):
    // the error block does.
    kt::wire::ErrorBlock block = failure.Block();
    if (CNodeItem* node = m_pNameWriteNode.Get(); node && block.AddressKind() > 1)
        block.SetNode(node->m_nNodeNumber);
    CCommErrorDlg dlg(block, IDS_ERROR_COMMUNICATING_DEVICE, 0, 0, 0, this);
    kt::platform::Modal().RunModal(dlg);
    return 0;
}

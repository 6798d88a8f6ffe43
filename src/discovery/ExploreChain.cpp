// The exploration chain: modes, identification of a node, node items,
// verification, and how the chain starts and ends.
#include "discovery/ExploreChain.h"

#include <algorithm>
#include <iterator>

#include "app/TextFormat.h"
#include "comm/AnswerRecord.h"
#include "comm/CommDispatcher.h"
#include "discovery/ExploreInternal.h"
#include "discovery/InterfaceCode.h"
#include "model/DeviceTree.h"
#include "model/ParmFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "vexlink/Vexlink.h"

using kt::platform::Format;
using kt::platform::KtMessageBox;
using kt::platform::LoadString;
namespace tag = kt::discovery::tag;

namespace {

constexpr std::uint32_t kLinkNotOpenText = IDS_EXPLORATION_LINK_NOT_OPEN;
constexpr std::uint32_t kNotOurProductText = IDS_NOT_TESSARY_PRODUCT;
constexpr std::uint32_t kUnsupportedAdapterText = IDS_NOT_SUPPORTED_ADAPTER;
// A row of a table that fits every connection kind.
constexpr std::uint8_t kAnyConnection = 0xFF;

// The four codes of this sort do not all lead to a node. Codes 139 and 150 pass here, but
// CreatePointToPointNode and CreateGatewayNode go on with 143 and 151 alone, so an answer of 139
// over a gateway reaches its make function and is refused there with a message.
bool isWplCode(unsigned code) {
    return code == 139 || code == 143 || code == 150 || code == 151;
}

// No code is both of this sort and of the Wpl sort, so the order in which OnIdentity tests the two
// makes no difference.
bool isAdapterInterfaceCode(unsigned code) {
    return code == 108 || code == 127 || code == 135;
}

// Expects a code that has passed isAdapterInterfaceCode: anything other than 127 counts as an
// adapter here, so 108 and 135 give kLinkTamlinkAdapter and so would an unknown code.
std::uint8_t adapterInterfaceLinkKind(unsigned code) {
    return code == 127 ? kLinkTamlinkDirect : kLinkTamlinkAdapter;
}

}  // namespace

// The answer handlers are registered here, before OnStart can send the first request, so an answer
// finds its stage from the beginning.
CExploreChain::CExploreChain(std::uint8_t connectionKind, const AddressRecord* commAddress,
                             int hiddenOption)
    : CRequestChain(kExploreCancelled),
      m_nHiddenOption(hiddenOption),
      m_nConnectionKind(connectionKind) {
    // Takes over the word and the fourth byte of the caller's address and sets the last part to 0.
    // With a null pointer the address keeps its default value, and requests that need no Ethernet
    // address work without it.
    if (commAddress)
        m_CommAddress = AddressRecord(commAddress->Word(), commAddress->Byte4(), 0);
    RegisterStages();
}

CExploreChain::~CExploreChain() = default;

// ---- Running and ending ----

bool CExploreChain::ConnectForVerify() {
    // Drops the old connection before the new address is pinged. When the ping fails the chain has
    // already been ended here, so a caller that gets false must return without sending or ending
    // anything itself.
    g_CommDispatcher.Disconnect();
    if (!g_CommDispatcher.Ping(m_CommAddress.Word())) {
        EndFailed();
        return false;
    }
    g_CommDispatcher.Connect(GetSafeHwnd(), 0, m_CommAddress.Word(), 0);
    return true;
}

// The node is marked as explored before OnOK, so whoever acts on the end of the chain already sees
// the mark. Without a current node the chain still ends normally.
void CExploreChain::Done() {
    Progress(IDS_DONE);
    if (m_pCurrentNode)
        m_pCurrentNode->m_bExplored = 1;
    OnOK();
}

// A hidden run leaves m_strCaption as it was. The text is built from m_nNodeNumber, so functions
// that change the number call this again afterwards.
void CExploreChain::SetCaptionForNode() {
    if (IsHidden())
        return;
    m_strCaption = kt::app::FormatString(IDS_DEVICE_READ_NODE, {m_nNodeNumber});
    ShowCaption(m_strCaption);
}

void CExploreChain::Progress(std::uint32_t textId) {
    ProgressText(LoadString(textId));
}

void CExploreChain::ProgressText(const std::string& text) {
    CRequestChain::Progress(text);
}

bool CExploreChain::InsertItem(CTreeItem* parent, CTreeItem* object, std::uint32_t flag) {
    CDeviceTree* tree = ModelTree();
    // An object that already sits in a tree is refused, since it would otherwise get two owners.
    // In this and the missing place below, no unique_ptr has been made yet, so the object still
    // belongs to the caller.
    if (!tree || !object || object->GetTree())
        return false;
    CTreeItem* place = tree->PlaceOf(parent, *object, flag);
    // The place is in the tree, so the tree takes the item.
    return place && tree->Add(place, std::unique_ptr<CTreeItem>(object));
}

// Does nothing when there is no tree or no such node. The visible list may still show the node, so
// callers here run ClearList first.
void CExploreChain::RemoveNode(std::uint8_t node) {
    CDeviceTree* tree = ModelTree();
    if (CNodeItem* item = tree ? tree->FindNode(node) : nullptr)
        tree->Remove(item);
}

void CExploreChain::RemovePeripheral(std::uint8_t node, std::uint8_t port) {
    CDeviceTree* tree = ModelTree();
    if (CPeripheralDevice* device = tree ? tree->FindPeripheral(node, port) : nullptr)
        tree->Remove(device);
}

// Null means either that there is no tree or that the number is not in it; callers treat both
// alike.
CNodeItem* CExploreChain::FindNode(std::uint8_t node) const {
    CDeviceTree* tree = ModelTree();
    return tree ? tree->FindNode(node) : nullptr;
}

CPeripheralDevice* CExploreChain::FindPeripheral(std::uint8_t port) const {
    CDeviceTree* tree = ModelTree();
    return tree ? tree->FindPeripheral(m_nNodeNumber, port) : nullptr;
}

// ---- Addressing ----

std::uint8_t CExploreChain::NodeStation() const {
    return m_pCurrentNode ? m_pCurrentNode->m_Address.m_nStation : 0;
}

const std::uint8_t* CExploreChain::NodeRoute() const {
    // The record is static because its data pointer is handed out: a local one would be gone by
    // the time the caller reads the route.
    static const AddressRecord none;
    return m_pCurrentNode ? m_pCurrentNode->m_Address.m_Route.data() : none.data();
}

const std::uint8_t* CExploreChain::ProductRoute() const {
    // Stands in while no product is current, so the result is a valid pointer in that case too. It
    // is static for the same reason as the record in NodeRoute.
    static const AddressRecord productRoute(0, 1, 0);
    return m_pCurrentProduct ? m_pCurrentProduct->GetRoute() : productRoute.data();
}

const std::uint8_t* CExploreChain::DeviceRoute() const {
    return m_bPeripheralStage ? m_PeripheralRoute.data() : ProductRoute();
}

// Everything but the device route comes from the chain's present state. The current node and
// m_nLinkKind must therefore be set before a request is addressed; the verify functions take both
// from the item first.
kt::chain::DeviceAddress CExploreChain::To(const std::uint8_t* deviceRoute) const {
    return {NodeStation(), deviceRoute, NodeRoute(), m_CommAddress.data(), m_nLinkKind};
}

bool CExploreChain::EthernetActive() const {
    return g_CommDispatcher.m_nConnectionKind != 0;
}

// False means that the chain has already ended as failed, so nothing more may be sent after it.
// StartIdentification can ignore the result because it returns right after the call.
bool CExploreChain::SendWho(std::uint8_t node, std::uint16_t tagNumber) {
    if (vexlink::Who(GetSafeHwnd(), 0, node, tagNumber))
        return true;
    // The serial library did not take the request (its port is not open):
    // no answer would ever come.
    m_bFailed = 1;
    if (!IsHidden())
        KtMessageBox(kLinkNotOpenText, MB_OK | MB_ICONSTOP);
    EndFailed();
    return false;
}

void CExploreChain::SendRemoteIdentify(kt::wire::UserValue user, std::uint16_t tagNumber) {
    // The route comes from NetworkRoute and not from the current node, because when a node is
    // first identified its item does not exist yet: CreateRemoteNode builds it from the answer to
    // this very request.
    const CNodeAddress& route = NetworkRoute();
    g_CommDispatcher.RequestRemoteID(GetSafeHwnd(), user, route.m_nStation, route.m_Route.data(),
                                     m_CommAddress.data(), tagNumber);
}

// Over Ethernet a node is pinged first; one that does not answer ends the
// chain with "Node %d - Node Not Found".
void CExploreChain::ConnectAndIdentify(std::uint16_t tagNumber) {
    const std::uint32_t address = m_CommAddress.Word();
    g_CommDispatcher.Disconnect();
    if (!g_CommDispatcher.Ping(address)) {
        KtMessageBox(Format("Node %d - ", m_nNodeNumber) + LoadString(IDS_NODE_NOT_FOUND));
        // A silent node ends the chain through OnOK, so the caller sees result 1 although no node
        // was made. ConnectForVerify reports the same condition as a failure.
        OnOK();
        return;
    }
    // Connects under the node number, whereas ConnectForVerify and the Reconnect case pass 0 in
    // that place.
    g_CommDispatcher.Connect(GetSafeHwnd(), m_nNodeNumber, address, 0);
    SendRemoteIdentify(m_nNodeNumber, tagNumber);
}

// ---- Starting ----

void CExploreChain::OnStart() {
    if (!IsHidden()) {
        SetCaptionForNode();
        ActivateWindow();
    }
    // The tree is checked before any request goes out, because nodes found later are inserted into
    // it and a finishing run looks its node up there.
    if (!ModelTree()) {
        EndFailed();
        return;
    }
    if (!g_CommDispatcher.IsOpen()) {
        m_bFailed = 1;
        if (!IsHidden())
            KtMessageBox(kLinkNotOpenText, MB_OK | MB_ICONSTOP);
        EndFailed();
        return;
    }
    // Modes other than the two verifying ones go to StartIdentification, which ends the chain as
    // failed for a mode it has no text for.
    switch (m_nMode) {
        case kExploreVerifyProduct:
            StartVerifyProduct();
            return;
        case kExploreVerifyPeripheral:
            StartVerifyPeripheral();
            return;
        default:
            StartIdentification();
            return;
    }
}

// How a mode finds its node, by the connection kind.
void CExploreChain::StartIdentification() {
    enum class Ask : std::uint8_t {
        RemoteThisNode,  // the remote identity, user value the node number
        RemoteAnyNode,   // the remote identity, user value 255
        WhoThisNode,     // Who of the node number
        WhoLocal,        // Who of the device on the local port (255)
        WhoRemoteNode,   // Who of the document's remote node
        PingAndConnect,  // Ethernet: ping, connect, remote identity of the node
        Reconnect,       // Ethernet: connect again, remote identity with 255
    };
    // A row is found by mode and connection kind together. Its tag travels with the request and
    // decides which stage reads the answer, so it must suit the form of the request: kWhoConnect
    // answers are read with the code at offset 5, kRemoteConnect answers with the code at offset
    // 4.
    struct First {
        int mode;
        std::uint8_t connection;
        Ask ask;
        std::uint16_t tag;
    };
    // clang-format off
    static constexpr First kFirst[] = {
        {kExploreIdentify,   kConnSerialNetwork,  Ask::RemoteThisNode, tag::kIdentify},
        {kExploreIdentify,   kConnReexploreLocal, Ask::WhoThisNode,    tag::kIdentify},
        {kExploreIdentify,   kConnGateway,        Ask::WhoRemoteNode,  tag::kIdentify},
        {kExploreIdentify,   kConnEthernet,       Ask::PingAndConnect, tag::kIdentify},
        {kExploreConnect,    kConnSerial,         Ask::WhoLocal,       tag::kWhoConnect},
        {kExploreConnect,    kConnSerialNetwork,  Ask::RemoteThisNode, tag::kRemoteConnect},
        {kExploreConnect,    kConnReexploreLocal, Ask::WhoThisNode,    tag::kWhoConnect},
        {kExploreConnect,    kConnGateway,        Ask::WhoRemoteNode,  tag::kWhoConnect},
        {kExploreConnect,    kConnEthernet,       Ask::PingAndConnect, tag::kRemoteConnect},
        {kExploreFinishNode, kConnSerialNetwork,  Ask::RemoteAnyNode,  tag::kFinish},
        // A point-to-point node is asked by its number like a re-explored
        // local node.
        {kExploreFinishNode, kConnSerial,         Ask::WhoThisNode,    tag::kFinish},
        {kExploreFinishNode, kConnReexploreLocal, Ask::WhoThisNode,    tag::kFinish},
        {kExploreFinishNode, kConnGateway,        Ask::WhoRemoteNode,  tag::kFinish},
        {kExploreFinishNode, kConnEthernet,       Ask::Reconnect,      tag::kFinish},
    };
    // The progress text of each mode.
    struct ModeText {
        int mode;
        std::uint32_t text;
    };
    // This table also serves as the list of modes that identification accepts. A new mode needs a
    // row here as well as in kFirst, or it ends as failed before kFirst is searched.
    static constexpr ModeText kTexts[] = {
        {kExploreIdentify,   IDS_LOOKING_FOR_NODE},
        {kExploreConnect,    IDS_CONNECTING_TO_NODE},
        {kExploreFinishNode, IDS_FINISH_BUILDING_NODE},
    };
    // clang-format on
    const ModeText* text = std::find_if(std::begin(kTexts), std::end(kTexts),
                                        [this](const ModeText& t) { return t.mode == m_nMode; });
    if (text == std::end(kTexts)) {
        EndFailed();
        return;
    }
    ProgressText(kt::app::FormatString(text->text, {m_nNodeNumber}));
    const First* first = std::find_if(std::begin(kFirst), std::end(kFirst), [this](const First& f) {
        return f.mode == m_nMode && f.connection == m_nConnectionKind;
    });
    // For example, kExploreIdentify on kConnSerial has no row, so the chain ends with 1 and sends
    // nothing. The connect and finish modes have a row for all five connection kinds named in the
    // table, so they get here with some other kind.
    if (first == std::end(kFirst)) {
        // Nothing to identify on this connection kind: identifying always
        // ends with 1, the other modes with 2.
        if (m_nMode == kExploreIdentify)
            OnOK();
        else
            EndFailed();
        return;
    }
    switch (first->ask) {
        case Ask::RemoteThisNode:
            SendRemoteIdentify(m_nNodeNumber, first->tag);
            return;
        case Ask::RemoteAnyNode:
            SendRemoteIdentify(255, first->tag);
            return;
        case Ask::WhoThisNode:
            SendWho(m_nNodeNumber, first->tag);
            return;
        case Ask::WhoLocal:
            SendWho(255, first->tag);
            return;
        case Ask::WhoRemoteNode:
            // Who takes a node number of eight bits, so the low byte of the address word is what
            // counts: a word of 0x0105 would ask node 5. The functions that make a node from a Who
            // answer store the answering station in this address.
            SendWho(static_cast<std::uint8_t>(RemoteNodeAddress().Word()), first->tag);
            return;
        case Ask::PingAndConnect:
            ConnectAndIdentify(first->tag);
            return;
        case Ask::Reconnect:
            // Unlike ConnectAndIdentify this does not ping first. The user value 255 does no harm
            // to the lookup, because OnFinishIdentity finds the node by m_nNodeNumber and not by
            // anything in the answer.
            g_CommDispatcher.Disconnect();
            g_CommDispatcher.Connect(GetSafeHwnd(), 0, m_CommAddress.Word(), 0);
            SendRemoteIdentify(255, first->tag);
            return;
    }
}

void CExploreChain::StartVerifyProduct() {
    if (!m_pCurrentProduct) {
        EndFailed();
        return;
    }
    // A node that is already set is kept; otherwise the product's own node supplies the station
    // and route for the requests.
    if (!m_pCurrentNode)
        m_pCurrentNode = m_pCurrentProduct->m_pNode;
    // Must come before the read below, since the link kind is part of the address a request is
    // sent to. The check then runs in two steps: the family code first and, if it matches, the
    // configuration code.
    m_nLinkKind = m_pCurrentProduct->m_nLinkKind;
    if (!ConnectForVerify())
        return;
    SendToProduct(&CCommDispatcher::ReadProductFamilyCode, tag::kVerifyProductFamily);
}

void CExploreChain::StartVerifyPeripheral() {
    if (!m_pCurrentPeripheral) {
        EndFailed();
        return;
    }
    if (!m_pCurrentNode)
        m_pCurrentNode = m_pCurrentPeripheral->m_pNode;
    m_nLinkKind = m_pCurrentPeripheral->m_nLinkKind;
    if (!ConnectForVerify())
        return;
    // For these peripherals a single Who answer carries family, configuration and brand, so one
    // request settles the check. Other peripherals take two reads, family and then configuration,
    // and their brand is not compared.
    if (m_pCurrentPeripheral->IsLocalAdapter() || m_pCurrentPeripheral->HasAdapterParms()) {
        SendWho(255, tag::kVerifyWho);
        return;
    }
    Send(&CCommDispatcher::ReadProductFamilyCode, To(m_pCurrentPeripheral->GetRoute()), 0,
         tag::kVerifyPeriphFamily);
}

// ---- The tag table ----

void CExploreChain::RegisterStages() {
    // The stage that reads answers of these tags.
    struct Stage {
        std::initializer_list<std::uint16_t> tags;
        void (CExploreChain::*read)(std::uint16_t tag, const Answer& a);
    };
    static const Stage kStages[] = {
        {{tag::kWhoConnect, tag::kRemoteConnect, tag::kIdentify}, &CExploreChain::OnIdentity},
        {{tag::kFinish}, &CExploreChain::OnFinishIdentity},
        {{tag::kVerifyPeriphFamily, tag::kVerifyProductFamily, tag::kVerifyWho,
          tag::kVerifyProductConfig, tag::kVerifyPeriphConfig},
         &CExploreChain::OnVerification},
    };
    for (const Stage& stage : kStages) {
        // Copied into a local and captured by value, because the handler is called long after this
        // loop has moved on to the next row.
        const auto read = stage.read;
        On(stage.tags, [this, read](std::uint16_t t, const std::uint8_t* record) {
            (this->*read)(t, Answer(record));
        });
    }
    RegisterProductSteps();
    RegisterFileSteps();
    RegisterPeripheralSteps();
    RegisterAdapterSteps();
    RegisterFailures();
}

void CExploreChain::OnOtherAnswer(std::uint16_t, const std::uint8_t*) {
    EndFailed();
}

// ---- Identification ----

void CExploreChain::OnIdentity(std::uint16_t tagNumber, const Answer& a) {
    // What an identity answer makes of the node, by its tag, the connection
    // kind and the sort of interface code it reports; the first row that
    // fits decides (no row: nothing is made). The message comes first.
    enum class Code : std::uint8_t { Any, Adapter, Wpl, Other };
    using Make = bool (CExploreChain::*)(const Answer& a);
    // Row order matters: the kWhoConnect rows for any connection must stay below the rows for one
    // connection with the same code, or they would win first. Code 151 on kConnSerial makes a
    // point-to-point node, while on kConnReexploreLocal it falls through to the general Wpl row
    // and brings a message.
    struct Reading {
        std::uint16_t tag;
        std::uint8_t connection;  // kAnyConnection: every kind
        Code code;
        Make make;  // null: nothing is made
        std::uint32_t message;
    };
    // clang-format off
    static constexpr Reading kReadings[] = {
        {tag::kIdentify,      kConnSerialNetwork,  Code::Any,     &CExploreChain::CreateRemoteNode,           0},
        {tag::kIdentify,      kConnEthernet,       Code::Any,     &CExploreChain::CreateRemoteNode,           0},
        {tag::kIdentify,      kConnReexploreLocal, Code::Adapter, &CExploreChain::CreateAdapterInterfaceNode, 0},
        {tag::kIdentify,      kConnReexploreLocal, Code::Wpl,     nullptr,                                    kNotOurProductText},
        {tag::kIdentify,      kConnGateway,        Code::Adapter, &CExploreChain::CreateAdapterInterfaceNode, 0},
        {tag::kIdentify,      kConnGateway,        Code::Wpl,     &CExploreChain::CreateGatewayNode,          0},
        {tag::kIdentify,      kConnGateway,        Code::Other,   nullptr,                                    kUnsupportedAdapterText},
        {tag::kRemoteConnect, kAnyConnection,      Code::Any,     &CExploreChain::CreateRemoteNode,           0},
        {tag::kWhoConnect,    kAnyConnection,      Code::Adapter, &CExploreChain::CreateAdapterInterfaceNode, 0},
        {tag::kWhoConnect,    kConnSerial,         Code::Wpl,     &CExploreChain::CreatePointToPointNode,     0},
        {tag::kWhoConnect,    kConnGateway,        Code::Wpl,     &CExploreChain::CreateGatewayNode,          0},
        {tag::kWhoConnect,    kAnyConnection,      Code::Wpl,     nullptr,                                    kNotOurProductText},
        {tag::kWhoConnect,    kAnyConnection,      Code::Other,   nullptr,                                    kUnsupportedAdapterText},
    };
    // clang-format on
    const unsigned code = a.U8(5);
    // This sort holds for answers to Who, which have the code at offset 5. Answers to a remote
    // identify have it at offset 4, so their rows use Code::Any and CreateRemoteNode tests the
    // code itself.
    const Code sort = isAdapterInterfaceCode(code) ? Code::Adapter
                      : isWplCode(code)            ? Code::Wpl
                                                   : Code::Other;
    const Reading* reading =
        std::find_if(std::begin(kReadings), std::end(kReadings), [&](const Reading& r) {
            return r.tag == tagNumber &&
                   (r.connection == kAnyConnection || r.connection == m_nConnectionKind) &&
                   (r.code == Code::Any || r.code == sort);
        });
    bool created = false;
    if (reading != std::end(kReadings)) {
        // A row may have a message and no make function. Then created stays false, so a connecting
        // chain ends as failed once the message is closed, while an identifying one still ends
        // with 1.
        if (reading->message)
            KtMessageBox(reading->message);
        if (reading->make)
            created = (this->*reading->make)(a);
    }
    // Identifying a node ends with 1 whatever came of it.
    if (tagNumber == tag::kIdentify) {
        OnOK();
        return;
    }
    if (!created) {
        EndFailed();
        return;
    }
    // Reached only when a make function returned true, which means that m_pCurrentNode is set and
    // already in the tree.
    StartProduct(tagNumber);
}

void CExploreChain::OnFinishIdentity(std::uint16_t, const Answer& a) {
    // Finishing works on a node item that is already in the tree and makes no new one. If it has
    // been removed meanwhile, the chain ends as failed.
    CNodeItem* node = FindNode(m_nNodeNumber);
    if (!node) {
        EndFailed();
        return;
    }
    m_pCurrentNode = node;
    // The connection kind tells which request was sent, and so how the answer is laid out. A Who
    // answer has the station at offset 4, the code at 5 and the name at 10; a remote identity has
    // the code at 4 and the name at 6.
    const bool whoLayout = m_nConnectionKind == kConnReexploreLocal ||
                           m_nConnectionKind == kConnGateway || m_nConnectionKind == kConnSerial;
    // Behind a gateway the station is taken from the gateway address and not from the answer. With
    // the remote layout m_nStation keeps its earlier value, as no station is read from such an
    // answer.
    if (whoLayout)
        m_nStation = m_nConnectionKind == kConnGateway
                         ? static_cast<std::uint8_t>(GatewayAddress().Word())
                         : a.U8(4);
    const unsigned code = whoLayout ? a.U8(5) : a.U8(4);
    switch (code) {
        case 108:
        case 135:
            // Codes 108 and 135 are recorded as they are, while the Wpl codes below are all
            // recorded as 139.
            g_nIfClass = code;
            m_nLinkKind = kLinkTamlinkAdapter;
            break;
        case 127:
            g_nIfClass = 127;
            // Code 127 is the one adapter code whose link kind depends on the way the node was
            // reached; 108 and 135 give the same kind for both layouts.
            m_nLinkKind = whoLayout ? kLinkTamlinkDirect : kLinkTamlinkRemote;
            break;
        case 139:
        case 143:
        case 150:
        case 151:
            g_nIfClass = 139;
            // Folds the four codes into two product classes: 150 and 151 give 150, 139 and 143
            // give 139. The make functions apply the same rule to the two codes they accept.
            m_nProductInterfaceClass = code == 150 || code == 151 ? 150 : 139;
            m_nLinkKind = whoLayout ? kLinkWplLocal : kLinkWplRemote;
            break;
        default:
            KtMessageBox(IDS_NOT_SUPPORTED_ADAPTER);
            EndFailed();
            return;
    }
    // A node asked by Who keeps its address and takes the new link kind. A remote node gets its
    // station and route afresh from NetworkRoute, because the requests that follow are addressed
    // with them.
    if (whoLayout) {
        node->m_nLinkKind = m_nLinkKind;
    } else {
        node->m_Address.m_nStation = NetworkRoute().m_nStation;
        node->SetNodeRoute(NetworkRoute().m_Route);
    }
    const std::string name = a.Text(whoLayout ? 10 : 6, 16);
    node->SetName(name);
    // Must follow SetName, since the question is put to the node and concerns the name it has just
    // been given.
    m_bBlankName = node->HasDefaultName() ? 1 : 0;
    // A node that was left half built is built again from its product on.
    RemoveChildrenOfNode(node);
    StartProduct(tag::kFinish);
}

void CExploreChain::RemoveChildrenOfNode(CNodeItem* node) {
    CDeviceTree* tree = ModelTree();
    if (!tree || !tree->Contains(node) || node->GetChildCount() == 0)
        return;
    // The list is emptied before the children are deleted, because its rows may refer to them.
    ClearList();
    tree->RemoveChildren(node);
}

// The common part of a new node item: an old node of the same number goes
// (with the list, which may show it), then the item takes the connection
// kind, the show-hidden flag and the name of the answer.
CNodeItem* CExploreChain::BeginNode(std::uint8_t number, const Answer& a, std::size_t nameOffset) {
    // The old node goes before the new one is made, so the tree does not hold two items of one
    // number. If m_pCurrentNode pointed to the old item, it is replaced a few lines below, before
    // anything reads it.
    if (FindNode(number)) {
        ClearList();
        RemoveNode(number);
    }
    // The item belongs to nobody until InsertNode hands it to the tree. A make function must
    // therefore do its checks before BeginNode and leave through InsertNode, otherwise the item
    // leaks.
    auto* node = new CNodeItem;
    m_pCurrentNode = node;
    node->m_nConnectionKind = m_nConnectionKind;
    // The flag is the reverse of the option: option 0 sets it to 1, any other value sets it to 0.
    node->m_bShowHidden = m_nHiddenOption == 0 ? 1 : 0;
    const std::string name = a.Text(nameOffset, 16);
    node->SetName(name);
    m_bBlankName = node->HasDefaultName() ? 1 : 0;
    return node;
}

bool CExploreChain::InsertNode(CNodeItem* node) {
    if (!InsertItem(DevicesRoot(), node, 0)) {
        // The item did not get into the tree, so it is deleted here and m_pCurrentNode is cleared;
        // otherwise NodeStation and NodeRoute would read a deleted node.
        delete node;
        m_pCurrentNode = nullptr;
        return false;
    }
    // Overwrites the node's link kind with that of the chain, so a make function must set
    // m_nLinkKind before it calls InsertNode.
    node->m_nLinkKind = m_nLinkKind;
    return true;
}

bool CExploreChain::CreateAdapterInterfaceNode(const Answer& a) {
    const std::uint8_t station = a.U8(4);
    const unsigned code = a.U8(5);
    if (!isAdapterInterfaceCode(code)) {
        KtMessageBox(IDS_NOT_SUPPORTED_ADAPTER);
        return false;
    }
    // Stands after the check, so a refused code leaves the recorded one unchanged. The
    // point-to-point and gateway functions record the code before they test it.
    kt::discovery::RecordInterfaceCode(code);
    m_nStation = station;
    // The number 255 means that the device on the local port was asked without its number being
    // known. If station 5 answers, the node becomes 5 and the caption is renewed; a chain started
    // for node 3 keeps 3 and stores 5 as the station.
    if (m_nNodeNumber == 255) {
        m_nNodeNumber = station;
        SetCaptionForNode();
    }
    CNodeItem* node = BeginNode(m_nNodeNumber, a, 10);
    SetRemoteNodeAddress(AddressRecord(station, 1, 0));
    node->m_Address.m_nStation = station;
    node->SetRoutePort(station);
    node->SetNetAddress(AddressRecord(m_nNodeNumber, 1, 0));
    node->m_nNodeNumber = m_nNodeNumber;
    node->SetSubIndex(m_nNodeNumber);
    m_nLinkKind = adapterInterfaceLinkKind(code);
    return InsertNode(node);
}

bool CExploreChain::CreatePointToPointNode(const Answer& a) {
    const std::uint8_t station = a.U8(4);
    const unsigned code = a.U8(5);
    kt::discovery::RecordInterfaceCode(code);
    if (code != 143 && code != 151) {
        KtMessageBox(IDS_NOT_TESSARY_PRODUCT);
        return false;
    }
    m_nStation = station;
    // The node always takes the number of the station that answered, whatever number the chain
    // started with, so the caption has to be set again.
    m_nNodeNumber = station;
    SetCaptionForNode();
    CNodeItem* node = BeginNode(m_nNodeNumber, a, 10);
    SetRemoteNodeAddress(AddressRecord(station, 1, 0));
    node->m_Address.m_nStation = static_cast<std::uint8_t>(RemoteNodeAddress().Word());
    node->SetRoutePort(static_cast<std::uint8_t>(GatewayAddress().Word()));
    // Code 151 gives class 150 and code 143 gives class 139; other codes have been refused above.
    m_nProductInterfaceClass = code == 151 ? 150 : 139;
    m_nLinkKind = kLinkWplLocal;
    node->SetNetAddress(AddressRecord(station, 1, 0));
    node->SetLocalAddress(AddressRecord(station, 1, 0));
    node->m_nNodeNumber = m_nNodeNumber;
    node->SetSubIndex(m_nNodeNumber);
    return InsertNode(node);
}

bool CExploreChain::CreateGatewayNode(const Answer& a) {
    const std::uint8_t station = a.U8(4);
    const unsigned code = a.U8(5);
    kt::discovery::RecordInterfaceCode(code);
    if (code != 143 && code != 151) {
        KtMessageBox(IDS_NOT_TESSARY_PRODUCT);
        return false;
    }
    m_nStation = station;
    // The gateway's station may still be in the tree as a local node.
    if (station != m_nNodeNumber) {
        // When the chain explores node 20 and station 4 answers, a local node 4 is removed and the
        // device appears once, as node 20. A node 4 of another link kind stays. If both numbers
        // are equal, BeginNode removes the old item.
        CNodeItem* local = FindNode(station);
        if (local && local->m_nLinkKind == kLinkWplLocal) {
            ClearList();
            RemoveNode(station);
        }
    }
    CNodeItem* node = BeginNode(m_nNodeNumber, a, 10);
    SetRemoteNodeAddress(AddressRecord(station, 1, 0));
    node->m_Address.m_nStation = static_cast<std::uint8_t>(RemoteNodeAddress().Word());
    node->SetRoutePort(static_cast<std::uint8_t>(GatewayAddress().Word()));
    m_nProductInterfaceClass = code == 151 ? 150 : 139;
    m_nLinkKind = kLinkWplLocal;
    // The two addresses differ here: the network address is that of the gateway, the local address
    // that of the answering station. For a point-to-point node both are the station.
    node->SetNetAddress(GatewayAddress());
    node->SetLocalAddress(AddressRecord(station, 1, 0));
    node->m_nNodeNumber = m_nNodeNumber;
    node->SetSubIndex(m_nNodeNumber);
    node->SetNodeRoute(NetworkRoute().m_Route);
    return InsertNode(node);
}

bool CExploreChain::CreateRemoteNode(const Answer& a) {
    const unsigned code = a.U8(4);
    if (code != 143 && code != 151) {
        KtMessageBox(IDS_NOT_TESSARY_PRODUCT);
        return false;
    }
    // Headers and pages test the class of the node last identified: over
    // Ethernet that is this node.
    if (m_nConnectionKind == kConnEthernet)
        kt::discovery::RecordInterfaceCode(code);
    m_nProductInterfaceClass = code == 151 ? 150 : 139;
    CNodeItem* node = BeginNode(m_nNodeNumber, a, 6);
    node->m_nNodeNumber = m_nNodeNumber;
    node->SetSubIndex(m_nNodeNumber);
    node->SetNetAddress(m_CommAddress);
    // The answer is not asked for a station; the station and route are those the identify request
    // was sent with, so later requests take the same way.
    node->m_Address.m_nStation = NetworkRoute().m_nStation;
    node->SetNodeRoute(NetworkRoute().m_Route);
    m_nLinkKind = kLinkWplRemote;
    node->m_nLinkKind = kLinkWplRemote;
    return InsertNode(node);
}

// ---- Verification ----

void CExploreChain::OnVerification(std::uint16_t tagNumber, const Answer& a) {
    // Each check compares the answer with the item checked; a mismatch ends
    // with 2. A match looks the node up again where the row says so, then
    // reads the configuration code (of the product or of the peripheral) or
    // ends with 1.
    struct Check {
        std::uint16_t tag;
        // The functions in the rows capture nothing and so convert to plain pointers, which lets
        // the table be constexpr; the chain is passed in as self instead.
        bool (*matches)(const CExploreChain& self, const Answer& a);
        bool findsNode;
        bool ofPeripheral;      // the next read goes to the peripheral
        std::uint16_t nextTag;  // 0: a match ends with 1
    };
    // clang-format off
    static constexpr Check kChecks[] = {
        {tag::kVerifyProductFamily, [](const CExploreChain& d, const Answer& a) {
             return d.m_pCurrentProduct && a.U8(4) == d.m_pCurrentProduct->m_nFamily; },
         true,  false, tag::kVerifyProductConfig},
        {tag::kVerifyProductConfig, [](const CExploreChain& d, const Answer& a) {
             return d.m_pCurrentProduct && a.U8(4) == d.m_pCurrentProduct->m_nConfig; },
         false, false, 0},
        {tag::kVerifyPeriphFamily,  [](const CExploreChain& d, const Answer& a) {
             return d.m_pCurrentPeripheral && a.U8(4) == d.m_pCurrentPeripheral->m_nFamily; },
         true,  true,  tag::kVerifyPeriphConfig},
        {tag::kVerifyPeriphConfig,  [](const CExploreChain& d, const Answer& a) {
             return d.m_pCurrentPeripheral && a.U8(4) == d.m_pCurrentPeripheral->m_nConfig; },
         false, true,  0},
        {tag::kVerifyWho,           [](const CExploreChain& d, const Answer& a) {
             const CPeripheralDevice* p = d.m_pCurrentPeripheral;
             // A Who answer has family, configuration and brand at offsets 7, 8 and 9, and all
             // three must agree. The other checks compare one value at offset 4.
             return p && a.U8(7) == p->m_nFamily && a.U8(8) == p->m_nConfig &&
                    a.U8(9) == p->m_nBrand; },
         true,  true,  0},
    };
    // clang-format on
    const Check* check = std::find_if(std::begin(kChecks), std::end(kChecks),
                                      [&](const Check& c) { return c.tag == tagNumber; });
    // An item that is no longer set counts as a mismatch in every row. Past this point the item of
    // the matched row is therefore not null, and the peripheral route below can be read without
    // another test.
    if (check == std::end(kChecks) || !check->matches(*this, a)) {
        EndFailed();
        return;
    }
    // Must come before the next read is addressed, because To takes station and route from the
    // current node. If the node is not in the tree the pointer becomes null, and To falls back to
    // station 0 and the default route.
    if (check->findsNode)
        m_pCurrentNode = FindNode(m_nNodeNumber);
    if (!check->nextTag) {
        OnOK();
        return;
    }
    const std::uint8_t* route =
        check->ofPeripheral ? m_pCurrentPeripheral->GetRoute() : ProductRoute();
    Send(&CCommDispatcher::ReadProductConfigCode, To(route), 0, check->nextTag);
}

/*
 * Turns calls on the recording control into lines of text and creates node-load controls by class
 * id. The call methods format their arguments with N, Q and B, combine them with Join where there
 * are several, and pass the line to Log, which appends it to the list that Calls returns, so the
 * list keeps call order. CreateNodeLoadControl builds the recording control directly for its own
 * id and otherwise uses the factory stored under the id. Such a factory must be registered before
 * the create call that needs it.
 */
#include "transfer/RecordingNodeLoadControl.h"

#include <map>

namespace kt::transfer {

namespace {

// The separator goes in only once out holds text, so no comma leads or trails. This relies on the
// first part not being empty; N, Q and B each return at least one character, so even an empty text
// keeps its place: Join({N(1), Q("")}) gives 1, "".
std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty())
            out += ", ";
        out += p;
    }
    return out;
}

// Taking long long lets int and uint32_t arguments through unchanged: a descriptor of 0xFFFFFFFF
// logs as 4294967295, not as -1.
std::string N(long long v) {
    return std::to_string(v);
}

// Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the chained
// operator+ of short literals in a Release build.
std::string Q(const std::string& s) {
    // The text goes between the quotes as it is, with no escaping.
    std::string out(1, '"');
    out.append(s);
    out.push_back('"');
    return out;
}

// Logs the length but not the contents, so two different blocks of 3 bytes both show as [3 bytes].
std::string B(const Bytes& b) {
    std::string out(1, '[');
    out.append(std::to_string(b.size()));
    out.append(" bytes]");
    return out;
}

std::map<std::string, NodeLoadFactory>& Factories() {
    // Built on the first call, so a static initializer in another source file can register a
    // factory without depending on initialization order.
    static std::map<std::string, NodeLoadFactory> factories;
    return factories;
}

}  // namespace

const char* const kRecordingNodeLoadClassId = "{6C1B7E20-4A55-4F0B-9C2E-0D3A5E7B1F01}";
// Has no built-in class here: creating it yields a control only once a factory is registered under
// this id.
const char* const kNodeLoadEngineClassId = "{6C1B7E20-4A55-4F0B-9C2E-0D3A5E7B1F02}";

// Registering an id again replaces its earlier factory. One stored under kRecordingNodeLoadClassId
// is never reached, because CreateNodeLoadControl tests for that id first.
void RegisterNodeLoadControl(const std::string& classId, NodeLoadFactory factory) {
    Factories()[classId] = std::move(factory);
}

// Ids must match exactly, braces and letter case included. The caller owns the result and must
// handle null, which comes back for an unknown id, an empty factory or a factory that itself
// returns null.
std::unique_ptr<INodeLoadControl> CreateNodeLoadControl(const std::string& classId) {
    if (classId == kRecordingNodeLoadClassId)
        return std::make_unique<CRecordingNodeLoadControl>();
    auto it = Factories().find(classId);
    return it == Factories().end() || !it->second ? nullptr : it->second();
}

void CRecordingNodeLoadControl::Upload(const std::string& nodeName, int mode) {
    Log("Upload(" + Join({Q(nodeName), N(mode)}) + ")");
}
void CRecordingNodeLoadControl::Download(int mode) {
    Log("Download(" + N(mode) + ")");
}
void CRecordingNodeLoadControl::Cancel() {
    Log("Cancel()");
}
void CRecordingNodeLoadControl::ConfigTextResponse(int port, const std::string& text, int error) {
    Log("ConfigTextResponse(" + Join({N(port), Q(text), N(error)}) + ")");
}
void CRecordingNodeLoadControl::FamilyTextResponse(int port, const std::string& text, int error) {
    Log("FamilyTextResponse(" + Join({N(port), Q(text), N(error)}) + ")");
}
void CRecordingNodeLoadControl::InstanceDescriptorResponse(int port, int instance,
                                                           std::uint32_t descriptor, int error) {
    Log("InstanceDescriptorResponse(" + Join({N(port), N(instance), N(descriptor), N(error)}) +
        ")");
}
void CRecordingNodeLoadControl::InstanceNameResponse(int port, int instance,
                                                     const std::string& name, int error) {
    Log("InstanceNameResponse(" + Join({N(port), N(instance), Q(name), N(error)}) + ")");
}
void CRecordingNodeLoadControl::NumInstancesResponse(int port, int count, int error) {
    Log("NumInstancesResponse(" + Join({N(port), N(count), N(error)}) + ")");
}
void CRecordingNodeLoadControl::ProductOptionsResponse(int port, std::uint64_t options, int error) {
    // The cast to a signed type means options with the top bit set log as a negative number; all
    // 64 bits set gives -1.
    Log("ProductOptionsResponse(" + Join({N(port), N(static_cast<long long>(options)), N(error)}) +
        ")");
}
void CRecordingNodeLoadControl::AdapterPeersResponse(int peers, int error) {
    Log("AdapterPeersResponse(" + Join({N(peers), N(error)}) + ")");
}
void CRecordingNodeLoadControl::NumBlocksResponse(int port, int instance, int count, int error) {
    Log("NumBlocksResponse(" + Join({N(port), N(instance), N(count), N(error)}) + ")");
}
void CRecordingNodeLoadControl::InstanceBlockResponse(int port, int instance, int block,
                                                      const Bytes& bytes, int error) {
    Log("InstanceBlockResponse(" + Join({N(port), N(instance), N(block), B(bytes), N(error)}) +
        ")");
}
void CRecordingNodeLoadControl::NumParmsResponse(int count, int error) {
    Log("NumParmsResponse(" + Join({N(count), N(error)}) + ")");
}
void CRecordingNodeLoadControl::ParmFullResponse(int parameter, std::uint32_t flags, int error) {
    Log("ParmFullResponse(" + Join({N(parameter), N(flags), N(error)}) + ")");
}
void CRecordingNodeLoadControl::ParmValueResponse(int parameter, int zero, const Bytes& value,
                                                  int error) {
    // The zero argument is logged as passed, so a caller sending something else shows up in the
    // line.
    Log("ParmValueResponse(" + Join({N(parameter), N(zero), B(value), N(error)}) + ")");
}
// Flattens the struct: its nine fields become separate arguments in the order listed here, with
// error as the tenth. Expected lines in tests depend on that order.
void CRecordingNodeLoadControl::IdentityResponse(const NodeIdentityAnswer& i, int error) {
    Log("IdentityResponse(" +
        Join({N(i.port), N(i.vendor), N(i.family), N(i.config), N(i.series), N(i.major), N(i.minor),
              Q(i.familyText), Q(i.configText), N(error)}) +
        ")");
}
void CRecordingNodeLoadControl::WriteValueResponse(int port, int parameter, int error) {
    Log("WriteValueResponse(" + Join({N(port), N(parameter), N(error)}) + ")");
}
void CRecordingNodeLoadControl::FastDownloadSupportResponse(int port, int supported, int error) {
    Log("FastDownloadSupportResponse(" + Join({N(port), N(supported), N(error)}) + ")");
}
void CRecordingNodeLoadControl::WriteBlockResponse(int port, int instance, int block, int error) {
    Log("WriteBlockResponse(" + Join({N(port), N(instance), N(block), N(error)}) + ")");
}
void CRecordingNodeLoadControl::AdapterInfoResponse(int adapterPort, int id1, int id2,
                                                    const std::string& name, int id3,
                                                    int firmwareMajor, int error) {
    Log("AdapterInfoResponse(" +
        Join({N(adapterPort), N(id1), N(id2), Q(name), N(id3), N(firmwareMajor), N(error)}) + ")");
}
void CRecordingNodeLoadControl::FamilyCodeListResponse(int port, const Bytes& codes, int error) {
    Log("FamilyCodeListResponse(" + Join({N(port), B(codes), N(error)}) + ")");
}
void CRecordingNodeLoadControl::ErrorCountResponse(int port, int instance, int count, int error) {
    Log("ErrorCountResponse(" + Join({N(port), N(instance), N(count), N(error)}) + ")");
}
// Carries no error argument, so the single number goes in without Join.
void CRecordingNodeLoadControl::SupportsLinksResponse(int supported) {
    Log("SupportsLinksResponse(" + N(supported) + ")");
}
void CRecordingNodeLoadControl::ParmLinkResponse(int parameter, int source, int error) {
    Log("ParmLinkResponse(" + Join({N(parameter), N(source), N(error)}) + ")");
}

}  // namespace kt::transfer

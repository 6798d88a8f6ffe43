// A stand-in node-load control that does no work of its own: it raises the
// events it is told to and logs every method called on it, one line each,
// "Name(arg, arg, ...)". Tests drive the program's side of the protocol
// through it.
#pragma once

#include <string>
#include <vector>

#include "transfer/NodeLoadControl.h"

namespace kt::transfer {

class CRecordingNodeLoadControl : public INodeLoadControl {
  public:
    void SetEventSink(INodeLoadEvents* sink) override { m_pSink = sink; }
    // Raises an event to the program (nothing without a sink).
    void Raise(const NodeLoadEvent& event) {
        if (m_pSink)
            m_pSink->OnNodeLoadEvent(event);
    }
    const std::vector<std::string>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }

    void Upload(const std::string& nodeName, int mode) override;
    void Download(int mode) override;
    void Cancel() override;
    void ConfigTextResponse(int port, const std::string& text, int error) override;
    void FamilyTextResponse(int port, const std::string& text, int error) override;
    void InstanceDescriptorResponse(int port, int instance, std::uint32_t descriptor,
                                    int error) override;
    void InstanceNameResponse(int port, int instance, const std::string& name, int error) override;
    void NumInstancesResponse(int port, int count, int error) override;
    void ProductOptionsResponse(int port, std::uint64_t options, int error) override;
    void AdapterPeersResponse(int peers, int error) override;
    void NumBlocksResponse(int port, int instance, int count, int error) override;
    void InstanceBlockResponse(int port, int instance, int block, const Bytes& bytes,
                               int error) override;
    void NumParmsResponse(int count, int error) override;
    void ParmFullResponse(int parameter, std::uint32_t flags, int error) override;
    void ParmValueResponse(int parameter, int zero, const Bytes& value, int error) override;
    void IdentityResponse(const NodeIdentityAnswer& identity, int error) override;
    void WriteValueResponse(int port, int parameter, int error) override;
    void FastDownloadSupportResponse(int port, int supported, int error) override;
    void WriteBlockResponse(int port, int instance, int block, int error) override;
    void AdapterInfoResponse(int adapterPort, int id1, int id2, const std::string& name, int id3,
                             int firmwareMajor, int error) override;
    void FamilyCodeListResponse(int port, const Bytes& codes, int error) override;
    void ErrorCountResponse(int port, int instance, int count, int error) override;
    void SupportsLinksResponse(int supported) override;
    void ParmLinkResponse(int parameter, int source, int error) override;

  private:
    void Log(const std::string& line) { m_calls.push_back(line); }

    INodeLoadEvents* m_pSink = nullptr;
    std::vector<std::string> m_calls;
};

}  // namespace kt::transfer

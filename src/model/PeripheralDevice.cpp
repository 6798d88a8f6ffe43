#include "model/PeripheralDevice.h"

#include "comm/AnswerRecord.h"
#include "comm/CommDispatcher.h"
#include "model/LocalConverter.h"
#include "platform/Window.h"
#include "vexlink/Vexlink.h"

CPeripheralDevice::CPeripheralDevice() {
    m_nKind = kTreePeripheral;
    m_nSubIndex = 0;
}

CParmRecord* CPeripheralDevice::SetParmFull(std::uint16_t number, const std::uint8_t* answer) {
    CParmRecord* r = GetParmByNumber(number);
    if (!r)
        return nullptr;
    if (IsLocalAdapter()) {
        const kt::wire::AnswerView view(answer);
        std::uint8_t scratch[kDescriptor16AnswerSize];
        if (!BuildLocalConverterDescriptor(number, view.User32(), view.U16(4), scratch))
            return nullptr;  // the converter has no such row
        r->LoadDescriptor16(scratch, sizeof scratch);
        return r;
    }
    if (IsWplLinkKind(m_nLinkKind))
        r->LoadDescriptor32(answer);
    else if (m_nLinkKind <= kLinkAdapterParms)
        r->LoadDescriptor16(answer);
    return r;
}

void CPeripheralDevice::RequestParmFull(HWND wnd, UserValue user, std::uint16_t tag,
                                        std::uint16_t number) {
    if (IsLocalAdapter())
        vexlink::ReadAdapterPortParmValue(wnd, user, m_nNodeNumber, tag, number);
    else if (HasAdapterParms())
        vexlink::ReadAdapterParmFull(wnd, user, m_nNodeNumber, tag, number);
    else
        g_CommDispatcher.ReadParmFull(wnd, user, Address(), tag, number);
}

void CPeripheralDevice::RequestParmValue(HWND wnd, UserValue user, std::uint16_t tag,
                                         std::uint16_t number) {
    if (IsLocalAdapter())
        vexlink::ReadAdapterPortParmValue(wnd, user, m_nNodeNumber, tag, number);
    else if (HasAdapterParms())
        vexlink::ReadAdapterParmValue(wnd, user, m_nNodeNumber, tag, number);
    else
        CDevice::RequestParmValue(wnd, user, tag, number);
}

void CPeripheralDevice::RequestParmEnumText(HWND wnd, UserValue user, std::uint16_t tag,
                                            std::uint16_t number, std::uint16_t value) {
    if (!IsLocalAdapter()) {
        g_CommDispatcher.ReadParmEnum(wnd, user, Address(), tag, number, value);
        return;
    }
    kt::comm::AnswerRecord record(vexlink::AllocMsgBuffer());
    std::uint8_t* failure = record.Get();
    kt::wire::SetRecordUserValue(failure, user);
    failure[4] = 0;  // STS
    failure[5] = 0;  // EXT STS
    failure[6] = 3;  // Tamlink error
    // The window's procedure takes the record over; without the window the
    // handle gives it back here.
    if (kt::platform::IsWindow(wnd))
        kt::platform::SendMessage(wnd, WM_COMM_FAILURE, tag, kt::wire::ToLParam(record.Release()));
}

void CPeripheralDevice::WriteParmValue(HWND wnd, UserValue user, std::uint16_t tag,
                                       std::uint16_t number, std::uint8_t size,
                                       const std::uint8_t* bytes) {
    if (IsLocalAdapter() || HasAdapterParms()) {
        // Only the value's first 16 bits travel.
        std::uint16_t value = 0;
        if (bytes && size >= 1)
            value = bytes[0];
        if (bytes && size >= 2)
            value = static_cast<std::uint16_t>(value | (bytes[1] << 8));
        if (IsLocalAdapter())
            vexlink::WriteAdapterPortParmValue(wnd, user, m_nNodeNumber, tag, number, value);
        else
            vexlink::WriteAdapterParmValue(wnd, user, m_nNodeNumber, tag, number, value);
        return;
    }
    CDevice::WriteParmValue(wnd, user, tag, number, size, bytes);
}

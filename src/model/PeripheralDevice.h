// A device on one of a node's ports. Three sorts answer the parameter
// services differently, tested in this order: the local serial converter
// (family 0, configuration 0) with its built-in table, an adapter with its own
// parameter services (family 0, configuration 5), and every other peripheral,
// which uses the dispatcher's services.
#pragma once

#include <cstdint>

#include "model/Device.h"

class CPeripheralDevice : public CDevice {
  public:
    CPeripheralDevice();

    bool IsLocalAdapter() const { return m_nFamily == 0 && m_nConfig == 0; }
    bool HasAdapterParms() const { return m_nFamily == 0 && m_nConfig == 5; }

    CParmRecord* SetParmFull(std::uint16_t number, const std::uint8_t* answer) override;
    void RequestParmFull(HWND wnd, UserValue user, std::uint16_t tag,
                         std::uint16_t number) override;
    void RequestParmValue(HWND wnd, UserValue user, std::uint16_t tag,
                          std::uint16_t number) override;
    // The local serial converter has no texts: its failure is delivered with
    // SendMessage before this call returns.
    void RequestParmEnumText(HWND wnd, UserValue user, std::uint16_t tag, std::uint16_t number,
                             std::uint16_t value) override;
    void WriteParmValue(HWND wnd, UserValue user, std::uint16_t tag, std::uint16_t number,
                        std::uint8_t size, const std::uint8_t* bytes) override;

    std::uint8_t m_nAdapterAddress = 0;
    std::uint8_t m_bIsCommAdapter = 0;
};

#include "support/TestListener.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "comm/CommDispatcher.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "platform/Window.h"
#include "quenlo/Quenlo.h"
#include "vexlink/Vexlink.h"
#include "wire/Record.h"

namespace kt::test {

void ResetLinks(int crcMode, std::uint32_t serialTimeout) {
    // Close only ends the link of the current kind; end both.
    for (std::uint8_t kind : {1, 0}) {
        g_CommDispatcher.m_nConnectionKind = kind;
        g_CommDispatcher.Close();
    }
    vexlink::SetTransportFactory({});
    vexlink::SetCRCMode(crcMode);
    vexlink::SetTimeout(serialTimeout);
    CQuenlo::SetTransportFactory({});
    CQuenlo::SetPingFunction({});
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
}

StandAloneListener::StandAloneListener()
    : m_crcMode(vexlink::GetCRCMode()), m_serialTimeout(vexlink::GetTimeout()) {}

StandAloneListener::~StandAloneListener() = default;

void StandAloneListener::OnTestStart(const testing::TestInfo&) {
    m_previousConfig = qgetenv("XDG_CONFIG_HOME");
    m_config = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kt-test-profile-XXXXXX");
    if (m_config->isValid())
        setenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit().constData(), 1);
    platform::ResetProfileForTests();
    platform::ClearStringOverrides();
    ResetLinks(m_crcMode, m_serialTimeout);
    m_liveRecords = wire::LiveRecordCount();
}

void StandAloneListener::OnTestEnd(const testing::TestInfo&) {
    ResetLinks(m_crcMode, m_serialTimeout);
    const long left = wire::LiveRecordCount() - m_liveRecords;
    if (left != 0) {
        ADD_FAILURE() << left << " answer record(s) left alive by the test";
    }
    platform::ClearStringOverrides();
    setenv("XDG_CONFIG_HOME", m_previousConfig.constData(), 1);
    platform::ResetProfileForTests();
    m_config.reset();
}

void StandAloneListener::Install() {
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
    listeners.Append(new StandAloneListener);
    if (printer)
        listeners.Append(printer);
}

}  // namespace kt::test

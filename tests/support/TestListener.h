// Makes every test stand alone, whatever ran before it in the same program:
// each test starts in a fresh profile folder (the profile, the common key
// and the resource texts forgotten) with a closed communication dispatcher
// and links that use their own transports, and fails when it leaves an
// answer record alive.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdint>
#include <memory>

class QTemporaryDir;

namespace kt::test {

class StandAloneListener : public testing::EmptyTestEventListener {
  public:
    StandAloneListener();
    ~StandAloneListener() override;

    void OnTestStart(const testing::TestInfo& test) override;
    void OnTestEnd(const testing::TestInfo& test) override;

    // Installs the listener ahead of the result printer, so that a failure
    // it finds is printed with the test.
    static void Install();

  private:
    std::unique_ptr<QTemporaryDir> m_config;
    QByteArray m_previousConfig;
    long m_liveRecords = 0;
    // The serial library's settings as the program starts with them.
    int m_crcMode = 0;
    std::uint32_t m_serialTimeout = 0;
};

// Closes the dispatcher and both libraries, puts back their own transports
// and the serial settings, and delivers (or drops) what is still queued.
void ResetLinks(int crcMode, std::uint32_t serialTimeout);

}  // namespace kt::test

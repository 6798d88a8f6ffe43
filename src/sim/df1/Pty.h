// A pseudo-terminal pair: the simulated node keeps the master side and a
// raw-mode slave descriptor (so the line stays up while no program has the
// slave open); the serial library opens the slave by its path.
#pragma once

#include <cstdint>
#include <string>

namespace kt::sim::df1 {

class Pty {
  public:
    Pty() = default;
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Open(std::string& error);
    void Close();
    // The master descriptor is handed over to the caller (who closes it).
    int TakeMaster();
    const std::string& SlavePath() const { return m_slavePath; }
    // The baud rate a program set on the slave side (0 when it is unknown).
    std::uint32_t SlaveBaud() const;

  private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

}  // namespace kt::sim::df1

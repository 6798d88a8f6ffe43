// Files and archives: a file opened on disk (or over bytes in memory), the
// exception text of a failed open, and a buffered archive that reads or
// writes a file's bytes in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Why a file could not be opened.
class CFileException {
  public:
    // The system's message, empty when there is none.
    std::string m_strError;
    int m_nOsError = 0;
    // True and the message when there is one (at most 255 characters).
    bool GetErrorMessage(std::string& text) const;
};

class CFile {
  public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };

    CFile() = default;
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens a file; with modeCreate it is created (or emptied). On failure
    // `error` (when given) says why.
    bool Open(const std::string& path, unsigned flags, CFileException* error = nullptr);
    // Reads from the bytes given instead of a file; writes go to memory.
    void OpenMemory(const std::uint8_t* data, std::size_t size);
    void OpenMemory(const std::string& bytes);
    void Close();
    bool IsOpen() const { return m_fp != nullptr || m_memory; }

    // Number of bytes read (less than `count` at the end of the file).
    std::size_t Read(void* buffer, std::size_t count);
    // True when every byte was written.
    bool Write(const void* buffer, std::size_t count);
    bool Flush();

    const std::string& GetFilePath() const { return m_strPath; }
    // The bytes of a memory file.
    const std::vector<std::uint8_t>& GetMemory() const { return m_bytes; }

  private:
    std::FILE* m_fp = nullptr;
    bool m_memory = false;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
    std::string m_strPath;
};

// Reads or writes a file's bytes in order through a buffer. It never throws:
// a read past the end gives fewer bytes, and a failed write is remembered.
class CArchive {
  public:
    enum Mode { load = 1, store = 0 };
    CArchive(CFile* file, Mode mode, std::size_t bufferSize = 4096);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return m_mode == load; }
    bool IsStoring() const { return m_mode == store; }
    // Number of bytes read.
    std::size_t Read(void* buffer, std::size_t count);
    bool Write(const void* buffer, std::size_t count);
    // Writes what is buffered (also done by Close and the destructor).
    bool Flush();
    void Close();
    bool HasWriteError() const { return m_writeError; }

  private:
    CFile* m_file;
    Mode m_mode;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_pos = 0;  // next byte to read / write
    std::size_t m_end = 0;  // end of the loaded bytes
    bool m_writeError = false;
};

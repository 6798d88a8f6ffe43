#include "model/File.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

bool CFileException::GetErrorMessage(std::string& text) const {
    text = m_strError.substr(0, 255);
    return !text.empty();
}

CFile::~CFile() {
    Close();
}

bool CFile::Open(const std::string& path, unsigned flags, CFileException* error) {
    Close();
    const bool write = (flags & (modeWrite | modeReadWrite)) != 0;
    const char* mode = "rb";
    if (flags & modeCreate)
        mode = (flags & modeReadWrite) ? "w+b" : "wb";
    else if (write)
        mode = "r+b";
    errno = 0;
    m_fp = std::fopen(path.c_str(), mode);
    if (!m_fp) {
        if (error) {
            error->m_nOsError = errno;
            error->m_strError = errno ? std::strerror(errno) : "";
        }
        return false;
    }
    m_strPath = path;
    return true;
}

void CFile::OpenMemory(const std::uint8_t* data, std::size_t size) {
    Close();
    m_memory = true;
    if (data)
        m_bytes.assign(data, data + size);
    m_pos = 0;
}

void CFile::OpenMemory(const std::string& bytes) {
    OpenMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void CFile::Close() {
    if (m_fp)
        std::fclose(m_fp);
    m_fp = nullptr;
    m_memory = false;
    m_bytes.clear();
    m_pos = 0;
    m_strPath.clear();
}

std::size_t CFile::Read(void* buffer, std::size_t count) {
    if (m_fp)
        return std::fread(buffer, 1, count, m_fp);
    if (!m_memory || m_pos >= m_bytes.size())
        return 0;
    const std::size_t n = std::min(count, m_bytes.size() - m_pos);
    std::memcpy(buffer, m_bytes.data() + m_pos, n);
    m_pos += n;
    return n;
}

bool CFile::Write(const void* buffer, std::size_t count) {
    if (m_fp)
        return std::fwrite(buffer, 1, count, m_fp) == count;
    if (!m_memory)
        return false;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    m_bytes.insert(m_bytes.end(), p, p + count);
    m_pos = m_bytes.size();
    return true;
}

bool CFile::Flush() {
    return m_fp ? std::fflush(m_fp) == 0 : m_memory;
}

// ---------------------------------------------------------------------------

CArchive::CArchive(CFile* file, Mode mode, std::size_t bufferSize)
    : m_file(file), m_mode(mode), m_buffer(std::max<std::size_t>(bufferSize, 1)) {}

CArchive::~CArchive() {
    Close();
}

std::size_t CArchive::Read(void* buffer, std::size_t count) {
    if (m_mode != load || !m_file)
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (m_pos == m_end) {
            m_end = m_file->Read(m_buffer.data(), m_buffer.size());
            m_pos = 0;
            if (m_end == 0)
                break;
        }
        const std::size_t n = std::min(count - done, m_end - m_pos);
        std::memcpy(out + done, m_buffer.data() + m_pos, n);
        m_pos += n;
        done += n;
    }
    return done;
}

bool CArchive::Write(const void* buffer, std::size_t count) {
    if (m_mode != store || !m_file) {
        m_writeError = true;
        return false;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        if (m_pos == m_buffer.size() && !Flush())
            return false;
        const std::size_t n = std::min(count, m_buffer.size() - m_pos);
        std::memcpy(m_buffer.data() + m_pos, in, n);
        m_pos += n;
        in += n;
        count -= n;
    }
    return true;
}

bool CArchive::Flush() {
    if (m_mode != store || !m_file)
        return !m_writeError;
    if (m_pos > 0 && !m_file->Write(m_buffer.data(), m_pos))
        m_writeError = true;
    m_pos = 0;
    return !m_writeError;
}

void CArchive::Close() {
    if (m_mode == store)
        Flush();
    m_file = nullptr;
}

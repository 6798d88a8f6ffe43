// The line reader every text format of the program goes through, and the
// string and file helpers used with it.
//
// Lines end with CR LF; a bare LF fails the read. Key lines read
// "key = value"; the key readers skip empty lines and ";" comments and stop at
// the "[" header of the next section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/File.h"

class CAVFile : public CFile {
  public:
    // The size the key readers read lines with.
    static constexpr std::size_t kKeyLineSize = 80;

    CAVFile() = default;

    // The next line without its CR LF. A line holds at most size - 1
    // characters; a longer line, a bare LF, a CR without LF or the end of the
    // file before any byte fails.
    bool ReadLine(std::string& line, std::size_t size);

    // Advances over spaces and tabs.
    static void SkipBlanks(const char*& p);
    static void SkipBlanks(const std::string& text, std::size_t& pos);

    // 1 and the value (at most outSize - 1 characters) when the next key line
    // of the section has this key; 0 otherwise. Keys must be asked for in the
    // order they stand in the file.
    int GetKeyValue(std::string& out, std::size_t outSize, const char* key);
    // 3 when the first key was found, 2 when the second was, 0 when neither.
    int GetKeyValue(std::string& out, std::size_t outSize, const char* firstKey,
                    const char* secondKey);

    static void StrCopy(std::string& destination, const char* source);

    std::uint32_t GetLineCount() const { return m_nLineCount; }

  private:
    int keyValue(std::string& out, std::size_t outSize, const char* firstKey,
                 const char* secondKey);
    std::uint32_t m_nLineCount = 0;
};

// Copies at most n characters of the source (stopping at its end); a null
// source gives an empty destination.
void StrCopyN(const char* source, std::string& destination, std::size_t n);
// Copies the source; a null source gives an empty destination.
void StrCopy(const char* source, std::string& destination);
void StrCopyTo(std::string& destination, const char* source);
// Copies at most max characters.
void StrCopyMax(std::string& destination, const char* source, std::size_t max);
// Copies the characters at positions 0 to n (at most n + 1); a null source or
// a negative n gives an empty destination.
void StrCopyUpTo(const char* source, std::string& destination, int n);

// Removes every character that cannot stand in a file name: double quote,
// "/", ":", "<", ">", backslash, "|", control characters and every character
// with a code of 128 or more.
void StripFileNameChars(std::string& text);

// "Could not open file.\nFile Error: %s" with the exception's message, or
// "Could not create file." when it has none.
void GetFileErrorText(const CFileException& error, std::string& text);

// Assigns and removes trailing spaces and tabs.
void AssignTrimRight(const std::string& source, std::string& text);

// True when an entry of that name exists and is not a directory.
bool FileExists(const std::string& path);

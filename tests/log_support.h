// Reading the plug-in's log back: the file as bytes, split into its blocks.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace logfile {

inline constexpr char kBom[] = "\xEF\xBB\xBF";
inline constexpr int64_t kLimit = 1024 * 1024;

inline constexpr char kStartEvent[] = "zatwierdzanie dokumentu – początek";
inline constexpr size_t kStampLength = 23;  // YYYY-MM-DD hh:mm:ss.mmm

// One block: its header line and the lines between the header and its end;
// the header's start time and the end line's time.
struct Block {
    std::string header;
    std::vector<std::string> lines;
    std::string end;
    unsigned long pid = 0;
    std::string started, ended;
};

// Whether text starts with a stamp of the log's form.
inline bool IsStamp(const std::string& text) {
    static const char kForm[] = "dddd-dd-dd dd:dd:dd.ddd";
    if (text.size() < kStampLength) return false;
    for (size_t i = 0; i < kStampLength; ++i)
        if (kForm[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != kForm[i]) return false;
    return true;
}

struct Parsed {
    std::vector<Block> blocks;  // every block but an approval's start entry
    std::vector<Block> starts;  // the approvals' start entries
    std::vector<Block> all;     // every block, in file order
    std::vector<std::string> faults;  // what is not a whole block, with its line number
    std::vector<std::string> outside;  // lines before the first block (a file filled by a test)
};

inline std::string Read(const std::string& path) {
    std::string out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
    std::fclose(file);
    return out;
}

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline int64_t SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Splits the text (after a leading byte-order mark) at CRLF; a line without
// its CRLF at the end of the file is a fault.
inline Parsed Parse(const std::string& text, bool allowLinesBefore = false) {
    Parsed out;
    size_t at = text.compare(0, 3, kBom) == 0 ? 3 : 0;
    std::vector<std::string> lines;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.faults.push_back("the file ends inside a line: " + text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    Block* open = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        if (line.find(kBom) != std::string::npos) out.faults.push_back(where + "a byte-order mark inside the file");
        if (line.rfind("=== koniec bloku", 0) == 0) {
            if (!open) {
                out.faults.push_back(where + "an end without its block");
                continue;
            }
            open->end = line;
            unsigned lines = 0;
            const std::string rest = line.substr(17);
            if (!IsStamp(rest) ||
                std::sscanf(rest.c_str() + kStampLength, " (wierszy: %u", &lines) != 1 || lines != open->lines.size())
                out.faults.push_back(where + "the end counts other lines than the block has: " + line);
            else
                open->ended = rest.substr(0, kStampLength);
            open = nullptr;
            continue;
        }
        if (line.rfind("=== ", 0) == 0) {
            if (open) out.faults.push_back(where + "a block starts inside another");
            out.all.emplace_back();
            open = &out.all.back();
            open->header = line;
            if (IsStamp(line.substr(4)))
                open->started = line.substr(4, kStampLength);
            else
                out.faults.push_back(where + "a header without its start time: " + line);
            const size_t pid = line.find("| proces ");
            if (pid != std::string::npos) open->pid = std::strtoul(line.c_str() + pid + 9, nullptr, 10);
            continue;
        }
        if (open)
            open->lines.push_back(line);
        else if (allowLinesBefore && out.blocks.empty())
            out.outside.push_back(line);
        else
            out.faults.push_back(where + "a line outside any block: " + line);
    }
    if (open) out.faults.push_back("the last block has no end");
    for (const Block& block : out.all) {
        const size_t bar = block.header.rfind(" | ");
        const bool start = bar != std::string::npos && block.header.substr(bar + 3) == kStartEvent;
        (start ? out.starts : out.blocks).push_back(block);
    }
    return out;
}

// The value a header gives after " | name ", up to the next " | ".
inline std::string HeaderField(const Block& block, const std::string& name) {
    const size_t at = block.header.find(" | " + name + " ");
    if (at == std::string::npos) return {};
    const size_t from = at + 4 + name.size();
    const size_t to = block.header.find(" | ", from);
    return block.header.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// What a block's header says it is: the text after its last " | ".
inline std::string EventOf(const Block& block) {
    const size_t bar = block.header.rfind(" | ");
    return bar == std::string::npos ? std::string() : block.header.substr(bar + 3);
}

// A fresh empty folder under the system's temporary folder; removed by RemoveFolder.
inline std::string NewFolder(const char* name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + name + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(GetTickCount());
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return out;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") out.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return out;
}

inline void RemoveFolder(const std::string& folder) {
    for (const std::string& name : FilesIn(folder)) DeleteFileA((folder + "\\" + name).c_str());
    RemoveDirectoryA(folder.c_str());
}

}  // namespace logfile

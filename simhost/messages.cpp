// Simulated host messages (52028, 52029, 52030), text conversion (52158) and
// the intercepted platform message box.
#include <windows.h>

#include <cstring>
#include <deque>

#include "internal.h"

namespace sim {
namespace {

// Turns each intercepted message box into a log entry and a dispatched call, and converts Polish
// letters between Mazovia, UTF-8 and Windows-1250. FakeMessageBoxA stores the box and dispatches
// it; MessagesDefault then takes the answer from the handler if one is set, else from the scripted
// queue, else answers Abort. The 52158 entry and the text functions share the table kLetters.
std::vector<Box> BoxLog;
std::deque<int> BoxAnswers;
std::function<int(const Box&)> BoxHandler;

struct Letter {
    const char* utf8;
    unsigned char mazovia;
    unsigned char cp1250;
};
// No Mazovia value occurs twice, so the first match is the only one. A new row must keep that
// true.
constexpr Letter kLetters[] = {
    {"ą", 0x86, 0xB9}, {"ć", 0x8D, 0xE6}, {"ę", 0x91, 0xEA}, {"ł", 0x92, 0xB3}, {"ń", 0xA4, 0xF1},
    {"ó", 0xA2, 0xF3}, {"ś", 0x9E, 0x9C}, {"ź", 0xA6, 0x9F}, {"ż", 0xA7, 0xBF}, {"Ą", 0x8F, 0xA5},
    {"Ć", 0x95, 0xC6}, {"Ę", 0x90, 0xCA}, {"Ł", 0x9C, 0xA3}, {"Ń", 0xA5, 0xD1}, {"Ó", 0xA3, 0xD3},
    {"Ś", 0x98, 0x8C}, {"Ź", 0xA0, 0x8F}, {"Ż", 0xA1, 0xAF},
};

// The calling convention must match MessageBoxA, since callers reach this function through the
// patched entry and expect it to clear the stack.
int __stdcall FakeMessageBoxA(HWND, LPCSTR text, LPCSTR title, UINT style) {
    Box box{text ? text : "", title ? title : "", style};
    BoxLog.push_back(box);
    Call call;
    call.ordinal = kMessageBoxCall;
    call.args = {style};
    call.texts = {box.text, box.title};
    return static_cast<int>(detail::Dispatch(std::move(call)));
}

}  // namespace

namespace detail {

// The patch on MessageBoxA stays in place; only the log and the ways of answering are cleared.
void ResetMessages() {
    BoxLog.clear();
    BoxAnswers.clear();
    BoxHandler = nullptr;
}

uint32_t MessagesDefault(Call& call) {
    switch (call.ordinal) {
        case 52158: {
            // The host's conversion for the platform's box: Mazovia to Windows-1250.
            char* text = reinterpret_cast<char*>(call.args[0]);
            if (text) {
                const std::string converted = MazoviaToCp1250(text);
                // Each letter is one byte in both encodings, so the converted text and its
                // terminator fit exactly where the old text stood.
                std::memcpy(text, converted.c_str(), converted.size() + 1);
            }
            return ScriptedResult(call.ordinal);
        }
        case kMessageBoxCall: {
            // The last entry is the current box because FakeMessageBoxA logs before it dispatches.
            // While a handler is set, scripted answers are not used up.
            if (BoxHandler) return static_cast<uint32_t>(BoxHandler(BoxLog.back()));
            if (BoxAnswers.empty()) return IDABORT;
            const int answer = BoxAnswers.front();
            BoxAnswers.pop_front();
            return static_cast<uint32_t>(answer);
        }
        default:
            return ScriptedResult(call.ordinal);
    }
}

}  // namespace detail

void InterceptMessageBox() {
    static bool done = false;
    if (done) return;
    done = true;
    HMODULE user32 = LoadLibraryA("user32.dll");
    detail::JumpTo(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxA")),
                   reinterpret_cast<const void*>(&FakeMessageBoxA));
}

// Answers left from an earlier script are discarded, not continued.
void ScriptBoxAnswers(std::vector<int> answers) { BoxAnswers.assign(answers.begin(), answers.end()); }
const std::vector<Box>& Boxes() { return BoxLog; }
void SetBoxHandler(std::function<int(const Box&)> handler) { BoxHandler = std::move(handler); }

std::string MazoviaToUtf8(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        bool mapped = false;
        for (const Letter& l : kLetters)
            if (l.mazovia == c) {
                out += l.utf8;
                mapped = true;
                break;
            }
        if (!mapped) out += static_cast<char>(c);
    }
    return out;
}

std::string Utf8ToMazovia(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        bool mapped = false;
        for (const Letter& l : kLetters) {
            const size_t n = std::strlen(l.utf8);
            if (text.compare(i, n, l.utf8) == 0) {
                out += static_cast<char>(l.mazovia);
                i += n;
                mapped = true;
                break;
            }
        }
        // One unknown character gives one '?': the lead byte is skipped together with its
        // continuation bytes (10xxxxxx), so the three bytes of a euro sign become a single mark.
        if (!mapped) {
            out += '?';
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

std::string MazoviaToCp1250(const std::string& bytes) {
    std::string out = bytes;
    for (char& ch : out)
        for (const Letter& l : kLetters)
            if (l.mazovia == static_cast<unsigned char>(ch)) {
                ch = static_cast<char>(l.cp1250);
                // Leaving the loop matters: ś turns from 0x9E into 0x9C, which is Ł in Mazovia,
                // and a later row would turn it into 0xA3. For the same reason a text must not be
                // converted twice.
                break;
            }
    return out;
}

}  // namespace sim

// The notices kept while the lock is held, shown once it is given back.
#include "approval/notices.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/mazovia.h"
#include "hostbind/message.h"

namespace {

inline constexpr auto kTitle = "Uwaga"_mz;
constexpr unsigned kBoxFlags = 1;
constexpr int kNoticeCount = 8;
constexpr int kNoticeSize = 2048;

char Notices[kNoticeCount][kNoticeSize] = {};
int Kept = 0;

}  // namespace

void DeferNotice(const char* text) {
    if (Kept >= kNoticeCount) return;
    std::snprintf(Notices[Kept++], kNoticeSize, "%s", text);
}

void DeferNoticef(const char* format, ...) {
    if (Kept >= kNoticeCount) return;
    va_list more;
    va_start(more, format);
    std::vsnprintf(Notices[Kept++], kNoticeSize, format, more);
    va_end(more);
}

void ShowDeferredNotices() {
    // A notice shown may start another event of the plug-in's; what it keeps
    // waits for that event's own turn.
    const int count = Kept;
    Kept = 0;
    static char shown[kNoticeCount][kNoticeSize];
    std::memcpy(shown, Notices, sizeof shown);
    for (int i = 0; i < count; ++i) ShowHostMessage(kTitle.c_str(), shown[i], kBoxFlags);
}

// The notices kept while the lock is held, shown once it is given back.
#include "approval/notices.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/mazovia.h"
#include "hostbind/message.h"

namespace {

inline constexpr auto kTitle = "Uwaga"_mz;
constexpr unsigned kBoxFlags = 1;
// One approval may keep a recovery's several notices, the lock file's, the
// contract's boxes of the override, the restore and the reconciliation, and
// the box that it ran without the override.
constexpr int kNoticeCount = 16;
constexpr int kNoticeSize = 2048;

struct Notice {
    const char* title;
    char text[kNoticeSize];
};

Notice Notices[kNoticeCount] = {};
int Kept = 0;

// The next free notice with its title; null when every one is taken.
char* Take(const char* title) {
    if (Kept >= kNoticeCount) return nullptr;
    Notices[Kept].title = title;
    return Notices[Kept++].text;
}

}  // namespace

void DeferNotice(const char* text) { DeferMessage(kTitle.c_str(), text); }

void DeferNoticef(const char* format, ...) {
    char* text = Take(kTitle.c_str());
    if (!text) return;
    va_list more;
    va_start(more, format);
    std::vsnprintf(text, kNoticeSize, format, more);
    va_end(more);
}

void DeferMessage(const char* title, const char* text) {
    if (char* kept = Take(title)) std::snprintf(kept, kNoticeSize, "%s", text);
}

void ShowDeferredNotices(bool lockHeld) {
    // A box shown under the lock would keep every other workstation waiting
    // until it is closed (an approval that the host starts inside another).
    if (lockHeld) return;
    // A notice shown may start another event of the plug-in's; what it keeps
    // waits for that event's own turn.
    const int count = Kept;
    Kept = 0;
    static Notice shown[kNoticeCount];
    std::memcpy(shown, Notices, sizeof shown);
    for (int i = 0; i < count; ++i) ShowHostMessage(shown[i].title, shown[i].text, kBoxFlags);
}

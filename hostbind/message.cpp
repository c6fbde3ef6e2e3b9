// Messages through host entry 52028, each told to the observer first.
#include "hostbind/message.h"

#include "hostbind/host_entries.h"

namespace {
MessageObserver Observer = nullptr;
}  // namespace

void SetMessageObserver(MessageObserver observer) { Observer = observer; }

void NoteHostMessage(const char* title, const char* text) {
    if (Observer) Observer(title, text);
}

int32_t ShowHostMessage(const char* title, const char* text, uint32_t flags) {
    NoteHostMessage(title, text);
    return HOST(52028)(title, text, flags);
}

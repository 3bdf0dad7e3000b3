#include "pop3/shown/mail_bitmaps.h"

#include <atomic>

#include "frame/host/frame_state.h"
#include "pop3/resources/resource.h"

namespace {

// Read by the worker for its icon updates; loaded and deleted on the host's
// thread while no check can be using them.
std::atomic<HBITMAP> g_page{nullptr};
std::atomic<HBITMAP> g_noMail{nullptr};
std::atomic<HBITMAP> g_newMail{nullptr};

void load_if_missing(std::atomic<HBITMAP>& slot, int id) {
    if (slot.load() == nullptr) slot.store(LoadBitmapA(g_frame.instance, MAKEINTRESOURCEA(id)));
}

void delete_loaded(std::atomic<HBITMAP>& slot) {
    HBITMAP bitmap = slot.exchange(nullptr);
    if (bitmap != nullptr) DeleteObject(bitmap);
}

}  // namespace

void load_mail_bitmaps() {
    load_if_missing(g_page, IDB_PREFS_PAGE);
    load_if_missing(g_noMail, IDB_NO_MAIL);
    load_if_missing(g_newMail, IDB_NEW_MAIL);
}

void delete_mail_bitmaps() {
    delete_loaded(g_page);
    delete_loaded(g_noMail);
    delete_loaded(g_newMail);
}

HBITMAP page_bitmap() { return g_page.load(); }
HBITMAP no_mail_bitmap() { return g_noMail.load(); }
HBITMAP new_mail_bitmap() { return g_newMail.load(); }

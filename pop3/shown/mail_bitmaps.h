// The bitmaps of the mail checker, loaded from the library's own resources
// at "start" (each only while still missing) and deleted at "unload".
#pragma once

#include <windows.h>

void load_mail_bitmaps();
void delete_mail_bitmaps();

HBITMAP page_bitmap();      // 48 by 48, the preferences page
HBITMAP no_mail_bitmap();   // 16 by 16, no mail waiting
HBITMAP new_mail_bitmap();  // 16 by 16, mail waiting

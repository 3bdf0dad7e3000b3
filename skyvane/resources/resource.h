// Resource ids of skyvane.dll, shared by the C++ sources and skyvane.rc.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Dialog templates.
#define IDD_PREFS_PAGE 101
#define IDD_ZIPCODE 128

// Condition bitmaps, 16 by 16.
#define IDB_SUN 101
#define IDB_MOON 114
#define IDB_CLOUD 115
#define IDB_SUN_BEHIND_CLOUD 116
#define IDB_MOON_BEHIND_CLOUD 117
#define IDB_SUN_SMALL_CLOUDS 118
#define IDB_MOON_SMALL_CLOUDS 119
#define IDB_RAIN 120
#define IDB_SUN_CLOUD_RAIN 121
#define IDB_SNOWFLAKE 124
#define IDB_STORM 126

// The preferences page bitmap, 48 by 48.
#define IDB_PREFS_PAGE 131

// Controls of the preferences page (IDD_PREFS_PAGE).
#define IDC_ZIPCODE_LIST 1002
#define IDC_ADD_ZIPCODE 1003
#define IDC_REMOVE_ZIPCODE 1004
#define IDC_SOURCE 1005
#define IDC_ATTRIBUTION 1006
#define IDC_WARNINGS 1007

// Controls of the zipcode dialog (IDD_ZIPCODE); OK and Cancel are IDOK and
// IDCANCEL.
#define IDC_ZIPCODE 1004

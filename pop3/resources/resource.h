// Resource ids of pop3.dll, shared by the C++ sources and pop3.rc.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Dialog templates.
#define IDD_PREFS_PAGE 101
#define IDD_ACCOUNT 102

// Bitmaps.
#define IDB_PREFS_PAGE 104  // 48 by 48, the preferences page
#define IDB_NO_MAIL 108     // 16 by 16, an account without waiting mail
#define IDB_NEW_MAIL 109    // 16 by 16, an account with new mail

// Controls of the preferences page (IDD_PREFS_PAGE).
#define IDC_ACCOUNT_LIST 1000
#define IDC_ADD_ACCOUNT 1001
#define IDC_EDIT_ACCOUNT 1002
#define IDC_REMOVE_ACCOUNT 1003
#define IDC_USE_ALERT 1132
#define IDC_USE_SECTION 1133

// Controls of the account dialog (IDD_ACCOUNT); OK and Cancel are IDOK and
// IDCANCEL.
#define IDC_ADDRESS 1002
#define IDC_PASSWORD 1003
#define IDC_SERVER_NAME 1004
#define IDC_PORT 1005
#define IDC_PROGRAM 1006
#define IDC_INTERVAL 1007
#define IDC_BROWSE 1008
#define IDC_ALIAS 1009
#define IDC_USERNAME 1010
#define IDC_ARGUMENTS 1011
#define IDC_TLS_CHOICE 1012   // none, TLS from the first byte, STARTTLS
#define IDC_SERVER_TYPE 1013  // POP3 or IMAP
// The labels that name the type chosen ("POP3 &User Name:", "IMAP &Server Name:").
#define IDC_USERNAME_LABEL 1020
#define IDC_SERVER_LABEL 1021
#define IDC_SIGN_IN 1014       // Password, Microsoft or Google
#define IDC_SIGN_IN_NOW 1015   // "Sign in..."
#define IDC_SIGN_IN_NOTE 1016  // what a provider's sign-in lacks, in words

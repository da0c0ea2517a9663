// Resources of the user-interface layer's window test.
#pragma once

#define IDD_TEST_PAGE_LIST 100
#define IDD_TEST_PAGE_TEXT 101
#define IDC_TEST_LIST 1000
#define IDC_TEST_EDIT 1001
#define IDS_TEST_TAB_LIST 200
#define IDS_TEST_TAB_TEXT 201
#define IDS_TEST_CAPTION 202
#define IDS_TEST_TEXT 203
#define IDM_TEST_MENU 300
#define IDM_TEST_TOPMOST 301
#define IDM_TEST_EXIT 302

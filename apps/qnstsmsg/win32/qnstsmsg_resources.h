// Resource ids of QNstsmsg.exe.
#pragma once

#define IDR_MAINFRAME 128     // program icon; also the title string without a kind
#define IDD_NOTICE 129
#define IDC_NOTICE_TEXT 1000
#define IDS_TITLE_PRINTED 57345
#define IDS_TITLE_MAILBOX 57346
#define IDS_TITLE_COPY_FORM 57347

/* Ids of the PIN interface's resources and of the controls in its dialog
   templates. Plain macros: the resource compiler reads this file too. */
#ifndef PINUI_RESOURCE_IDS_H
#define PINUI_RESOURCE_IDS_H

/* Dialog templates. */
#define IDD_VERIFY_PIN 3006
#define IDD_CHANGE_PIN 501
#define IDD_KEY_CONFIRM 502
#define IDD_QUICK_LOGIN 503
#define IDD_KEY_CHECK 504
#define IDD_TIP_BOX 505

/* Controls every dialog has. */
#define IDC_BANNER_AREA 3011 /* hidden: the banner's area, the drag handle */
#define IDC_CLOSE_MARK 3012

/* Verify-PIN dialog. */
#define IDC_VERIFY_PIN 3007
#define IDC_VERIFY_LABEL 3008
#define IDC_VERIFY_KEYBOARD_AREA 3010

/* PIN dialogs: the fold marker (its bottom is the folded dialog's bottom)
   and the soft-keyboard toggle. */
#define IDC_FOLD_MARKER 600
#define IDC_KEYBOARD_TOGGLE 607

/* Change-PIN dialog. */
#define IDC_OLD_PIN_LABEL 601
#define IDC_NEW_PIN_LABEL 602
#define IDC_CONFIRM_PIN_LABEL 603
#define IDC_OLD_PIN 604
#define IDC_NEW_PIN 605
#define IDC_CONFIRM_PIN 606
#define IDC_PIN_RULE_LINE 612
#define IDC_CHANGE_KEYBOARD_AREA 613

/* On-key confirmation dialog. */
#define IDC_KEY_PICTURE_ANCHOR 608
#define IDC_CONFIRM_HEADING 609
#define IDC_COUNTDOWN 610
#define IDC_CONFIRM_LINE1 1010
#define IDC_CONFIRM_LINE2 1011

/* Quick-login dialog. */
#define IDC_QUICK_LOGIN_DIVIDER1 3000
#define IDC_QUICK_LOGIN_DIVIDER2 3001
#define IDC_QUICK_LOGIN_ON 3002
#define IDC_QUICK_LOGIN_OFF 3021

/* Key-check dialog. */
#define IDC_CHECK_PROGRESS 3003
#define IDC_CHECK_STATUS 3004
#define IDC_CHECK_ICON 3005
#define IDC_REPAIR_NOW 614

/* TipBox. */
#define IDC_TIP_TEXT 615
#define IDC_TIP_FRAME 616
#define IDC_TIP_ICON 617

/* Bitmaps. */
#define IDB_BANNER_CHANGE_PIN 115
#define IDB_KEYBOARD_FACE 116
#define IDB_CLOSE_MARK 117
#define IDB_CANCEL_FACE 118
#define IDB_OK_FACE 119
#define IDB_BANNER 120
#define IDB_REPAIR_FACE 121
#define IDB_KEY_PICTURE 123
#define IDB_KEY_PICTURE_MODEL8 124
#define IDB_DIVIDER 125
#define IDB_BANNER_QUICK_LOGIN 127
#define IDB_BULLET 129

/* Icons. */
#define IDI_BANK_LOGO 128
#define IDI_INFO_MARK 130
#define IDI_SUCCESS_MARK 131

#endif

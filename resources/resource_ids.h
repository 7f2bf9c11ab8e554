#pragma once
/* Resource ids shared by the resource script and the code. */
#define IDR_MAINFRAME 128           /* icon, document template string */
#define IDS_TRAY_CLOSE 129          /* tray menu close text */
#define IDR_TRAY_MENU 131
#define IDD_SHUTDOWN 132
#define IDC_SHUTDOWN_PROGRESS 1001
#define IDC_SHUTDOWN_TEXT 1002
#define IDS_DB_USER 32000
#define IDS_DB_PASSWORD 32001
#define IDS_OLE_INIT_FAILED 100
#define IDS_APP_TITLE 57344
#define ID_TRAY_CAPTION 32772
#define ID_APP_EXIT 57665

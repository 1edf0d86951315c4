// Identifiers of the program's resources: the display-mode dialog, its banner bitmap and its
// controls, and the program's icon. Read by the C++ sources and by the resource scripts
// (mode_dialog.rc, program.rc), so it holds
// nothing but an include guard and #define lines of plain numbers.
#ifndef RESOURCES_RESOURCE_H
#define RESOURCES_RESOURCE_H

#define IDD_MODE_DIALOG 101
#define IDB_LOGO 103
#define IDI_PROGRAM 100

#define IDC_RUN 1004
#define IDC_RES_640 1006
#define IDC_DEPTH_GROUP 1007
#define IDC_RES_800 1008
#define IDC_RES_1024 1009
#define IDC_RES_1280 1010
#define IDC_RES_1600 1011
#define IDC_DEPTH_16 1012
#define IDC_DEPTH_32 1013
#define IDC_FULLSCREEN 1014
#define IDC_RES_GROUP 1015

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#endif

// The window, dialog, button and static styles and the command ids that the resource scripts use,
// as plain numbers, so that the resource compiler needs no header of the platform. The values are
// those of platform/win32.h, written the same way, so that a source including both sees one
// definition of each.
#ifndef RESOURCES_DIALOG_STYLES_H
#define RESOURCES_DIALOG_STYLES_H

#define IDOK 1
#define IDCANCEL 2

#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

#define DS_MODALFRAME 0x80L
#define DS_SETFONT 0x40L
#define DS_CENTER 0x0800L

#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_AUTOCHECKBOX 0x3L
#define BS_GROUPBOX 0x7L
#define BS_AUTORADIOBUTTON 0x9L
#define BS_FLAT 0x8000L
#define SS_BITMAP 0x0EL
#define SS_CENTERIMAGE 0x200L

#endif

#pragma once
// The interface's own pictures by resource id: icons 128, 9001, 9004-9006, 9011, 9012 and the
// bitmaps 9013, 9014, 9018-9020 (green background, meant to be transparent).

#include <QPixmap>

QPixmap LoadUiIcon(int id);
QPixmap LoadUiBitmap(int id);

constexpr int IDI_APPLICATION_ICON = 128;
constexpr int IDI_BROWSE = 9001;
constexpr int IDI_EDIT_HTML = 9004;
constexpr int IDI_OPEN_TEXT = 9005;
constexpr int IDI_RELEASE_NOTES = 9006;
constexpr int IDI_TOP_TEMPLATE = 9011;
constexpr int IDI_BOTTOM_TEMPLATE = 9012;
constexpr int IDB_SENDER = 9013;
constexpr int IDB_UNIT = 9014;
constexpr int IDB_ATTACHMENT = 9018;
constexpr int IDB_ARROW_UP = 9019;
constexpr int IDB_ARROW_DOWN = 9020;

#pragma once
// What the two file-type commands of the help menu's tools are called on this system: Windows
// keeps its registry's words; elsewhere the words say what the commands do to the desktop.
#include <QString>

namespace molk::window {

QString RegisterFileTypeCaption();  // "レジストリに登録(&R)" / "ファイルの種類を登録(&R)"
QString UnregisterFileTypeCaption();  // "レジストリから消去(&D)" / "ファイルの種類の登録を解除(&U)"

}  // namespace molk::window

#pragma once
// The first size of Qt's own file dialog, the one Qt draws where the platform lends none (a Linux
// desktop without a file-dialog service, the tests). Left to itself it opens at about 620 × 420
// with its detail view's columns sized for English samples ("mp3Folder", "128.88 GB"), so Japanese
// sizes, types and dates are cut. The platform's own dialogs (Windows) size themselves and are
// left as they are.
//
// Window's thread only.
#include <QSize>

class QFileDialog;

namespace molk::window {

// The least size the dialog opens at, in logical pixels.
inline constexpr QSize kFileDialogSize(760, 480);

// Call once, right after creating the dialog. Widens the size, type and date columns to the texts
// the dialog's model gives them in this locale (never narrower than they were, so widths the user
// left in Qt's settings stay), and, on the dialog's first showing, makes it at least
// kFileDialogSize and wide enough for all its columns, but never larger than the available area
// of its screen. Later showings keep whatever size the user gave the dialog.
void FitFileDialog(QFileDialog& dialog);

}  // namespace molk::window

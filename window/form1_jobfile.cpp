// Opening a job file without a dialog (the command line), and the caption that names it.
#include <QAction>
#include <QDir>
#include <QMenu>

#include "engine/filerlib.h"
#include "engine/jobfile.h"
#include "platform/path.h"
#include "window/form1.h"
#include "window/qtext.h"

namespace molk::window {

namespace {

// The folder part of a path up to and including its last separator; empty when it has none. A
// separator byte that is the second byte of a double-byte character does not count.
std::string FolderPart(const std::string& path) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto b = static_cast<unsigned char>(path[i]);
        if (IsTableLeadByte(b) && i + 1 < path.size()) {
            ++i;
        } else if (path[i] == platform::kPathSeparator) {
            end = i + 1;
        }
    }
    return path.substr(0, end);
}

}  // namespace

void TForm1::OpenJobFile() {
    if (runLocked_) return;
    const std::string path = jobFileName;
    ClearJob();
    // A missing or unreadable file gives a job without entries; it then starts with a new one.
    const JobReadResult read = ReadJobFile(path, entryList);
    for (int i = 0; i < entryList.Count(); ++i) AddEntryItem(i);
    menuExitOnSuccess->setChecked(read.exitOnSuccess);
    cmdCaptionFileName->trigger();
    if (MolkEntry* first = entryList.EntryAt(0)) {
        SelectEntry(*first);
    } else {
        cmdEntryNewExecute();
    }
}

// Looks the job file up on disk: when it is there, its folder becomes the current directory, the
// job file name becomes its bare name as stored on disk, and the caption names it; when it is
// not, the job has no file name and the caption stays.
void TForm1::cmdCaptionFileNameExecute() {
    const std::string found = StoredFileName(jobFileName);
    if (found.empty()) {
        jobFileName.clear();
        return;
    }
    const std::string folder = FolderPart(jobFileName);
    if (!folder.empty()) QDir::setCurrent(ToQtPath(folder));
    jobFileName = found;
    setWindowTitle(QString::fromLatin1(kApplicationTitle) + QStringLiteral(" - ") +
                   ToQString(found));
}

}  // namespace molk::window

#pragma once
// The application: sets up Qt with the title "MOLK", creates the main window and its dialogs from
// the command line, and runs the event loop. Returns the process's exit code: 0, or 1 when
// the job file named on the command line could not be opened.
//
// MOLK_SCREENSHOT=FILE.png makes the window save a picture of itself to FILE shortly after it is
// shown and quit (scripts/screenshot.sh uses it where no screen grabber is installed). With
// MOLK_SCREENSHOT_ESC=MS as well, the abort command (Esc) is given MS milliseconds after the start and the picture
// waits until the stopped run has listed every row.
namespace molk::window {

int RunApplication(int argc, char** argv);

}  // namespace molk::window

// molk: the main window.
#include "window/application.h"

int main(int argc, char** argv) {
    return molk::window::RunApplication(argc, argv);
}

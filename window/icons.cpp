#include "window/icons.h"

#include <QString>

// Q_INIT_RESOURCE names a function at global scope, so it cannot be used inside the namespace.
static void InitMolkResources() {
    Q_INIT_RESOURCE(molk);
}

namespace molk::window {

void LoadIconResources() {
    static const bool loaded = (InitMolkResources(), true);
    (void)loaded;
}

QIcon ApplicationIcon() {
    LoadIconResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/icons/molk-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace molk::window
